// The printable map report: a picture of the map put into the map report
// structure and written as a report package.

#include "comms/commsobject_engine.h"
#include "data/datafiles.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "gis/mapfrme_services.h"
#include "platform/debuglog/debuglog.h"
#include "reports/ReportViewerfrme.h"
#include "shell/appfrm.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace {

// Runs the add/edit form modally with the two texts as defaults. title and description are both
// input and output: they are overwritten only when the form is accepted, so after a cancel the
// caller still holds its own texts.
bool mapreportaddedit(QWidget* owner, QString& title, QString& description)
{
    Taddeditform* form = openaddedit(owner, efuncedit, QString(), {}, {}, [](const QString& t, const std::exception* e) {
        logfaults(t, e);
    });
    // No dialog: the defaults stand.
    if (!form)
        return true;
    form->flocaladdedit = true;
    form->fskipnochangecheck = true;
    form->setWindowTitle(reportrecord(frtmapprintreport).description);
    // The keys reptitle and repdesc are how the entries are found again after the form closes, so
    // they must match those passed to findeditobjectpos below.
    form->addeditobject(QStringLiteral("Report Title"), QString(), title, title, QStringLiteral("reptitle"), QString(), 30,
                        buildspinrecord(), etsimple);
    form->addeditobject(QStringLiteral("Report Description"), QString(), description, description,
                        QStringLiteral("repdesc"), QString(), 50, buildspinrecord(), etsimple);
    const int result = form->exec();
    bool ok = result == QDialog::Accepted;
    if (ok) {
        title = form->field(form->findeditobjectpos(QStringLiteral("reptitle")))->Data;
        description = form->field(form->findeditobjectpos(QStringLiteral("repdesc")))->Data;
    }
    delete form;
    return ok;
}

QString mapnowtext()
{
    // The C locale keeps day and month names in English whatever the operator's settings.
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd dd MMM yyyy hh:mm:ss"));
}

} // namespace

std::function<bool(QWidget* owner, QString& title, QString& description)> mapreportdialog = mapreportaddedit;

void setmapreportlayout(vo::reportengine::Template& t, int width, int height)
{
    // A square picture counts as landscape: 600 by 600 gets the 15.6 cm band, 600 by 800 the 24.3
    // cm one. A page or band missing from the structure is passed over and the rest still applies.
    const bool portrait = width < height;
    if (vo::reportengine::Page* page = t.page(QStringLiteral("page1")))
        page->landscape = !portrait;
    if (vo::reportengine::Band* band = t.band(QStringLiteral("mapband")))
        band->height = (portrait ? 24.3 : 15.6) * vo::reportengine::unitspercm;
}

// Both forms collect the package in memory and write it to disk in one step at the end. With
// structureform the package carries the bitmap and the structure itself; without it the map is
// rendered to PDF here and the package carries the finished pages.
QString BuildMapReport(QWidget* owner, const QImage& picture, const QString& comment, bool structureform)
{
    QString path;
    bool created = false;
    try {
        QString title = reportrecord(frtmapprintreport).description;
        QString description = comment;
        // An empty mapreportdialog skips this step and the defaults stand. The dialog comes before
        // the folder and file work, so a cancel leaves nothing on disk.
        if (mapreportdialog && !mapreportdialog(owner, title, description))
            return QString();
        aoptionsobj& o = options();
        QString userdata = addxmltag(QString(), QStringLiteral("bitmapwidth"), QString::number(picture.width()));
        userdata = addxmltag(userdata, QStringLiteral("bitmapheight"), QString::number(picture.height()));
        const QString structure = o.mapfolder + QStringLiteral("/Google/") + reportrecord(frtmapprintreport).filename +
                                  QStringLiteral(".vrs");
        if (!QFile::exists(structure))
            return QStringLiteral("ERRORReport Build Structure not available");
        QDir().mkpath(o.tmpfilesfolder);
        // The stamp stops at the minute, so two reports built at 14:07 share one path and the
        // later replaces the earlier.
        path = o.tmpfilesfolder + QStringLiteral("/REPORT_MAP_") +
               QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMddhhmm")) + QStringLiteral(".vrf");
        QFile::remove(path);
        QByteArray archive;
        adbpackager packager(&archive, userdata, [](const QString& t, const std::exception* e) { logfaults(t, e); });
        created = true;
        // One clock reading fills the three date entries of the INFO record, so they cannot
        // differ.
        const QString gmt = QString::number(date2int(GMTNow()));
        QString info = buildxmlstr({o.username, o.organisation, gmt, gmt, gmt}, QStringLiteral("I"));
        QString package = addxmltag(QString(), QStringLiteral("INFO"), info);
        package = addxmltag(package, QStringLiteral("COMMENT"), comment);
        QByteArray bitmap;
        {
            // Only the structure form packs these BMP bytes; the rendered form takes the picture
            // itself.
            QBuffer b(&bitmap);
            b.open(QIODevice::WriteOnly);
            picture.save(&b, "BMP");
        }
        const QString name = reportrecord(frtmapprintreport).filename;
        // Captures package by reference: a call adds one file entry to the text, so it must come
        // before package is copied into the packager below.
        auto addfileinfo = [&package](int kind, const QString& entry) {
            package = addxmltag(package, QStringLiteral("RF25_") + QString::number(kind),
                                buildxmlstr({QStringLiteral("25"), QString::number(kind), entry, QString()}, QStringLiteral("RD")));
        };
        QString result = path;
        if (structureform) {
            packager.addfilestream(bitmap, name);
            addfileinfo(rtmap, name);
            packager.addfilefile(structure, name + QStringLiteral(".fr3"));
        } else {
            QFile sf(structure);
            vo::reportengine::Template t;
            QString error;
            if (!sf.open(QIODevice::ReadOnly) || !vo::reportengine::parse(sf.readAll(), t, error))
                return QStringLiteral("ERRORFault with Report Structure");
            using vo::reportengine::quoted;
            // Sets only what the structure declares, so one lacking some of these variables can
            // still be rendered. Texts go through quoted(), while distanceunit is passed as a bare
            // 0.
            auto setif = [&t](const char* n, const QString& v) {
                if (t.hasvariable(QString::fromLatin1(n)))
                    t.setvariable(QString::fromLatin1(n), v);
            };
            setif("reportname", quoted(title));
            setif("reqstartdate", quoted(mapnowtext()));
            setif("reqenddate", quoted(mapnowtext()));
            setif("reportreqdate", quoted(mapnowtext()));
            setif("reportrequser", quoted(o.username + QLatin1Char('@') + o.organisation));
            setif("reportcomment", quoted(description));
            setif("distanceunit", QStringLiteral("0"));
            // Unlike the variables, the picture object is required: without it there is nowhere to
            // put the map, and the call returns an error.
            vo::reportengine::Object* mappicture = t.object(QStringLiteral("MapPicture"));
            if (!mappicture)
                return QStringLiteral("ERRORFault with Report Structure");
            mappicture->image = picture;
            setmapreportlayout(t, picture.width(), picture.height());
            // The pages carry the document information the viewer's export gives a report.
            const QDateTime now = QDateTime::currentDateTime();
            const QString period = QLocale::c().toString(now, QStringLiteral("ddd dd MMM yyyy  hh:mm:ss"));
            vo::reportengine::DocumentInfo info;
            info.title = reportrecord(frtmapprintreport).description;
            info.author = QStringLiteral("Velmora Video Tracking");
            info.creator = o.username + QLatin1Char('@') + o.organisation;
            info.subject = info.title + QStringLiteral(" (") + period + QStringLiteral(" to ") + period + QLatin1Char(')');
            info.created = now;
            const QByteArray pages = vo::reportengine::renderpdf(t, nullptr, info, error);
            if (pages.isEmpty()) {
                result = QStringLiteral("ERRORReport was not generated");
            } else {
                packager.addfilestream(pages, name + QStringLiteral(".vrf"));
                addfileinfo(rtfs, name + QStringLiteral(".vrf"));
            }
        }
        // Done just before closing, because addfileinfo extends package up to this point. archive
        // is written out only after closepackage.
        packager.packagetxt = package;
        packager.closepackage();
        QFile out(path);
        // A short write counts as a failure too. The throw destroys out, which closes the file,
        // before the handler removes the partial package.
        if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size())
            throw std::runtime_error("the report package cannot be written");
        return result;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("ReportViewerfrme.BuildMapReport : ") + QString::fromUtf8(e.what()), &e);
        if (created && !path.isEmpty())
            QFile::remove(path);
        // An empty text would read as a cancelled dialog.
        return QStringLiteral("ERROR") + QString::fromUtf8(e.what());
    }
}
