// The main window's program update (manual, weekly and profile-driven checks,
// the judgement of the offered version, the update dialog), the map checks
// (the user's request and the service's client map command) and the what's-new
// and about windows.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/datasystem_maps.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/notifycontrol.h"
#include "data/options.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "gis/tatukgisfunc.h"
#include "platform/debuglog/debuglog.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"
#include "shell/aboutfrm.h"
#include "shell/mainfrm_globals.h"
#include "shell/updateappfrm.h"
#include "shell/updatechecker.h"
#include "shell/whatsnewfrm.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

void logfault(const char* where, const std::exception& e)
{
    logfaults(QString::fromLatin1(where) + messageof(e), &e);
}

// Starts the main window's check with the component's tag; false when one runs.
// The weekly check starts on the timer thread, the others on the main thread:
// one at a time sets up the checker, and never while it runs.
std::mutex gstartlock;
// The update address's reachability is tested on the checker's thread and read
// on the main thread.
std::mutex gsourcelock;

bool startcheck(Tmainform& form, int tag, bool clearforced)
{
    std::lock_guard g(gstartlock);
    if (!form.checkforupdate || form.checkforupdate->Busy())
        return false;
    form.updatecancelflag = false;
    if (clearforced)
        form.forceupdateflag = false;
    form.updatenewer = false;
    form.updateforced = false;
    form.checkforupdate->Tag = tag;
    form.checkforupdate->localversion = options().fullversion;
    return form.checkforupdate->DoThreadUpdate();
}

} // namespace

void Tmainform::buildupdatemenus()
{
    try {
        checkforupdate = std::make_unique<tupdatechecker>();
        checkforupdate->ChooseSource = [this] { return chooseupdatesource(true); };
        checkforupdate->OnStatus = [this](int code, const QString& text) { checkforupdateStatus(code, text); };
        checkforupdate->OnSuccess = [this] { checkforupdateSuccess(); };
        checkforupdate->OnThreadUpdateDone = [this] { checkforupdateThreadUpdateDone(); };
        checkforupdate->OnProgressCancel = [this] { return checkforupdateProgressCancel(); };

        connect(checkforupdatesitem, &QAction::triggered, this, [this] { CheckforUpdatesmenuClick(); });
        QAction* before = homemenu->actions().value(1);
        checkformapupdatesitem = new QAction(QStringLiteral("Check for Map Updates"), homemenu);
        whatsnewitem = new QAction(QStringLiteral("Whats New"), homemenu);
        aboutitem = new QAction(QStringLiteral("About"), homemenu);
        homemenu->insertActions(before, {checkforupdatesitem, checkformapupdatesitem, whatsnewitem, aboutitem});
        connect(checkformapupdatesitem, &QAction::triggered, this, [this] { CheckforMapUpdates1Click(isCtrlDown()); });
        connect(whatsnewitem, &QAction::triggered, this, [this] { WhatsNew1Click(); });
        connect(aboutitem, &QAction::triggered, this, [this] { About1Click(); });
        debugmenu->addAction(QStringLiteral("Update Chromium Files"), this, [this] { CEFUpdatemenuClick(); });
        debugmenu->addAction(QStringLiteral("Update Google Map Files"), this, [this] { UpdateGoogleMapFiles1Click(); });
        debugmenu->addAction(QStringLiteral("Delete Chromium Files"), this, [this] { DeleteChromiumFilesmenuClick(); });
    } catch (const std::exception& e) {
        logfault("Tmainform.buildupdatemenus : ", e);
    }
}

// ---------------------------------------------------------------- the source

QString Tmainform::updateinfourl() const
{
    const vo::ini::IniFile ini(options().settingsfile());
    return ini.ReadString(QStringLiteral("Installation"), QStringLiteral("UpdateInfoURL"), QString()).trimmed();
}

QString Tmainform::chooseupdatesource(bool test)
{
    aoptionsobj& o = options();
    const QString url = updateinfourl();
    const auto available = [&o] {
        std::lock_guard g(gsourcelock);
        return o.port80available;
    };
    if (test && available()) {
        bool reachable = false;
        if (!url.isEmpty())
            reachable = checkurlproc ? checkurlproc(url) : (fcommsengine && fcommsengine->CheckUrl(url));
        // Once the address fails it is not tried again while the program runs.
        std::lock_guard g(gsourcelock);
        o.port80available = o.port80available && reachable;
    }
    return available() ? url : QString();
}

// ---------------------------------------------------------------- the checks

void Tmainform::dailychecks()
{
    if (stopping)
        return;
    try {
        const double now = updateclock ? updateclock() : double(Now());
        if (now - updatechecktime() <= 7.0)
            return;
        setupdatechecktime(now);
        if (options().skipupgrades)
            return;
        ++updatecheckcount;
        startcheck(*this, 3, true);
    } catch (const std::exception& e) {
        logfault("Tmainform.dailychecks : ", e);
    }
}

void Tmainform::CheckforUpdatesmenuClick()
{
    try {
        if (checkforupdatesitem->data().toInt() >= 1)
            return;
        checkforupdatesitem->setData(1);
        ++updatecheckcount;
        if (!startcheck(*this, 1, true))
            checkforupdatesitem->setData(0);
    } catch (const std::exception& e) {
        logfault("Tmainform.CheckforUpdatesmenuClick : ", e);
    }
}

void Tmainform::startupdatecheck(bool forced)
{
    try {
        ++updatecheckcount;
        vo::debuglog::value(QStringLiteral("Tmainform.startupdatecheck"), bool2txt(forced));
        startcheck(*this, 0, false);
    } catch (const std::exception& e) {
        logfault("Tmainform.startupdatecheck : ", e);
    }
}

void Tmainform::checkforupdateStatus(int code, const QString& text)
{
    try {
        vo::debuglog::message(QStringLiteral("Update Status [") + QString::number(code) + QStringLiteral("] ") + text);
        const int tag = checkforupdate ? checkforupdate->Tag.load() : 0;
        switch (code) {
        case usinformation: {
            const QString offered = offeredversionof(text);
            if (offered.isEmpty())
                break;
            bool forced = false;
            const bool newer = isnewversion(options().fullversion, offered, forced, false);
            updatenewer = newer;
            updateforced = newer && forced;
            break;
        }
        case usaccesserror:
        case usnotfound:
        case usundefined:
            if (tag == 1)
                displaynoupdate();
            break;
        case usnonewversion:
            if (updatenewer)
                updateapplication(bool2txt(updateforced));
            else if (tag == 1)
                displaynoupdate();
            break;
        case usnewversion:
            checkforupdate->Cancel();
            if (tag == 3) {
                if (datasystem && datasystem->NotifyControl)
                    datasystem->NotifyControl->addinfomsg(QStringLiteral("Software Update"),
                                                          QStringLiteral("A new version is available"), nctinfo,
                                                          std::uint32_t(refno_infosoftwareupdate));
            } else {
                updateapplication(bool2txt(updateforced));
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        logfault("Tmainform.checkforupdateStatus : ", e);
    }
}

void Tmainform::checkforupdateSuccess()
{
    vo::debuglog::message(QStringLiteral("Update Success"));
    checkforupdateThreadUpdateDone();
}

void Tmainform::checkforupdateThreadUpdateDone()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (checkforupdatesitem)
                checkforupdatesitem->setData(0);
        },
        Qt::QueuedConnection);
}

bool Tmainform::checkforupdateProgressCancel()
{
    return updatecancelflag.load() || stopping.load();
}

void Tmainform::updateapplication(const QString& forcedtext)
{
    QMetaObject::invokeMethod(
        this,
        [this, forcedtext] {
            if (stopping || updatedialog)
                return;
            try {
                aupdateappsettings s;
                s.forced = forceupdateflag || txt2bool(forcedtext);
                s.url = chooseupdatesource(false);
                s.localversion = options().fullversion;
                s.programfile =
                    updateprogramfile.isEmpty() ? QCoreApplication::applicationFilePath() : updateprogramfile;
                const QString data = datafolder().isEmpty() ? vo::paths::dataDir() : datafolder();
                s.backupfolder = data + QStringLiteral("/AppBackup");
                s.stagingfolder = vo::paths::cacheDir() + QStringLiteral("/Update");
                auto* dialog = new Tupdateappform(this, s);
                QPointer<Tmainform> self(this);
                dialog->onmainappclose = [self] {
                    if (self && self->forcedclosetimer && !self->stopping)
                        self->forcedclosetimer->start();
                };
                connect(dialog, &QObject::destroyed, this, [this] { forceupdateflag = false; });
                updatedialog = dialog;
                dialog->setWindowModality(Qt::ApplicationModal);
                dialog->show();
            } catch (const std::exception& e) {
                logfault("Tmainform.updateapplication : ", e);
            }
        },
        Qt::QueuedConnection);
}

void Tmainform::displaynoupdate()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (stopping)
                return;
            if (datasystem)
                datasystem->DisplayInfoMessage(nullptr, QStringLiteral("Latest version is installed"));
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- map checks

void Tmainform::CheckforMapUpdates1Click(bool ctrl)
{
    try {
        QString pac = addxmltag(QString(), QStringLiteral("APP"), fcommsengine ? fcommsengine->AppID() : QString());
        pac = addxmltag(pac, QStringLiteral("VER"), buildfullversion());
        pac = addxmltag(pac, QStringLiteral("FUNC"), QStringLiteral("MAPS"));
        const QString msg = builddatarequest(ccfuncrequest, QStringLiteral("USERPROFILEDATA"),
                                             QStringLiteral("*PACKED*") + packagemsg(pac));
        mapupdateuserview = true;
        mapupdateforcevalidate = ctrl;
        if (requestcomms && requestcomms->sendmessage(msg, true, std::uint32_t(requesttimeoutms), false, 0)) {
            setspinner(true);
            return;
        }
        mapupdateuserview = false;
        showmsgwindow(this, ncterror, QStringLiteral("Unable to send Update request"), {});
    } catch (const std::exception& e) {
        logfault("Tmainform.CheckforMapUpdates1Click : ", e);
    }
}

void Tmainform::processEXECMDmessage(const QString& text)
{
    if (stopping)
        return;
    try {
        vo::debuglog::value(QStringLiteral("processEXECMDmessage Data"), text);
        const QString command = getxmltag(text, QStringLiteral("EXECMD")).trimmed();
        const QString data = getxmltag(text, QStringLiteral("CMDDATA"));
        if (command.compare(QLatin1String("CLIENTMAPUPDATE"), Qt::CaseInsensitive) != 0)
            return;
        options().fileservers = getxmltag(data, QStringLiteral("servers"));
        const QString maptime = getxmltag(data, QStringLiteral("maptime")).trimmed();
        if (!isnumeric(maptime))
            return;
        bool ok = false;
        const qint64 value = maptime.toLongLong(&ok);
        if (!ok) {
            logfaults(QStringLiteral("Tmainform.processEXECMDmessage : '") + maptime +
                      QStringLiteral("' is not a valid integer value"));
            return;
        }
        // Of a larger number only the low 32 bits are the packed date-time.
        const auto packed = std::uint32_t(quint64(value) & 0xFFFFFFFFu);
        const bool held = updateclientmapsetproc ? updateclientmapsetproc(packed)
                                                 : (mapengine && mapengine->updateclientmapset(packed));
        if (!held || stopping)
            return;
        if (upgradeclientmapsproc)
            upgradeclientmapsproc();
        else if (datasystem)
            datasystem->upgradeclientmaps();
        if (datasystem && datasystem->NotifyControl)
            datasystem->NotifyControl->addinfomsg(QStringLiteral("Local Client Maps"),
                                                  QStringLiteral("Maps have been updated"), nctinfo,
                                                  std::uint32_t(refno_infoclientmapupdate));
    } catch (const std::exception& e) {
        logfault("Tmainform.processEXECMDmessage : ", e);
    }
}

// ---------------------------------------------------------------- what's new and about

void Tmainform::WhatsNew1Click()
{
    try {
        const QString id = options().whatsnewdate.trimmed();
        if (!ishexadecimal(id))
            return;
        const QString file = whatsnewfolder() + QStringLiteral("/whatsnew") + id + QStringLiteral(".gif");
        if (!QFileInfo::exists(file))
            return;
        auto* form = new TWhatsNewForm(this);
        form->setaboutfile(file);
        form->setversionlabel(id);
        form->setWindowModality(Qt::ApplicationModal);
        form->show();
        ++whatsnewshown;
    } catch (const std::exception& e) {
        logfault("Tmainform.WhatsNew1Click : ", e);
    }
}

void Tmainform::triggerwhatsnewdisplay()
{
    try {
        QElapsedTimer elapsed;
        elapsed.start();
        const std::function<qint64()> clock =
            whatsnewclock ? whatsnewclock : std::function<qint64()>([elapsed] { return elapsed.elapsed(); });
        const qint64 start = clock();
        while (!stopping && whatsnewflag.load() != 0 && clock() - start < whatsnewwaitms)
            std::this_thread::sleep_for(std::chrono::milliseconds(whatsnewpollms));
        if (stopping || whatsnewflag.load() != 0)
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!stopping)
                    WhatsNew1Click();
            },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
        logfault("Tmainform.triggerwhatsnewdisplay : ", e);
    }
}

void Tmainform::About1Click()
{
    try {
        auto* form = new Taboutform(this, fcommsengine ? fcommsengine->MachineID() : QString());
        form->setWindowModality(Qt::ApplicationModal);
        form->show();
    } catch (const std::exception& e) {
        logfault("Tmainform.About1Click : ", e);
    }
}
