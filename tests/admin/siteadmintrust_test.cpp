// The demonstration hub over its sockets: its log-on users are known by their
// user ids, so that users of other levels who carry their names change nothing
// of their log-ons, and the rights the store keeps for them govern their
// log-ons, before and after a restart.

#include "admin/siteadminfunc.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "demohub/demohub.h"
#include "demohub/siteadminservice.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

struct atrustfield
{
    const char* name;
    QString value, old;
};

QString trustsdata(const std::vector<atrustfield>& fields)
{
    QString t;
    for (size_t i = 0; i < fields.size(); ++i) {
        const QString name = QStringLiteral("FI_") + QString::number(i + 1);
        t = addxmltag(t, name, buildxmlstr({QLatin1String(fields[i].name), fields[i].value, fields[i].old}, name));
    }
    return t;
}

QString trustrecord(std::uint32_t command, const QString& dataid, const QString& idflds, const QString& sdata)
{
    QString m = addxmltag(packmsgid(command), QStringLiteral("DATAID"), dataid);
    m = addxmltag(m, QStringLiteral("IDFLDS"), idflds);
    m = addxmltag(m, QStringLiteral("FUPD"), QStringLiteral("False"));
    return addxmltag(m, QStringLiteral("SDATA"), sdata);
}

// The user dialog's fields as the client packs them.
QString userfields(const QString& name, const QString& password, const QString& level, const QString& functions)
{
    return packedfield(trustsdata({{"username", name, ""},
                                   {"password", password, ""},
                                   {"usertype", "0", ""},
                                   {"functionlevel", level, ""},
                                   {"adminaccess", functions, ""},
                                   {"machinelock", "0", ""},
                                   {"smsnumber", "", ""},
                                   {"emailaddress", "", ""}}));
}

const QString kallfunctions = loadfunctionstring(false);

// A real engine logged on to the hub with a request object of its own.
struct alogon
{
    std::unique_ptr<TClientCommsEngine> engine;
    zqClientRequestObject* obj = nullptr;
    std::mutex lock;
    QStringList texts;

    // True when the hub took the log-on.
    bool logon(quint16 port, const QString& user, const QString& password)
    {
        engine = startdemologon(port, user, password);
        if (!engine)
            return false;
        const bool ok = QTest::qWaitFor([&] {
            return engine->CommsActive() || engine->LogonStatus() == cclosdenied;
        }, 10000);
        if (!ok || !engine->CommsActive())
            return false;
        obj = engine->addRequestObject(
            QStringLiteral("TRUST"),
            [this](const QString& t) {
                std::lock_guard g(lock);
                texts << t;
            },
            {}, {});
        return obj != nullptr;
    }
    // The request's closing answer: the confirmation (04), an error (00) or the
    // tables' reply (02).
    QString ask(const QString& mdata)
    {
        {
            std::lock_guard g(lock);
            texts.clear();
        }
        if (!obj || !obj->sendmessage(mdata, true, 60000, true, 0))
            return QString();
        QString found;
        // No answer in time leaves the text empty, which every caller checks.
        (void)QTest::qWaitFor([&] {
            std::lock_guard g(lock);
            for (const QString& t : std::as_const(texts))
                if (t.startsWith(QLatin1String("04")) || t.startsWith(QLatin1String("00")) ||
                    t.startsWith(QLatin1String("02")))
                    found = t;
            return !found.isEmpty();
        }, 10000);
        return found;
    }
    ~alogon()
    {
        if (engine && obj)
            engine->removeRequestObject(QStringLiteral("TRUST"));
    }
};

class SiteAdminTrust : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    tdemosettings settings;
    std::unique_ptr<tdemohub> hub;

    void SetUp() override
    {
        // The hub's settings file, read at every start as the run command has
        // it: a changed log-on password is written back to it.
        const QString ini = dir.filePath(QStringLiteral("demohub.ini"));
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Users]\ndemo=demo\nsupervisor=demo\norgadmin=demo\n");
        }
        settings.settingsfile = ini;
        settings.vehicles = 2;
        settings.siteadminstore = dir.filePath(QStringLiteral("siteadmin.db"));
        restart();
    }
    void restart()
    {
        hub.reset();
        ASSERT_TRUE(settings.load(settings.settingsfile, nullptr));
        hub = std::make_unique<tdemohub>(settings);
        QString error;
        ASSERT_TRUE(hub->start(&error)) << error.toStdString();
    }
    // The stored attribute of a user, decoded; false when it does not read.
    bool stored(std::uint32_t userid, auseratt& att)
    {
        vo::db::Database db;
        db.setFileName(settings.siteadminstore);
        db.open();
        vo::db::Query q(&db);
        q.setSQL(QStringLiteral("SELECT useratt FROM SA_user WHERE userid=?"));
        q.setParam(1, qint64(userid));
        q.open();
        return q.recordCount() == 1 && decodeuseratt(q.cell(1, 0).toString(), att);
    }
    std::uint32_t idof(const QString& name, std::uint32_t levelid)
    {
        vo::db::Database db;
        db.setFileName(settings.siteadminstore);
        db.open();
        vo::db::Query q(&db);
        q.setSQL(QStringLiteral("SELECT userid FROM SA_user WHERE username=? AND levelid=?"));
        q.setParam(1, name);
        q.setParam(2, qint64(levelid));
        q.open();
        return q.recordCount() == 1 ? std::uint32_t(q.cell(1, 0).toLongLong()) : 0;
    }
    // The log-on attribute text the hub gives the user with the password; empty when refused.
    QString logonattributes(const QString& user, const QString& password)
    {
        alogon l;
        return l.logon(hub->port(), user, password) ? l.engine->UserAttrib() : QString();
    }
};

// A user of another level named like each log-on user: added, edited and
// given a new password by whoever may, and the log-on's password, rights and
// stored record stay as they were, also after a restart.
TEST_F(SiteAdminTrust, AUserOfAnotherLevelNamedLikeALogOnUserLeavesThatLogOnAlone)
{
    struct alogonuser
    {
        const char* name;
        std::uint32_t userid;
        QString attributes; // as the hub gave them before
        auseratt att;       // as stored before
    };
    std::vector<alogonuser> logons = {{"supervisor", 2002, {}, {}}, {"demo", 2001, {}, {}}, {"orgadmin", 2003, {}, {}}};
    for (alogonuser& u : logons) {
        u.attributes = logonattributes(QLatin1String(u.name), QStringLiteral("demo"));
        ASSERT_FALSE(u.attributes.isEmpty()) << u.name;
        ASSERT_TRUE(stored(u.userid, u.att)) << u.name;
        ASSERT_EQ(u.att.password, QStringLiteral("demo"));
    }

    auto supervisor = std::make_unique<alogon>(), orgadmin = std::make_unique<alogon>();
    ASSERT_TRUE(supervisor->logon(hub->port(), QStringLiteral("supervisor"), QStringLiteral("demo")));
    ASSERT_TRUE(orgadmin->logon(hub->port(), QStringLiteral("orgadmin"), QStringLiteral("demo")));
    // Who adds each namesake, where: Demo Fleet's administrator a Demo Fleet
    // "supervisor" (a system user); the system supervisor a Harbour Logistics
    // "demo" and an agent-level "orgadmin" of Velmora Agents (Demo Fleet's users).
    struct anamesake
    {
        alogon* asker;
        const char* name;
        std::uint32_t agent, org, levelid;
        const char* level; // the edit level: 1 agent, 2 organisation
    };
    const anamesake namesakes[] = {{orgadmin.get(), "supervisor", 2, 1001, 1001, "2"},
                                   {supervisor.get(), "demo", 2, 1002, 1002, "2"},
                                   {supervisor.get(), "orgadmin", 2, 0, 2, "1"}};
    for (const anamesake& n : namesakes) {
        const QString name = QLatin1String(n.name);
        EXPECT_TRUE(n.asker->ask(trustrecord(ccadddata, QStringLiteral("USER"),
                                             packedids({hexid(n.agent), hexid(n.org), QLatin1String(n.level)}),
                                             userfields(name, QStringLiteral("taken123"), QStringLiteral("Operator"), "[]")))
                        .startsWith(QLatin1String("04")))
            << n.name;
        const std::uint32_t id = idof(name, n.levelid);
        ASSERT_NE(id, 0u) << n.name;
        // Edited to full rights and another password, then its password changed.
        EXPECT_TRUE(n.asker->ask(trustrecord(cceditdata, QStringLiteral("USER"),
                                             packedids({hexid(n.agent), hexid(n.org), hexid(id), QLatin1String(n.level)}),
                                             userfields(name, QStringLiteral("taken456"), QStringLiteral("Administrator"),
                                                        kallfunctions)))
                        .startsWith(QLatin1String("04")))
            << n.name;
        EXPECT_TRUE(n.asker->ask(trustrecord(cceditdata, QStringLiteral("PASSWORDCHANGE"),
                                             packedids({hexid(n.agent), hexid(n.org), hexid(id)}),
                                             packedfield(trustsdata({{"oldpassword", "taken456", ""},
                                                                     {"newpassword", "taken789", ""},
                                                                     {"confirmpassword", "taken789", ""}}))))
                        .startsWith(QLatin1String("04")))
            << n.name;
    }
    const auto unchanged = [&](const char* when) {
        for (const alogonuser& u : logons) {
            for (const char* taken : {"taken123", "taken456", "taken789"})
                EXPECT_TRUE(logonattributes(QLatin1String(u.name), QLatin1String(taken)).isEmpty()) << u.name << " " << when;
            EXPECT_EQ(logonattributes(QLatin1String(u.name), QStringLiteral("demo")), u.attributes) << u.name << " " << when;
            auseratt now;
            ASSERT_TRUE(stored(u.userid, now)) << u.name;
            EXPECT_EQ(now.password, QStringLiteral("demo")) << u.name << " " << when;
            EXPECT_EQ(now.functionlevel, u.att.functionlevel) << u.name << " " << when;
            EXPECT_EQ(now.userfunctions, u.att.userfunctions) << u.name << " " << when;
        }
        // Each namesake keeps its own password.
        for (const anamesake& n : namesakes) {
            auseratt att;
            ASSERT_TRUE(stored(idof(QLatin1String(n.name), n.levelid), att)) << n.name;
            EXPECT_EQ(att.password, QStringLiteral("taken789")) << n.name << " " << when;
        }
    };
    unchanged("before the restart");
    supervisor.reset();
    orgadmin.reset();
    restart();
    unchanged("after the restart");
}

// The system supervisor makes Demo Fleet's administrator an Operator: its
// next log-on carries those rights and administers nothing, and so it stays
// after the hub restarts.
TEST_F(SiteAdminTrust, RightsSetForALogOnUserHoldAfterARestartAndGovernItsLogOn)
{
    const QString siteadmin = addxmltag(packmsgid(ccgetdbtable), QStringLiteral("DATAID"), QStringLiteral("SITEADMIN"));
    {
        alogon orgadmin;
        ASSERT_TRUE(orgadmin.logon(hub->port(), QStringLiteral("orgadmin"), QStringLiteral("demo")));
        EXPECT_TRUE(hextobit(orgadmin.engine->UserAttrib()).startsWith(QLatin1String("0111")));
        EXPECT_TRUE(orgadmin.ask(siteadmin).startsWith(QLatin1String("02")));
    }
    {
        alogon supervisor;
        ASSERT_TRUE(supervisor.logon(hub->port(), QStringLiteral("supervisor"), QStringLiteral("demo")));
        EXPECT_TRUE(supervisor
                        .ask(trustrecord(cceditdata, QStringLiteral("USER"),
                                         packedids({hexid(2), hexid(1001), hexid(2003), QStringLiteral("2")}),
                                         userfields(QStringLiteral("orgadmin"), QStringLiteral("orgpass1"),
                                                    QStringLiteral("Operator"), QStringLiteral("[Asset Management]"))))
                        .startsWith(QLatin1String("04")));
    }
    for (const char* when : {"before the restart", "after the restart"}) {
        if (QLatin1String(when) == QLatin1String("after the restart"))
            restart();
        auseratt att;
        ASSERT_TRUE(stored(2003, att)) << when;
        EXPECT_EQ(att.functionlevel, floperator) << when;
        EXPECT_EQ(att.userfunctions, 1u << ufassetmanage) << when;
        EXPECT_EQ(att.password, QStringLiteral("orgpass1")) << when;
        alogon orgadmin;
        ASSERT_TRUE(orgadmin.logon(hub->port(), QStringLiteral("orgadmin"), QStringLiteral("orgpass1"))) << when;
        // Organisation level, Operator, asset management only.
        const QString bits = hextobit(orgadmin.engine->UserAttrib());
        EXPECT_TRUE(bits.startsWith(QLatin1String("0101") + QLatin1String("01") + QString(13, QLatin1Char('0'))))
            << bits.toStdString() << " " << when;
        const QString refused = orgadmin.ask(siteadmin);
        EXPECT_TRUE(refused.startsWith(QLatin1String("00"))) << refused.toStdString() << " " << when;
        EXPECT_TRUE(refused.contains(QLatin1String("Site administration needs agent rights"))) << when;
    }
    // The other log-on users are as they were.
    EXPECT_TRUE(hextobit(logonattributes(QStringLiteral("supervisor"), QStringLiteral("demo"))).startsWith(QLatin1String("1111")));
    EXPECT_TRUE(hextobit(logonattributes(QStringLiteral("demo"), QStringLiteral("demo"))).startsWith(QLatin1String("0101")));
}

} // namespace
