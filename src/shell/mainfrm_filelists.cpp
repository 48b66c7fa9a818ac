// The developer items that publish the browser-runtime and web-map file lists
// (a list of a folder tree, an archive per file for the file server, the
// request to the service) and delete the browser-runtime files a stored list
// names.

#include "shell/mainfrm.h"

#include "comms/zqsecurity.h"
#include "data/commfunctions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/fileupdatemanager.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/filefunc.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using ojson = nlohmann::ordered_json;

// Folder directly under the published root that receives the archives. BuildFiles leaves it out of
// the list, so a second run does not publish the archives of the first one as files.
const char kupdatefiles[] = "UpdateFiles";

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Two files that would share one archive: the publishing run stops.
struct aarchiveclash : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The archive of a file: its name with the last extension changed to ".zip",
// as the file update manager asks the file servers for it.
QString archivename(const QString& name)
{
    // Only the last extension goes: "core.dll" gives "core.zip", "a.tar.gz" gives "a.tar.zip", and
    // a name without a dot such as "LICENSE" gives "LICENSE.zip". Different files can therefore
    // end at one archive name, which BuildFiles checks for.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot >= 0 ? name.left(dot) : name) + QStringLiteral(".zip");
}

const QDir::SortFlags klisting = QDir::Name | QDir::IgnoreCase;

// Walks one folder and returns its entries as a JSON array, subfolders first and then files,
// writing the archive of each file on the way. relative is the path below root and is empty for
// the root itself. Apart from an archive clash, a standard exception is logged here and ends this
// folder only: the caller gets the entries gathered so far and goes on with its own.
ojson BuildFiles(const QString& root, const QString& relative, const QString& failtext)
{
    // Made an array at once, so an empty folder is listed as [] and not as null.
    ojson files = ojson::array();
    const QString folder = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    // The archives mirror the tree: files of root/locales get theirs in root/UpdateFiles/locales.
    const QString archives = root + QLatin1Char('/') + QLatin1String(kupdatefiles) +
                             (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    try {
        const QDir dir(folder);
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, klisting)) {
            // Skipped at the top level only, whatever the case of its letters. A folder of that
            // name deeper in the tree is listed like the others.
            if (relative.isEmpty() && sub.compare(QLatin1String(kupdatefiles), Qt::CaseInsensitive) == 0)
                continue;
            const QString subrelative = relative.isEmpty() ? sub : relative + QLatin1Char('/') + sub;
            // Must exist before the recursive call, which writes the archives of that folder into
            // it.
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(kupdatefiles) + QLatin1Char('/') + subrelative);
            // Named by its own name: the readers join it to the folder of the list that holds it.
            ojson entry;
            // Type 0 marks a folder and 1 a file. validatefiles and deletefiles descend into an
            // entry on type 0, so the values must stay in step with them.
            entry["Type"] = 0;
            entry["Name"] = sub.toStdString();
            entry["Files"] = BuildFiles(root, subrelative, failtext);
            files.push_back(std::move(entry));
        }
        // Maps the lower-cased archive name to the file that took it. It is made anew for each
        // folder, because equal names in different folders go to different archive folders.
        // Example: "Core.dll" and "core.pak" both give the key "core.zip", and the second one
        // throws.
        QHash<QString, QString> archiveof;
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden, klisting)) {
            const QString name = info.fileName();
            const QString archive = archivename(name);
            const QString key = archive.toLower();
            if (archiveof.contains(key))
                throw aarchiveclash((QStringLiteral("Files ") + QDir::toNativeSeparators(folder + QLatin1Char('/') + archiveof.value(key)) +
                                     QStringLiteral(" and ") + name + QStringLiteral(" would share the archive ") + archive)
                                        .toStdString());
            archiveof.insert(key, name);
            const QString archivepath = archives + QLatin1Char('/') + archive;
            // Drops an archive left at this path, as buildfilelist itself does not empty the
            // archive folder; publishfilelist does that before it calls it.
            QFile::remove(archivepath);
            file2zip(archivepath, name, info.filePath());
            ojson entry;
            entry["Type"] = 1;
            entry["Name"] = name.toStdString();
            entry["Size"] = info.size();
            // Read from the archive on disk, so it has to come after file2zip.
            entry["ZipSize"] = QFileInfo(archivepath).size();
            // The same conversion of the modification time as in validatefiles. Changing one
            // without the other would make unchanged files fail the check.
            entry["Date"] = date2int(zqgetfiledate(info.filePath(), ftmodify));
            files.push_back(std::move(entry));
        }
    } catch (const aarchiveclash&) {
        // Has to stand before the general handler, which would otherwise catch the clash as a
        // std::exception, log it and return a partial list. Rethrown at each level, it reaches
        // publishfilelist before anything is sent.
        throw;
    } catch (const std::exception& e) {
        logfaults(failtext + messageof(e), &e);
    }
    return files;
}

// Compares each listed file; a failure inside a list ends that list only.
bool validatefiles(const std::vector<afileupdatelistentry>& files, const QString& folder)
{
    bool all = true;
    try {
        for (const afileupdatelistentry& entry : files) {
            // An entry without a usable name fails the list that holds it, and the entries after
            // it are not looked at. The list above goes on with its next entry.
            const QString name = listedplainname(entry.name);
            if (name.isEmpty())
                return false;
            const QString path = folder + QLatin1Char('/') + name;
            if (entry.type == 0) {
                // The recursive call stands left of && so that the folder is walked, and its files
                // logged, even after an earlier mismatch. The other way round, a false in all
                // would skip it.
                all = validatefiles(entry.files, path) && all;
                continue;
            }
            const QFileInfo info(path);
            // A missing file fails at isFile, so its date is not asked for. Size and date are
            // compared, not the content.
            const bool same = info.isFile() && info.size() == entry.size &&
                              date2int(zqgetfiledate(path, ftmodify)) == entry.filedate;
            vo::debuglog::value(QStringLiteral("Check File [") + bool2txt(same) + QLatin1Char(']'), path);
            all = all && same;
        }
    } catch (...) {
        return false;
    }
    return all;
}

// Deletes what a list names; an entry that is no plain name, a folder that
// cannot be removed or any other failure ends the walk of that list.
void deletefiles(const std::vector<afileupdatelistentry>& files, const QString& folder)
{
    try {
        for (const afileupdatelistentry& entry : files) {
            const QString name = listedplainname(entry.name);
            // Joined to folder, ".." would lead to the parent and "." back to the folder itself,
            // so either one ends this list before anything is removed for it.
            if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
                return;
            const QString path = folder + QLatin1Char('/') + name;
            if (entry.type == 0) {
                // Contents go first, because rmdir removes empty folders only. A file that the
                // list does not name, or that could not be deleted, therefore keeps its folder and
                // ends the walk of the list holding that folder.
                deletefiles(entry.files, path);
                if (!QDir(folder).rmdir(name))
                    return;
                continue;
            }
            // A file in use or otherwise not deletable stays; the walk goes on.
            const QFileInfo info(path);
            // isFile follows a link, so a link whose target is gone is found by isSymLink alone.
            // Removing a link leaves its target in place.
            if (info.isFile() || info.isSymLink())
                QFile::remove(path);
        }
    } catch (...) {
    }
}

} // namespace

// The ordered JSON type keeps the keys as they are added, so Version comes before Files, and dump
// writes it all without line breaks. An archive clash passes through to the caller.
QString buildfilelist(const QString& root, std::uint32_t version, const QString& failtext)
{
    ojson list;
    list["Version"] = version;
    list["Files"] = BuildFiles(root, QString(), failtext);
    return QString::fromStdString(list.dump());
}

// The packed form in which the list is sent. readfileupdatelist takes this form, and so does
// deletelistedfiles.
QString filelisttransport(const QString& json)
{
    return SQLstrip(ziptxtdata(json));
}

// Packs the list and reads it back before comparing it with root, so the check covers the
// transport form as well as the files. A list that cannot be read back gives false.
bool checkfilelist(const QString& json, const QString& root)
{
    try {
        std::vector<afileupdatelistentry> files;
        readfileupdatelist(filelisttransport(json), files);
        return validatefiles(files, root);
    } catch (const std::exception&) {
        return false;
    }
}

// True means that the list could be read and was walked, not that each file is gone. It is read
// completely before the first deletion, so an unreadable list deletes nothing.
bool deletelistedfiles(const QString& transport, const QString& root)
{
    std::vector<afileupdatelistentry> files;
    try {
        readfileupdatelist(transport, files);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.DeleteChromiumFilesmenuClick : ") + messageof(e), &e);
        return false;
    }
    deletefiles(files, root);
    return true;
}

// ---------------------------------------------------------------- the menu items

QString Tmainform::programfolder() const
{
    // A folder set in filelistsfolder takes precedence over the folder of the running program. It
    // is the preset of the folder prompt and the root of the deletion.
    return filelistsfolder.isEmpty() ? QCoreApplication::applicationDirPath() : filelistsfolder;
}

// Empties or makes the archive folder, builds the list and its archives, packs the list and sends
// it. The result is that of the send call, and false if there is no commsfunctions or an exception
// came first.
bool Tmainform::publishfilelist(const QString& root, bool chromium, std::uint32_t version)
{
    const QString failtext = chromium ? QStringLiteral("Tmainform.CEFUpdatemenuClick BuildFiles : ")
                                      : QStringLiteral("Tmainform.UpdateGoogleMapFiles1Click BuildFiles : ");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool sent = false;
    try {
        const QString updatefiles = root + QLatin1Char('/') + QLatin1String(kupdatefiles);
        // Without this, archives of files that have since left the root would stay among the new
        // ones.
        if (QDir(updatefiles).exists())
            cleanupfiles(updatefiles, QStringLiteral("*"), true);
        else
            QDir().mkpath(updatefiles);
        const QString json = buildfilelist(root, version, failtext);
        vo::debuglog::value(QStringLiteral("Files String"), json);
        vo::debuglog::value(QStringLiteral("Length"), qint64(json.size()));
        const QString files = filelisttransport(json);
        vo::debuglog::value(QStringLiteral("Zip Length"), qint64(files.size()));
        // Run for the line per file it writes to the debug log; the request is sent whatever the
        // result.
        if (chromium)
            checkfilelist(json, root);
        // The wait cursor is taken off while the request runs. It is set again afterwards because
        // the restore at the end, shared with the path on which building fails, takes one off
        // again.
        QApplication::restoreOverrideCursor();
        if (commsfunctions)
            sent = chromium ? commsfunctions->sendCEFFilesupdate(this, version, files)
                            : commsfunctions->sendGoogleMapFilesupdate(this, version, files);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } catch (const aarchiveclash& e) {
        // A clash is also shown to the operator, who has to rename or remove one of the two files.
        // Other failures are only logged. As the derived type, it must be caught first.
        logfaults(failtext + messageof(e), &e);
        if (datasystem)
            datasystem->showInfoMessage(QStringLiteral("Error : ") + messageof(e), ttierror, false);
    } catch (const std::exception& e) {
        logfaults((chromium ? QStringLiteral("Tmainform.CEFUpdatemenuClick : ")
                            : QStringLiteral("Tmainform.UpdateGoogleMapFiles1Click : ")) + messageof(e), &e);
    }
    QApplication::restoreOverrideCursor();
    return sent;
}

namespace {

// The folder prompt of the publishing items; empty when cancelled or blank.
QString askfolder(QWidget* owner, const QString& caption, const QString& preset)
{
    QPointer<Taddeditform> form = createaddeditform(owner, efuncedit, QStringLiteral("FolderSelect"), caption, {},
                                                    {}, QString(), TPoint{}, false, TPoint{});
    if (!form) {
        if (datasystem)
            datasystem->showInfoMessage(QStringLiteral("Error : Unable to create Folder Select Editor"), ttierror,
                                        false);
        return QString();
    }
    form->fmanualclose = true;
    form->flocaladdedit = true;
    form->setWindowTitle(caption);
    form->addeditobject(caption, QString(), preset, preset, QStringLiteral("scratchfolder"), QString(), 250,
                        buildspinrecord(), etfolder);
    QString chosen;
    // exec runs its own event loop, in which the form can be destroyed together with its owner, so
    // the pointer is tested again before the field is read.
    if (form->exec() == QDialog::Accepted && form && form->field(0))
        chosen = form->field(0)->Data;
    delete form.data();
    // The callers append "/" and a name to the root, so trailing separators are cut: "D:/files//"
    // becomes "D:/files".
    while (chosen.endsWith(QLatin1Char('/')) || chosen.endsWith(QLatin1Char('\\')))
        chosen.chop(1);
    return chosen.trimmed().isEmpty() ? QString() : chosen;
}

} // namespace

namespace {

// The two publishing items differ only in the prompt, the request and the self-check.
void publishfromprompt(Tmainform& form, bool chromium)
{
    const char* where = chromium ? "Tmainform.CEFUpdatemenuClick : " : "Tmainform.UpdateGoogleMapFiles1Click : ";
    try {
        const QString root =
            askfolder(&form, chromium ? QStringLiteral("Chromium Files Folder") : QStringLiteral("Google Map Folder"),
                      QDir::cleanPath(form.programfolder()));
        // A cancelled prompt or a folder that does not exist ends without a message. The version
        // is the current time, converted by the same function as the file dates in the list.
        if (!root.isEmpty() && QDir(root).exists())
            form.publishfilelist(root, chromium, date2int(Now()));
    } catch (const std::exception& e) {
        logfaults(QString::fromLatin1(where) + messageof(e), &e);
    }
}

} // namespace

void Tmainform::CEFUpdatemenuClick()
{
    publishfromprompt(*this, true);
}

void Tmainform::UpdateGoogleMapFiles1Click()
{
    publishfromprompt(*this, false);
}

// Asks for no folder: it deletes below programfolder() what the list stored in the options names.
// That list is in transport form, and a blank one is reported and goes no further.
void Tmainform::DeleteChromiumFilesmenuClick()
{
    try {
        const QString list = options().CEFFileList;
        if (list.trimmed().isEmpty()) {
            showmsgwindow(this, ncterror, QStringLiteral("Chromium File List not populated"), {});
            return;
        }
        if (deletelistedfiles(list, QDir::cleanPath(programfolder())))
            showmsgwindow(this, nctinfo, QStringLiteral("Chromium Files Deleted"), {});
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.DeleteChromiumFilesmenuClick : ") + messageof(e), &e);
    }
}
