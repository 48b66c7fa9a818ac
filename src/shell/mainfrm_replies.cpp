// The main window's two request channels: the replies to its own requests
// with the user profile, the pushed notices, time-outs and connection loss,
// the client message sender and the map report structure file.

#include "shell/mainfrm.h"

#include "gis/tatukgisfunc.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/commfunctions.h"
#include "data/datasystem.h"
#include "data/datasystem_maps.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/notifymanager.h"
#include "data/options.h"
#include "foundation/busywindowfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"
#include "shell/appfrm.h"
#include "shell/mainfrm_globals.h"
#include "shell/shellpanels.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// The i-th top-level element's name and value (1-based).
bool elementat(const QString& text, int i, QString& name, QString& value)
{
    // Asks for the element with its tags, so a missing element or bare text fails the test for "<"
    // and leaves name and value untouched.
    const QString whole = getxmltag(text, i, true);
    if (!whole.startsWith(QLatin1Char('<')))
        return false;
    // For <A>5</A> the bracket is at 2, which gives the name "A" and the value "5". An empty name,
    // <>, has it at 1 and is refused.
    const qsizetype close = whole.indexOf(QLatin1Char('>'));
    if (close < 2)
        return false;
    name = whole.mid(1, close - 1);
    value = getxmltag(text, i, false);
    return true;
}

// The text for the log: the web-map key never appears in it.
QString forlog(const QString& text)
{
    // Works on a copy, so the caller's text keeps the real key.
    QString t = text;
    if (xmltagexists(t, QStringLiteral("GOOGLEAPIKEY")))
        t = replacexmltag(t, QStringLiteral("GOOGLEAPIKEY"), QStringLiteral("****"));
    return ex_changeextchar(t);
}

// Reads with the C locale, so "51.5" means the same under every regional setting. Unreadable text
// throws instead of turning into 0, which would pass for a real coordinate.
double readdecimal(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw std::runtime_error(("'" + text + "' is not a valid floating point value").toStdString());
    return v;
}

// Blanks around the number are allowed, but empty text, "12a" or a number too large for an int
// throws; the callers in applyuserprofile run it under guarded, which logs the error.
int readinteger(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error(("'" + text + "' is not a valid integer value").toStdString());
    return v;
}

// Hands the text to one of the data module's displays on the main thread; a
// module gone by then shows nothing.
void showondatamodule(void (Tdatasystem::*display)(QObject*), const QString& text)
{
    QPointer<Tdatasystem> ds(datasystem);
    syncexecute(
        [ds, display](QObject* handover) {
            if (ds)
                (ds.data()->*display)(handover);
        },
        nullptr, text);
}

} // namespace

QString builddatarequest(std::uint32_t command, const QString& dataid, const QString& pacdata)
{
    // The command id leads and the two tags follow it. pacdata goes in as given, so a caller that
    // needs packing does it before the call.
    QString msg = packmsgid(command);
    msg = addxmltag(msg, QStringLiteral("DATAID"), dataid);
    return addxmltag(msg, QStringLiteral("PACDATA"), pacdata);
}

// Splits a message into its id, an optional request number and the remaining body; both the reply
// and the notice handlers start with it.
areplymessage splitreply(const QString& text)
{
    areplymessage r;
    r.id = unpackmsgid(text);
    r.body = text.mid(2);
    if (xmltagexists(r.body, QStringLiteral("rno"))) {
        bool ok = false;
        const uint n = getxmltag(r.body, QStringLiteral("rno")).trimmed().toUInt(&ok);
        // 0 stands for "no number". Unreadable text and values above 65535, such as 70000, also
        // become 0 and so match no request in closebusywindow.
        r.rno = ok && n <= 0xFFFF ? std::uint16_t(n) : 0;
        // Removed even when the number was unreadable, so the tag does not show up in displayed
        // text.
        r.body = deletexmltag(r.body, QStringLiteral("rno"));
    }
    return r;
}

QString Tmainform::commsTextData() const
{
    // Returns a copy taken under the lock, since processrequestmessage may be replacing the text
    // at the same time.
    std::lock_guard g(ftextlock);
    return fcommstextdata;
}

QString Tmainform::mapreportfile() const
{
    return options().mapfolder + QStringLiteral("/Google/MapReport.vrs");
}

// Runs work on a thread of its own and keeps the thread object in fworkers. Nothing is started
// once the window is stopping.
void Tmainform::startworker(std::function<void()> work)
{
    if (stopping)
        return;
    auto thread = threadexecute([work = std::move(work)](QObject*) { work(); }, nullptr);
    std::lock_guard g(fworkerlock);
    // Finished threads are cleared out only when another worker starts, so the list may hold some
    // that have ended. The erase comes before the push, so the new thread is kept even if it is
    // already done.
    std::erase_if(fworkers, [](const std::shared_ptr<tsimpleexecthread>& t) { return t->Finished(); });
    fworkers.push_back(std::move(thread));
}

// The flag changes at once, but the label is touched later on the window's own thread, so workers
// may call this too.
void Tmainform::setspinner(bool on)
{
    fspinner = on;
    QMetaObject::invokeMethod(
        this,
        [this, on] {
            if (mainspinner)
                mainspinner->setText(on ? QStringLiteral("\u25CC") : QString());
        },
        Qt::QueuedConnection);
}

// Closes the busy window with a result. With onlyfor set, the number must be non-zero and equal to
// VideoResponseNo: 7 closes the window while 7 is awaited and leaves it alone while 8 is.
// Otherwise rno is ignored.
void Tmainform::closebusywindow(int result, bool onlyfor, std::uint16_t rno)
{
    QMetaObject::invokeMethod(
        this,
        [this, result, onlyfor, rno] {
            // Tested when the queued call runs, not when it was posted, because the window may
            // have closed or opened in between.
            if (!busywindow)
                return;
            if (onlyfor && (rno == 0 || rno != VideoResponseNo.load()))
                return;
            busywindow->setmodalresult(result);
        },
        Qt::QueuedConnection);
}

// Ends the wait through terminate and sets no result, unlike closebusywindow; the time-out and
// connection loss handlers use it.
void Tmainform::endbusywindow()
{
    QMetaObject::invokeMethod(
        this,
        [] {
            if (busywindow)
                busywindow->terminate();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- replies

void Tmainform::processrequestmessage(const QString& text)
{
    try {
        // The message is split and logged even while the window is stopping; only acting on it is
        // held back.
        const areplymessage r = splitreply(text);
        // A text result is shown by its length only: it may carry anything.
        vo::debuglog::value(QStringLiteral("processrequestmessage"),
                            r.id == crtextresult ? QStringLiteral("20 [%1 characters]").arg(r.body.size())
                                                 : forlog(text));
        if (stopping)
            return;
        switch (r.id) {
        case crerror:
            showondatamodule(&Tdatasystem::threadeddisplayinfo, r.body);
            break;
        case crmsgdialog: {
            vo::debuglog::message(QStringLiteral("*** Test Message [") + r.body + QStringLiteral("]"));
            showondatamodule(&Tdatasystem::threadeddisplaydialog, r.body);
            // The number is compared on the main thread, once the busy window
            // is up: a reply may come before the send has returned and the
            // waiting code has taken the request's number.
            if (r.rno > 0)
                closebusywindow(mrOk, true, r.rno);
            break;
        }
        // Any busy window that is up closes with mrOk; this reply's request number is not
        // compared.
        case crcmdok:
            QMetaObject::invokeMethod(
                this,
                [this] {
                    vo::debuglog::value(QStringLiteral("Process Request [OK] Received"),
                                        busywindow ? QStringLiteral("True") : QStringLiteral("False"));
                    if (busywindow)
                        busywindow->setmodalresult(mrOk);
                },
                Qt::QueuedConnection);
            break;
        case cruserprofile:
            // Called directly, so the profile is applied on the thread that delivered the message,
            // with slow parts passed on to workers.
            applyuserprofile(r.body);
            break;
        case crtextresult: {
            {
                // The text is stored and the lock released before the busy window is told to
                // close, so the code waiting on it finds the new text and can take the lock.
                std::lock_guard g(ftextlock);
                fcommstextdata = r.body;
            }
            closebusywindow(mrOk, false, 0);
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.processrequestmessage : "), e);
    }
}

// Walks the top-level elements of the profile in the order they arrive and applies each one it
// knows. Unknown elements are skipped, and settings whose element is absent keep their value.
void Tmainform::applyuserprofile(const QString& body)
{
    aoptionsobj& o = options();
    vo::debuglog::value(QStringLiteral("**** UserProfile ***"), forlog(body));
    profiledatareceived = true;
    bool fileversionschanged = false;
    // Confines a failure to its own element: a bad number is logged with the element's name and
    // the loop goes on with the next.
    const auto guarded = [this](const QString& name, const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            logerror(QStringLiteral("Tmainform.processrequestmessage userprofile ") + name + QStringLiteral(" : "), e);
        }
    };
    const int count = xmltagcount(body);
    for (int i = 1; i <= count; ++i) {
        QString name, value;
        if (!elementat(body, i, name, value))
            continue;
        // Element names are compared in capitals, so their case in the profile does not matter.
        const QString key = name.toUpper();
        if (key == QLatin1String("VER")) {
            if (!o.skipupgrades) {
                // Both flags are set before the check starts, so a cancel left from an earlier
                // check does not carry over into this one.
                updatecancelflag = false;
                forceupdateflag = txt2bool(value);
                startupdatecheck(forceupdateflag);
            }
        } else if (key == QLatin1String("WHATSNEW")) {
            if (value.isEmpty())
                continue;
            const QString picture = whatsnewfolder() + QStringLiteral("/whatsnew") + value + QStringLiteral(".gif");
            // If value and whatsnewdate are both 5 and whatsnew5.gif exists, nothing is done. If
            // only the picture is missing, setupwhatsnew runs without the display trigger; a
            // different value starts both workers.
            if (value == o.whatsnewdate && QFileInfo::exists(picture))
                continue;
            if (value != o.whatsnewdate) {
                whatsnewflag = 3;
                startworker([this] { triggerwhatsnewdisplay(); });
            }
            QPointer<Tdatasystem> ds(datasystem);
            startworker([ds, value] {
                // setupwhatsnew takes its value from a thread object, so this one is never started
                // and serves only to carry it.
                tsimpleexecthread carrier;
                carrier.setInfo(value);
                if (ds)
                    ds->setupwhatsnew(&carrier);
            });
        } else if (key == QLatin1String("ASSETS")) {
            // A value shorter than five characters is filled up with zeros before it is passed on.
            setassetavailable(padr(value, 5, QLatin1Char('0')));
        } else if (key == QLatin1String("ASSETGRID")) {
            o.assetgridsettings = value;
        } else if (key == QLatin1String("GOOGLEBILLING")) {
            if (GoogleBilling)
                GoogleBilling->fbillinglocked = txt2bool(value);
        } else if (key == QLatin1String("GOOGLEAPIKEY")) {
            o.CustomerGoogleKey = value;
            // The flag says only that a key is present; the key itself is not tested here.
            o.ValidCustomerGoogleKey = !value.isEmpty();
        } else if (key == QLatin1String("OSDPARAM")) {
            guarded(name, [&] {
                o.OSDposition = getxmltag(value, QStringLiteral("position"));
                o.OSDvalues = getxmltag(value, QStringLiteral("values"));
                o.OSDvisible = txt2bool(getxmltag(value, QStringLiteral("visible")));
            });
        } else if (key == QLatin1String("LIVEPANEL")) {
            guarded(name, [&] {
                o.LiveVideosize = getxmltag(value, QStringLiteral("size"));
                o.LiveVideoMapDisplay = txt2bool(getxmltag(value, QStringLiteral("map")));
            });
        } else if (key == QLatin1String("GENERALPARAM")) {
            guarded(name, [&] {
                const int v = readinteger(getxmltag(value, QStringLiteral("coordtype")));
                // Checked before the cast, so the setting cannot take a number outside the enum's
                // range. A bad one is logged and the old format stays.
                if (v < cfdegree || v > cfdegminsec)
                    throw std::runtime_error("coordinate format out of range");
                o.locationcoordinatedisplayformat = static_cast<tcoordformat>(v);
            });
        } else if (key == QLatin1String("MAPDEFAULT")) {
            guarded(name, [&] {
                // Read first because it can throw; the two flags below then keep their values
                // along with the type.
                const int type = readinteger(getxmltag(value, QStringLiteral("type")));
                o.mapdefaultmaptype = std::uint8_t(type);
                o.mappoiactive = txt2bool(getxmltag(value, QStringLiteral("poi")));
                o.mapaoiactive = txt2bool(getxmltag(value, QStringLiteral("aoi")));
            });
        } else if (key == QLatin1String("MAPEXTENT")) {
            guarded(name, [&] {
                // All four are read before the setting changes.
                const double l = readdecimal(getxmltag(value, QStringLiteral("left")));
                const double t = readdecimal(getxmltag(value, QStringLiteral("top")));
                const double r = readdecimal(getxmltag(value, QStringLiteral("right")));
                const double b = readdecimal(getxmltag(value, QStringLiteral("bottom")));
                o.mapdefaultextents = setfloatrect(l, t, r, b);
            });
        } else if (key == QLatin1String("CEFFILES")) {
            guarded(name, [&] {
                const int v = readinteger(value);
                if (v != o.CEFVersion) {
                    o.CEFVersion = v;
                    // The file list belongs to the old version. Going from 4 to 5 empties it, so
                    // startmapcheck passes an empty list on; an unchanged number keeps it.
                    o.CEFFileList.clear();
                    fileversionschanged = true;
                }
            });
        } else if (key == QLatin1String("GMFILES")) {
            guarded(name, [&] {
                const int v = readinteger(value);
                if (v != o.GMVersion) {
                    o.GMVersion = v;
                    o.GMFileList.clear();
                    fileversionschanged = true;
                }
            });
        } else if (key == QLatin1String("STATUSPROFILE")) {
            if (userprofile) {
                auto& table = userprofile->statuscodes;
                const int n = xmltagcount(value);
                for (int j = 1; j <= n; ++j) {
                    QString code, entry;
                    if (!elementat(value, j, code, entry))
                        continue;
                    bool ok = false;
                    // The element's name is the index into the status table. Names that are not
                    // numbers or lie outside the table are skipped, and the table does not grow.
                    const int index = code.toInt(&ok);
                    if (!ok || index < 0 || index >= int(table.size()))
                        continue;
                    bool pok = false, cok = false;
                    const int priority = getxmltag(entry, QStringLiteral("priority")).trimmed().toInt(&pok);
                    const int colour = getxmltag(entry, QStringLiteral("color")).trimmed().toInt(&cok);
                    table[std::size_t(index)].description = getxmltag(entry, QStringLiteral("desc"));
                    // A priority or colour that cannot be read leaves the old one in place, while
                    // the description is replaced in either case.
                    if (pok)
                        table[std::size_t(index)].priority = std::uint8_t(priority);
                    if (cok)
                        table[std::size_t(index)].colour = colour;
                }
            }
            if (datasystem) {
                // The images are built on the data module's thread from a copied folder path. The
                // call is queued after the table above has been updated, and the pointer is tested
                // again when it runs.
                QPointer<Tdatasystem> ds(datasystem);
                const QString folder = o.mapfolder + QStringLiteral("/Google");
                QMetaObject::invokeMethod(
                    datasystem,
                    [ds, folder] {
                        if (ds)
                            ds->buildstatusimages(folder, true);
                    },
                    Qt::QueuedConnection);
            }
        } else if (key == QLatin1String("MAPREPORT")) {
            // Goes to a worker because it looks at a file and may send a request; the value is
            // copied, as the loop's own variable ends with this pass.
            startworker([this, value] { validatemapreportstructure(value); });
        } else if (key == QLatin1String("MAINMAPS")) {
            const QString maps = unpackagemsg(value);
            if (fmapengine)
                fmapengine->setmaplist(maps);
            if (o.userlevel > ulagent)
                activemapids = defaultmapids();
        } else if (key == QLatin1String("APISERVER")) {
            o.apiservers = unpackagemsg(value);
        } else if (key == QLatin1String("UPLOADSERVERS")) {
            o.fileservers = unpackagemsg(value);
        } else if (key == QLatin1String("USERLAYOUT")) {
            try {
                extractuserlayout(value);
            } catch (const std::exception& e) {
                logerror(QStringLiteral("Tmainform.processrequestmessage extract Userlayout : "), e);
            }
        }
    }
    // Saved once after the loop, whether one of the two versions changed or both.
    if (fileversionschanged)
        o.save(QStringLiteral("fileversions"));
    // Must follow the loop, since the check takes the versions, file lists and file servers that
    // the profile may have just changed, wherever their elements stood.
    startmapcheck();
    if (datasystem && datasystem->VideoDownloadManager)
        datasystem->VideoDownloadManager->start(QString());
}

void Tmainform::startmapcheck()
{
    if (stopping)
        return;
    const aoptionsobj& o = options();
    // Reading also resets the flag, so a user's request or a forced check counts for one run, and
    // the next profile's check is an ordinary one.
    const bool userview = mapupdateuserview.exchange(false);
    const bool forced = mapupdateforcevalidate.exchange(false);
    QString info = addxmltag(QString(), QStringLiteral("RESULT"), userview ? QStringLiteral("True") : QStringLiteral("False"));
    info = addxmltag(info, QStringLiteral("FORCED"), forced ? QStringLiteral("True") : QStringLiteral("False"));
    const QString program = QCoreApplication::applicationDirPath();
    // The settings are copied into the list, so the worker does not read the options while they
    // change. The order is folder, version and file list for CEF, the same three for Google, then
    // the file servers.
    const QVariantList attrs{QDir::cleanPath(program + QStringLiteral("/CEF")), o.CEFVersion, o.CEFFileList,
                             o.mapfolder + QStringLiteral("/Google"), o.GMVersion, o.GMFileList, o.fileservers};
    QPointer<Tmainform> self(this);
    // A procedure set in mapcheckproc takes the place of the data module's check.
    std::function<void(QObject*)> check = mapcheckproc;
    if (!check)
        check = [](QObject* thread) {
            if (datasystem)
                datasystem->checkmapversion(thread);
        };
    // Only created here; the info, the attributes and the ready event must all be in place before
    // Start.
    auto thread = std::make_shared<tsimpleexecthread>(check);
    thread->setInfo(info);
    thread->setAttributes(attrs);
    // The user's own check reports to the user instead of opening the maps;
    // it runs on the worker too, handing its messages to the window.
    if (!userview)
        thread->setRequestEvent([self](QObject*) {
            if (self)
                self->mapsareready(self);
        });
    std::shared_ptr<tsimpleexecthread> previous;
    {
        std::lock_guard g(fworkerlock);
        // The new thread takes the member's place under the lock and the earlier one, if there was
        // one, comes out in previous.
        previous = std::exchange(mapcheckthread, thread);
    }
    thread->Start();
    if (previous) {
        // A later profile's check waits for the earlier one's worker.
        std::lock_guard g(fworkerlock);
        // Kept in fworkers so the earlier check's thread object stays alive while it may still
        // run; startworker drops it after it has finished.
        fworkers.push_back(std::move(previous));
    }
}

// ---------------------------------------------------------------- notices

void Tmainform::processnotifymessage(const QString& text)
{
    // Notices answer no particular request, so a request number is cut from the body by splitreply
    // but not used here.
    try {
        const areplymessage r = splitreply(text);
        if (stopping)
            return;
        switch (r.id) {
        case crmsgdialog:
            showondatamodule(&Tdatasystem::threadeddisplaydialog, r.body);
            break;
        case crforcelogoff:
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Tested again on the window's thread, because closing down may begin between
                    // the notice and the queued call.
                    if (!stopping)
                        logofftimer->start();
                },
                Qt::QueuedConnection);
            break;
        case crmsreturndata:
            // The body is copied into the worker, since the split message ends with this method
            // while the download may still be running.
            startworker([this, body = r.body] { updatemapreportstructure(body); });
            break;
        case crexeccmd:
            startworker([this, body = r.body] { processEXECMDmessage(body); });
            break;
        case crgooglelock:
            if (GoogleBilling)
                GoogleBilling->fbillinglocked = txt2bool(r.body);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.processnotifymessage : "), e);
    }
}

// ---------------------------------------------------------------- time-out, loss, completion

void Tmainform::requesttimeoutproc(zqClientRequestObject*)
{
    try {
        // The wait is ended before the message is shown, so the busy window does not stay up
        // behind an error about a request that is over.
        endbusywindow();
        displayinfomsg(QStringLiteral("Request has Timed Out"), ttierror, false);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("requesttimeoutproc : "), e);
    }
}

void Tmainform::requestcommscancel(zqClientRequestObject*)
{
    try {
        // Losing the connection ends the wait in the same way as a time-out; only the text
        // differs.
        endbusywindow();
        displayinfomsg(QStringLiteral("Request cancelled due to loss of communications with Velmora Platform"),
                       ttierror, false);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.requestcommscancel : "), e);
    }
}

void Tmainform::requestscompleted(zqClientRequestObject*)
{
    try {
        fspinner = false;
        // Up to three looks, 100 ms apart, on the window's thread. A request
        // sent since waits for its own reply: its busy window stays.
        auto look = std::make_shared<std::function<void(int)>>();
        *look = [this, look](int n) {
            // Another request is under way, so neither its busy window nor the spinner label is
            // touched. The function holds a shared pointer to itself, and clearing it breaks that
            // circle.
            if (requestcomms && requestcomms->ResponseActive()) {
                *look = nullptr;
                return;
            }
            // n counts the waits already made: 0, 1 and 2 each lead to another 100 ms, and at 3,
            // about 300 ms after the first look, a window still open is terminated.
            if (busywindow && n < 3) {
                // With the window as context, Qt drops the pending look if the window is destroyed
                // first.
                QTimer::singleShot(100, this, [look, n] { (*look)(n + 1); });
                return;
            }
            if (busywindow) {
                vo::debuglog::message(QStringLiteral("Tmainform.requestscompleted Busy Window still Active"));
                busywindow->terminate();
            }
            if (mainspinner)
                mainspinner->setText(QString());
            *look = nullptr;
        };
        QMetaObject::invokeMethod(this, [look] { (*look)(0); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.requestscompleted : "), e);
    }
}

// Sends without waiting for an answer. A missing channel or a refused send goes unreported, so a
// caller cannot tell whether the message left.
void Tmainform::sendnotifymessage(std::uint32_t command, const QString& dataid, const QString& data)
{
    try {
        if (requestcomms)
            requestcomms->sendmessage(builddatarequest(command, dataid, data), false,
                                      std::uint32_t(requesttimeoutms), true, 0);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.sendnotifymessage : "), e);
    }
}

// ---------------------------------------------------------------- map report structure

void Tmainform::validatemapreportstructure(const QString& value)
{
    if (stopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("validatemapreportstructure"));
        bool ok = false;
        const qint64 date = value.trimmed().toLongLong(&ok);
        if (!ok)
            throw std::runtime_error(("'" + value + "' is not a valid integer value").toStdString());
        // Stored before the download is asked for, because updatemapreportstructure later stamps
        // the new file with this date.
        options().mapreportdate = std::int32_t(date);
        const QString file = mapreportfile();
        // The file's own modification date acts as its version: only an existing file whose date
        // converts to the profile's number is taken as current and saves the request.
        const bool current =
            QFileInfo::exists(file) && qint64(date2int(zqgetfiledate(file, ftmodify))) == date;
        if (current)
            return;
        vo::debuglog::message(QStringLiteral("validatemapreportstructure Send Request"));
        const QString msg = builddatarequest(ccreportrequest, QStringLiteral("DOWNLOADREPORTSTRUCTURE"),
                                             QStringLiteral("0_0") + QStringLiteral("25"));
        // The reply is not awaited; the file is fetched when a crmsreturndata notice starts
        // updatemapreportstructure.
        if (!requestcomms || !requestcomms->sendmessage(msg, false, std::uint32_t(requesttimeoutms), false, 0))
            vo::debuglog::error(QStringLiteral("validatemapreportstructure : unable to send request"));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.validatemapreportstructure : "), e);
    }
}

void Tmainform::updatemapreportstructure(const QString& body)
{
    if (stopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("updatemapreportstructure"));
        vo::debuglog::value(QStringLiteral("threadedprocessdownload"), forlog(body));
        // Server and source are taken by position, as the second and third elements, so their
        // order in the notice matters.
        const QString server = getxmltag(body, 2);
        const QString source = getxmltag(body, 3);
        QByteArray stream;
        // A failed fetch ends here, before the file on disk has been touched.
        if (!fcommsengine
            || !fcommsengine->retrievestreamfile(server, source, stream, QStringLiteral("DOWNLOAD"), 10000))
            return;
        // The old structure is replaced only by one that arrived whole.
        const QString file = mapreportfile();
        // The folder may not exist yet when the first structure arrives.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Written next to its target, so the later rename stays within one folder.
        const QString part = file + QStringLiteral(".part");
        QFile out(part);
        // A short write, for instance on a full disk, counts as a failure like a file that will
        // not open; the part file is removed and the old structure stays.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(stream) != stream.size()) {
            out.remove();
            throw std::runtime_error("cannot write the report structure");
        }
        out.close();
        // QFile::rename does not overwrite, so the old file has to go first.
        QFile::remove(file);
        if (!QFile::rename(part, file))
            throw std::runtime_error("cannot replace the report structure");
        // Without this stamp the file would carry the time of writing, and
        // validatemapreportstructure would ask for it again at the next profile.
        zqsetfiledate(file, int2date(std::uint32_t(options().mapreportdate)));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.updatemapreportstructure : "), e);
    }
}

// ---------------------------------------------------------------- device software

void Tmainform::mdvrupgradeversionClick(QObject* requester)
{
    try {
        aoptionsobj& o = options();
        // The folder last used is offered first, and the program's own folder when none is stored.
        QString folder = o.getfolder(QStringLiteral("OpenMDVRSoftwareFiles"));
        if (folder.isEmpty())
            folder = QCoreApplication::applicationDirPath();
        const QString file = QFileDialog::getOpenFileName(
            this, QString(), folder, QStringLiteral("Software File (*.gz);;Kernel File (*);;All Files (*)"));
        if (file.isEmpty())
            return;
        const QString chosen = QFileInfo(file).absolutePath();
        // Compared without regard to case, so the same folder spelled differently is not saved
        // again.
        if (chosen.compare(folder, Qt::CaseInsensitive) != 0)
            o.savefolder(QStringLiteral("OpenMDVRSoftwareFiles"), chosen);
        // A requester that is not a widget, or is null, leaves the main window as owner. Only the
        // file's name is passed on, without its folder.
        auto* owner = qobject_cast<QWidget*>(requester);
        if (commsfunctions)
            commsfunctions->sendmdvrsoftupdate(owner ? owner : this, QFileInfo(file).fileName());
    } catch (const std::exception& e) {
        logerror(QStringLiteral("tmainform.mdvrupgradeversionClick : "), e);
    }
}

// ---------------------------------------------------------------- procedures of later work

void Tmainform::TriggerGoogleBillingSend()
{
    // Without a billing object the call does nothing.
    if (GoogleBilling)
        GoogleBilling->sendbilling();
}
