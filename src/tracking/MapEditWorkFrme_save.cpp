// The map object editor: the recovery archive written after every change,
// Save (upload of the eight shapefile parts and the save request), and the
// recovery of an archive left by an earlier editor.

#include "tracking/MapEditWorkFrme.h"

#include "tracking/MapEditWorkFrme_p.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/busywindowfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "platform/debuglog/debuglog.h"
#include "platform/zipfile/zipfile.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <thread>

// Keeps a zip of the eight map files as a recovery copy while changes are unsaved, and sends the
// map to the server. setchangesmade ties the copy to the flag: true rewrites it, false removes it.
// Save and recovery then take the same path: uploadservers fetches the server list, uploadto
// stores the archive on one of them, and savepayload builds the request that names the stored
// file. Save is finished once its request is answered, whereas a recovery is settled later in
// recoverycompleted.
QString Tmapeditworkframe::recoverypath() const
{
    return recoveryfolder + QLatin1Char('/') + recoveryfilename;
}

// Gives the four area files first, then the four point files: prefix "M1" yields "M1_AOI.shp" up
// to "M1_POI.shx". The archive and the check before Save both use this list, so they agree on what
// a complete map is.
QStringList Tmapeditworkframe::partnames(const QString& prefix) const
{
    QStringList names;
    for (const char* kind : {"_AOI", "_POI"})
        for (const char* ext : {".shp", ".dbf", ".prj", ".shx"})
            names << prefix + QLatin1String(kind) + QLatin1String(ext);
    return names;
}

bool Tmapeditworkframe::writepartsarchive(const QString& path, const QString& method, QString& error) const
{
    // The archive is rewritten after every change: the fastest deflate keeps
    // that quick on large maps (a few percent larger than the hardest packing).
    constexpr int level = 1;
    vo::zipfile::ZipWriter zip;
    zip.setCompressionLevel(level);
    const QString folder = movementfolder();
    // A file that cannot be added is logged and left out, and the archive is still written with
    // the others. A true result therefore means the zip was written, not that all eight parts are
    // in it.
    for (const QString& name : partnames(mapfilename))
        if (!zip.addFile(name, folder + QLatin1Char('/') + name))
            logfaults(QStringLiteral("Tmapeditworkframe.") + method + QStringLiteral(" : ") + name + QStringLiteral(" ") +
                      zip.error());
    if (zip.writeFile(path))
        return true;
    error = zip.error();
    return false;
}

void Tmapeditworkframe::setchangesmade(bool value)
{
    changesmade = value;
    // Written on each call with true, even if the flag was already set, because the map files have
    // changed again since the last copy.
    if (value)
        createrecoveryfile();
    else if (!recoveryfilename.isEmpty() && QFile::exists(recoverypath()))
        QFile::remove(recoverypath());
}

void Tmapeditworkframe::createrecoveryfile()
{
    try {
        // Without a file name, recoverypath would name just the folder, so no copy is kept.
        if (recoveryfilename.isEmpty())
            return;
        QDir().mkpath(recoveryfolder);
        // The new archive replaces the old one in one step, so that a failed
        // write leaves the last good copy rather than none.
        QString error;
        if (!writepartsarchive(recoverypath(), QStringLiteral("createrecoveryfile"), error))
            logfaults(QStringLiteral("Tmapeditworkframe.createrecoveryfile : ") + error);
    } catch (const std::exception& e) {
        fault(QStringLiteral("createrecoveryfile"), &e);
    }
}

// The server list of a "GETUPLOADSERVERS" reply; ok false when it did not come.
QString Tmapeditworkframe::uploadservers(bool& ok)
{
    // ok tells an empty reply from no reply, since the returned text is empty in both cases.
    ok = false;
    commsTextData.clear();
    {
        // The request thread writes textdata, hence the lock. It is emptied before sending, so
        // that an earlier reply cannot be taken for this one.
        std::lock_guard g(fparts->textlock);
        fparts->textdata.clear();
    }
    QString text = packmsgid(ccfuncrequest) + addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("GETUPLOADSERVERS"));
    text = addxmltag(text, QStringLiteral("PACDATA"), QString());
    if (!sendrequest(text)) {
        popup(QStringLiteral("Unable to send Request"), 2);
        return QString();
    }
    if (!waitreply(90000))
        return QString();
    {
        std::lock_guard g(fparts->textlock);
        commsTextData = fparts->textdata;
    }
    ok = true;
    return commsTextData;
}

bool Tmapeditworkframe::uploadto(const QString& servers, const QString& file, bool deleteafter, QString& fileserver,
                                 QString& stored)
{
    TClientCommsEngine* engine = datasystem ? datasystem->fcommsengine : nullptr;
    if (!engine)
        return false;
    QStringList list;
    expandxml(servers, list);
    // Shared by the worker and this method. The plain fields are written before done is set and
    // read here only after the join, so only done has to be atomic.
    struct outcome
    {
        std::atomic<bool> done{false};
        bool ok = false;
        QString fileserver, stored;
    };
    auto result = std::make_shared<outcome>();
    QPointer<Tmapeditworkframe> self(this);
    // The upload blocks for up to three attempts a server: on a worker, while
    // the busy window keeps the window alive.
    std::thread worker([engine, list, file, deleteafter, result, self, this] {
        try {
            // Servers are tried in the order of the list until one takes the file; entries without
            // a host or port are passed over.
            for (const QString& server : list) {
                const QString host = getxmltag(server, QStringLiteral("externalhost")).trimmed();
                const QString port = getxmltag(server, QStringLiteral("port")).trimmed();
                if (host.isEmpty() || port.isEmpty())
                    continue;
                QString name;
                if (engine->uploadfile(host + QLatin1Char(':') + port, file, name, deleteafter)) {
                    result->ok = true;
                    result->stored = name;
                    // The upload goes to the external host, but the save request must name the
                    // server by its localhost entry. With external host "ext", local host "int"
                    // and port 80, the file is sent to "ext:80" and reported as "int:80".
                    result->fileserver = getxmltag(server, QStringLiteral("localhost")).trimmed() + QLatin1Char(':') + port;
                    break;
                }
            }
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tmapeditworkframe.uploadfile : ") + QString::fromLocal8Bit(e.what()));
        }
        // Set after the try block, so a failed upload ends the wait too.
        result->done = true;
        // The busy window may be touched only on the GUI thread, so its closing is queued there.
        // The uploadwaiting test keeps a late call from closing a busy window that was opened for
        // something else.
        QMetaObject::invokeMethod(this, [self] {
            if (self && busywindow && self->fparts->uploadwaiting)
                busywindow->setmodalresult(mrOk);
        }, Qt::QueuedConnection);
    });
    // Must be set before done is tested. If the worker has already finished, the window is not
    // opened at all; if it finishes just after the test, its queued call finds the flag set and
    // closes the window.
    fparts->uploadwaiting = true;
    if (!result->done)
        activatebusywindow(this, busywindow, {}, {}, 600000);
    fparts->uploadwaiting = false;
    // Waits for the worker even when the busy window ended first. A std::thread destroyed without
    // a join would end the program, and the results may be read only after it.
    worker.join();
    fileserver = result->fileserver;
    stored = result->stored;
    return result->ok;
}

namespace {

QString savepayload(std::uint64_t reqid, const QString& nqueue, std::uint32_t orgid, const QString& fileserver,
                    const QString& stored, const QString& mask, bool recovery)
{
    // The request id becomes 16 upper-case hex digits with leading zeros: 255 is sent as
    // 00000000000000FF.
    QString p = addxmltag(QString(), QStringLiteral("reqid"), QStringLiteral("%1").arg(reqid, 16, 16, QLatin1Char('0')).toUpper());
    p = addxmltag(p, QStringLiteral("nqueue"), nqueue);
    p = addxmltag(p, QStringLiteral("OWNERTYPE"), QString::number(int(cmorg)));
    p = addxmltag(p, QStringLiteral("OWNERID"), QString::number(orgid));
    p = addxmltag(p, QStringLiteral("FILESERVER"), fileserver);
    p = addxmltag(p, QStringLiteral("UPLOADFILE"), stored);
    p = addxmltag(p, QStringLiteral("FILEMASK"), mask);
    // Only a recovery carries this tag; an ordinary save omits it rather than sending false.
    if (recovery)
        p = addxmltag(p, QStringLiteral("RECOVERY"), QStringLiteral("true"));
    QString text = packmsgid(ccmaprequest) + addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("SAVEOWNERMAPDATA"));
    return addxmltag(text, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(p));
}

} // namespace

void Tmapeditworkframe::updatebtnClick()
{
    // Declared outside the try so that the cleanup at the end can remove the temporary zip after
    // an exception as well.
    QString uploadfile;
    try {
        if (fmap) {
            // Noted before canceledit, so that the decision below rests on the state in which the
            // user pressed Save.
            const bool editing = editstate != menoedit || editui != 0;
            fmap->canceledit();
            // The edit ends as the toolbar's Cancel ends it: the edited object's
            // own shape shows again and the map leaves its edit mode.
            if (editing)
                addeditbtnclick();
        }
        if (!mapsloaded)
            return;
        if (!changesmade) {
            popup(QStringLiteral("Data is Up-to-Date, No Need to Save"), 1);
            return;
        }
        const QString folder = movementfolder();
        // All eight files are required here because writepartsarchive only logs a missing one and
        // would produce an incomplete upload.
        for (const QString& name : partnames(mapfilename))
            if (!QFile::exists(folder + QLatin1Char('/') + name)) {
                popup(QStringLiteral("Local Files are missing - Cannot Save"), 0);
                return;
            }
        bool ok = false;
        const QString servers = uploadservers(ok);
        if (!ok)
            return;
        const QString scratch = options().scratchfolder + QStringLiteral("/Mapdata/");
        QDir().mkpath(scratch);
        uploadfile = scratch + mapfilename + QStringLiteral("_UPLOAD.zip");
        QString error;
        if (!writepartsarchive(uploadfile, QStringLiteral("updatebtnClick"), error))
            throw std::runtime_error(error.toStdString());
        QString fileserver, stored;
        if (!uploadto(servers, uploadfile, true, fileserver, stored)) {
            popup(QStringLiteral("Unable to upload Map files, please try again or notify the System Administrator"), 0);
        } else {
            requestid = getuniqueid();
            if (!sendrequest(savepayload(requestid, QStringLiteral("NOTIFYCTRL"), forgid, fileserver, stored, mapfilename,
                                         false))) {
                popup(QStringLiteral("Unable to send Map Save Request"), 2);
            } else {
                mainspinner->setactive(true);
                // The changes count as saved only after the server's OK, and setchangesmade(false)
                // then removes the recovery copy too. If the upload, the request or the reply
                // fails, both the flag and the copy stay, so Save can be tried again.
                if (waitreply(90000)) {
                    popup(QStringLiteral("Client Map Save Request Received"), 1);
                    setchangesmade(false);
                }
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("updatebtnClick"), &e);
    }
    if (!uploadfile.isEmpty() && QFile::exists(uploadfile))
        QFile::remove(uploadfile);
}

bool Tmapeditworkframe::sendrecoveryfile()
{
    try {
        bool ok = false;
        const QString servers = uploadservers(ok);
        if (!ok)
            return false;
        QString mask;
        {
            vo::zipfile::ZipReader zip;
            // An archive that does not open or has no entries cannot be recovered, as the map's
            // name is taken from its first entry.
            if (!zip.openFile(recoverypath()) || zip.count() == 0)
                return false;
            // The name is what stands before the first underscore: "M1_AOI.shp" gives "M1". This
            // relies on map names that contain no underscore themselves.
            mask = zip.entryNames().constFirst().section(QLatin1Char('_'), 0, 0);
        }
        QString fileserver, stored;
        // The false keeps the local archive after the upload. It must last until recoverycompleted
        // knows the server's result, since it may still be needed for another attempt.
        if (!uploadto(servers, recoverypath(), false, fileserver, stored)) {
            popup(QStringLiteral("Unable to upload Map files"), 1);
            return false;
        }
        requestid = getuniqueid();
        if (!sendrequest(savepayload(requestid, requestobjectid(), forgid, fileserver, stored, mask, true))) {
            popup(QStringLiteral("Unable to send Map Recover Request"), 2);
            return false;
        }
        mainspinner->setactive(true);
        // The server's result may come with its acceptance: the map counts as
        // changed from here, until the result says otherwise.
        const bool held = changesmade;
        // Assigned directly, because setchangesmade(true) would overwrite the archive being
        // recovered with the present map files.
        changesmade = true;
        if (!waitreply(90000)) {
            changesmade = held;
            return false;
        }
        popup(QStringLiteral("Client Map Recover Request Received"), 1);
        return true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("sendrecoveryfile"), &e);
        return false;
    }
}

void Tmapeditworkframe::recoverycompleted(const QString& reply)
{
    try {
        // On success the flag is cleared and the archive removed before the map is loaded again,
        // so the reload starts without unsaved changes.
        if (txt2bool(getxmltag(reply, QStringLiteral("rmsg")))) {
            changesmade = false;
            QFile::remove(recoverypath());
            loadmapdetails();
            return;
        }
        if (ask(QStringLiteral("Server Error in Recovering Client Data. Do you want to discard the Recovery Data"))) {
            changesmade = false;
            QFile::remove(recoverypath());
        } else {
            // Declining to discard keeps both the archive and the changed flag and asks the editor
            // to close.
            est1Click();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("recoverycompleted"), &e);
    }
}

// A set fclosedock callback closes the editor its own way. Otherwise the nearest dock widget among
// the parents is closed, and without one nothing happens.
void Tmapeditworkframe::est1Click()
{
    if (fclosedock) {
        fclosedock();
        return;
    }
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* dock = qobject_cast<QDockWidget*>(w)) {
            dock->close();
            return;
        }
}
