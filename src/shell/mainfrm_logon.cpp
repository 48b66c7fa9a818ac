// The log-on set-up of the main window: the data module and its managers, the
// user's levels and rights from the attribute text, the first active selection
// and the user-profile request.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/datasystem_maps.h"
#include "data/globals.h"
#include "data/notifycontrol.h"
#include "data/notifymanager.h"
#include "data/options.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"
#include "platform/ini/inifile.h"
#include "shell/appfrm.h"
#include "shell/mainfrm_globals.h"

#include <QApplication>
#include <QToolButton>

// Turns the hexadecimal attribute text into bits and reads them from the left: two for the user
// level, two for the function level, then one for each user function. With the bits 1011 the level
// pair 10 gives ulagent and the function pair 11 gives fladministrator. Text that is too short
// lowers the result instead of failing, because missing bits count as not granted.
alogonrights derivelogonrights(const QString& hexattributes)
{
    alogonrights r;
    r.attributes = hextobit(hexattributes.trimmed());
    const auto pair = [&r](int at) { return r.attributes.mid(at, 2); };
    const QString level = pair(0);
    const QString function = pair(2);
    const auto pick = [](const QString& bits, std::uint8_t eleven, std::uint8_t ten, std::uint8_t one,
                         std::uint8_t other) {
        if (bits == QLatin1String("11"))
            return eleven;
        if (bits == QLatin1String("10"))
            return ten;
        if (bits == QLatin1String("01"))
            return one;
        // The pair 00 lands here, and so does a pair cut short by missing bits, so an empty bit
        // string ends as uluser and flcustomer.
        return other;
    };
    r.userlevel = pick(level, ulsystem, ulagent, ulorg, uluser);
    r.functionlevel = pick(function, fladministrator, flsupervisor, floperator, flcustomer);
    const bool high = (r.userlevel == ulsystem || r.userlevel == ulagent)
        && (r.functionlevel == fladministrator || r.functionlevel == flsupervisor);
    // User function i is read from character 4 + i and becomes bit i of the mask. The mask is 16
    // bits wide, so ufshowwarnings has to stay below 16 when functions are added.
    for (int i = 0; i <= ufshowwarnings; ++i) {
        bool granted = r.attributes.size() > 4 + i && r.attributes.at(4 + i) == QLatin1Char('1');
        // High users are granted the functions without having the bits set, apart from these
        // three, which still depend on the attribute text.
        if (high && i != ufalarms && i != ufblocklivevideo && i != ufblockreplayvideo)
            granted = true;
        // With the bits 0111 and nothing after them, the user is an administrator at ulorg and the
        // mask holds just the ufadmin bit.
        if (i == ufadmin && r.userlevel == ulorg && r.functionlevel == fladministrator)
            granted = true;
        if (granted)
            r.userfunctions |= std::uint16_t(1u << i);
    }
    return r;
}

// A technician counts here too, provided that the user level is system or agent; an administrator
// at ulorg does not.
bool setupmenuvisible(std::uint8_t userlevel, std::uint8_t functionlevel)
{
    return (userlevel == ulsystem || userlevel == ulagent)
        && (functionlevel == fladministrator || functionlevel == flsupervisor || functionlevel == fltechnician);
}

bool debugmenuvisible(std::uint8_t userlevel, std::uint8_t functionlevel)
{
    return userlevel == ulsystem && functionlevel == fladministrator;
}

// An administrator at system or agent level passes without ufadmin. A supervisor at those levels
// and an administrator at ulorg need that bit in the mask.
bool googleapikeyvisible(std::uint8_t userlevel, std::uint8_t functionlevel, std::uint16_t userfunctions)
{
    const bool admin = userfunctions & (1u << ufadmin);
    const bool high = userlevel == ulsystem || userlevel == ulagent;
    if (high && functionlevel == fladministrator)
        return true;
    if (high && functionlevel == flsupervisor && admin)
        return true;
    return userlevel == ulorg && functionlevel == fladministrator && admin;
}

// The steps build on each other: the data module gets the engine and the services before its
// database opens, the hooks go onto managers the data module holds, and the first selection
// depends on the levels worked out before it. An exception ends the sequence where it happens and
// is logged, so the later steps, the profile request among them, are then skipped.
void Tmainform::setupsystem()
{
    try {
        aoptionsobj& o = options();
        // 1. The profile, the data module and the system database (the engine first).
        userprofile = new auserprofileobject();
        datasystem = new Tdatasystem(this);
        datasystem->fcommsengine = fcommsengine;
        datasystem->fthreadcontroller = BusyThreadCounter;
        {
            amapcheckservices sv = mapcheckservices();
            sv.opts = &o;
            sv.engine = fcommsengine;
            // This is a callable and not a stored flag, so whoever calls it sees the shutdown
            // state of that moment.
            sv.terminating = [] { return appterminating.load() || QCoreApplication::closingDown(); };
            sv.whatsnewserver = o.whatsnewserver;
            setmapcheckservices(sv);
        }
        datasystem->opensystemdatabase();

        // 2. The managers' hooks.
        if (datasystem->VideoDownloadManager) {
            anotificationmanager* m = datasystem->VideoDownloadManager.get();
            m->setOnUpdate([this](QObject* s) { videodownloadsupdate(s); });
            m->setSystemmessageSet(notifymsgids({snmidstoredvideoupdate, snmidstoredvideorefresh}));
            m->setSystemMessageProc([this](asystemnotifymsgid id, const QString& t) { videosystemmessages(id, t); });
        }
        if (datasystem->AlarmManager)
            datasystem->AlarmManager->setOnUpdate([this](QObject* s) { alarmsupdate(s); });
        if (datasystem->NotifyControl) {
            datasystem->NotifyControl->setOnNotifyTrigger([this](QObject* s) { notificationtrigger(s); });
            datasystem->NotifyControl->addresultprocesslist(rftassetmovement,
                                                            [this](QObject* s) { loadassetmovements(s); });
            datasystem->NotifyControl->addresultprocesslist(rftreport, [this](QObject* s) { viewreceivedreports(s); });
        }

        // 3. to 5. Levels and rights.
        o.opensiteadmin = false;
        // Without an engine an empty text is passed on, which derives the lowest levels and no
        // user functions.
        const alogonrights rights = derivelogonrights(fcommsengine ? fcommsengine->UserAttrib() : QString());
        o.attributes = rights.attributes;
        o.userlevel = rights.userlevel;
        o.functionlevel = rights.functionlevel;
        o.userfunctions = rights.userfunctions;

        // The two small menu buttons follow the level for every operator.
        settopbarbuttonvisible(setupmenubtn, setupmenuvisible(o.userlevel, o.functionlevel));
        settopbarbuttonvisible(debugmenubtn, debugmenuvisible(o.userlevel, o.functionlevel));
        // 6. The first active selection.
        switch (o.userlevel) {
        case ulsystem:
        case ulagent:
            // An agent starts on its own agent id and a system user on 0. Organisation and user
            // are zeroed for both, so nothing below the agent is selected yet.
            activeagentid = o.userlevel == ulagent && fcommsengine ? fcommsengine->AgentID() : 0;
            activeorgid = activeuserid = 0;
            activeagentname.clear();
            activeorgname.clear();
            activeusername.clear();
            activemapids.clear();
            activeusertype = utsite;
            setassetavailable(QStringLiteral("11111"));
            // 7.
            o.opensiteadmin = true;
            break;
        case ulorg:
        case uluser:
            // Without an engine the ids and the user type keep the values they had, while the
            // names and the monitored record below are still set.
            if (fcommsengine) {
                activeagentid = fcommsengine->AgentID();
                activeorgid = fcommsengine->OrgID();
                activeuserid = fcommsengine->UserID();
                activeusertype = fcommsengine->UserType();
            }
            activemapids = defaultmapids();
            activeagentname.clear();
            activeorgname = o.organisation;
            activeusername = o.username;
            setassetavailable(QStringLiteral("00000"));
            // The monitored record is the user's own and copies the active ids, so these lines
            // must stay below the block that fills the ids from the engine.
            monitorrecordtype = aotuser;
            monitorrecordid = activeuserid;
            monitororgid = activeorgid;
            monitorgroupid = 0;
            monitorcaption = o.organisation;
            monitorimageid = 0;
            monitoruserpanel = false;
            break;
        default:
            break;
        }

        // 8. The user-profile request.
        if (requestcomms) {
            QString pac = addxmltag(QString(), QStringLiteral("APP"), fcommsengine->AppID());
            pac = addxmltag(pac, QStringLiteral("VER"), buildfullversion());
            const QString msg = builddatarequest(ccfuncrequest, QStringLiteral("USERPROFILEDATA"),
                                                 QStringLiteral("*PACKED*") + packagemsg(pac));
            // The spinner is started just when sendmessage reports success, so a request that was
            // not taken does not leave it running.
            if (requestcomms->sendmessage(msg, true, std::uint32_t(requesttimeoutms), false, 0))
                setspinner(true);
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.setupsystem : "), e);
    }
}
