/*
 * Runs the options object against a real ini file inside a temporary folder. Building an
 * aoptionsobj creates the file with defaults or reads the one that is there, so the tests change
 * the file through IniFile or save() and then build another object to see what comes back. Reading
 * also sets process-wide values, the universal password and the recorder site defaults, which the
 * fixture puts back. Saves handed to the writer's thread have to be waited for before the file
 * itself is examined.
 */
#include "data/options.h"

#include "data/faultlog.h"
#include "data/nvnetfunc.h"

#include "foundation/strfunc_text.h"
#include "foundation/universal.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

// GoogleTest builds a new fixture object for each test, so each starts with its own empty folder
// and no ini file.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before a test builds its first aoptionsobj, because ini() and the expected
        // folders are worked out from this root.
        vo::paths::setRoot(tmp.path());
        // Both values live outside the options object and are replaced when an ini file is read.
        // Without these copies, "site-pass" or "site.apn" would leak into later tests of the same
        // process.
        savedPwd = universalpwd();
        savedSite = recordersitedefaults();
    }
    void TearDown() override
    {
        setrecordersitedefaults(savedSite);
        setuniversalpwd(savedPwd);
        // Runs while tmp still exists, since members are destroyed only after TearDown, so the
        // root never points at a deleted folder.
        vo::paths::setRoot({});
    }
    QString ini() const { return vo::paths::configDir() + "/Vidadev Oruz.ini"; }
    // Reads the file past the ini classes, so a test sees the stored bytes. A file that cannot be
    // opened gives the same empty array as an empty one.
    QByteArray fileBytes() const
    {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir tmp;
    QString savedPwd;
    arecordersitedefaults savedSite;
};

TEST_F(Options, FirstStartWritesDefaultsOwnerOnlyAndSecondStartReadsThem)
{
    // The folder must be absent here, so that the constructor is shown to create both the folder
    // and the file.
    ASSERT_FALSE(QDir(vo::paths::configDir()).exists());
    aoptionsobj first("/nonexistent/program");
    EXPECT_TRUE(QFile::exists(ini()));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(ini()).constData(), &st), 0);
    // The mask drops the file type bits of st_mode. 0600 leaves reading and writing to the owner
    // alone, which matters because the universal password is stored in this file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(first.username, QString("[User Name]"));
    EXPECT_EQ(first.organisation, QString("[Organisation]"));
    EXPECT_EQ(first.portnos, QString("29300"));
    EXPECT_EQ(first.bindip, QString("default"));
    EXPECT_EQ(first.scratchfolder, vo::paths::dataDir());
    EXPECT_EQ(first.positionfolder, vo::paths::dataDir() + "/PositionData");
    EXPECT_DOUBLE_EQ(first.mapdefaultextents.left, 200.0);
    EXPECT_TRUE(first.mapsilent);
    EXPECT_EQ(first.versiondate, 0u);
    EXPECT_EQ(first.attributes, QString(40, QChar('0')));
    // Only the length is checked, as no fixed value is expected on a first start.
    EXPECT_EQ(first.universalcode.size(), 8);

    const vo::ini::IniFile file(ini());
    EXPECT_EQ(file.ReadString("Login", "User", ""), QString("[User Name]"));
    EXPECT_EQ(file.ReadString("Maps", "Silent", ""), QString("1"));
    EXPECT_EQ(file.ReadString("Installation", "UniversalPwd", ""), universalpwd());
    // The key stands in the file only while the option is on; a default start therefore leaves it
    // out.
    EXPECT_FALSE(file.ValueExists("Debug", "SkipUpgrades"));

    // Second start: values of the file are read back, the secrets included.
    vo::ini::IniFile edit(ini());
    // The edits must reach the file at once: the second object is built while this IniFile is
    // still alive, so nothing may wait for its destructor.
    edit.WriteString("Login", "User", "ann");
    // The working folders are derived from this one value: "/srv/vo" gives "/srv/vo/MapData" and
    // "/srv/vo/TempFiles" below.
    edit.WriteString("DataManagement", "DataFolder", "/srv/vo");
    edit.WriteString("Installation", "UniversalCode", "ABCDEFGH");
    edit.WriteString("Installation", "UniversalPwd", "site-pass");
    edit.WriteString("Installation", "MapServiceKey", "k39");
    edit.WriteString("Maps", "ExtentLeft", "-1.5");
    aoptionsobj second("/nonexistent/program");
    EXPECT_EQ(second.username, QString("ann"));
    EXPECT_EQ(second.movementfolder, QString("/srv/vo/MapData"));
    EXPECT_EQ(second.tmpfilesfolder, QString("/srv/vo/TempFiles"));
    EXPECT_EQ(second.universalcode, QString("ABCDEFGH"));
    EXPECT_EQ(second.VelmoraGoogleKey, QString("k39"));
    // The constructor has passed the file's password on to the process-wide value, not just to a
    // field of the object.
    EXPECT_EQ(universalpwd(), QString("site-pass"));
    EXPECT_DOUBLE_EQ(second.mapdefaultextents.left, -1.5);
    // A customer key marked valid goes before the installation's own key, so "cust" is returned
    // although "k39" was read.
    second.ValidCustomerGoogleKey = true;
    second.CustomerGoogleKey = "cust";
    EXPECT_EQ(second.mapservicekey(), QString("cust"));
}

TEST_F(Options, SaveWritesOneGroupAndUnknownIdsNothing)
{
    aoptionsobj o("/nonexistent/program");
    // These assignments change memory only; the file stays as it was until a save names the group
    // they belong to.
    o.username = "bob";
    o.hostname = "hub.example";
    o.save("bogus");
    const QByteArray before = fileBytes();
    // An id that matches no group must not fall through to saving everything, which is what a
    // blank id does further down.
    EXPECT_FALSE(before.contains("bob"));
    o.save("LOGIN");  // ids ignore case
    const QByteArray after = fileBytes();
    EXPECT_TRUE(after.contains("User=bob"));
    EXPECT_FALSE(after.contains("hub.example"));  // Connection was not asked for
    o.save("   ");  // empty after trimming: every group
    EXPECT_TRUE(fileBytes().contains("HostName=hub.example"));

    o.skipupgrades = true;
    o.save("debug");
    EXPECT_TRUE(fileBytes().contains("SkipUpgrades=1"));
    // Switching the option off has to remove the key, not write 0, so even the name must be gone
    // from the file.
    o.skipupgrades = false;
    o.save("debug");
    EXPECT_FALSE(fileBytes().contains("SkipUpgrades"));
}

TEST_F(Options, PortsAndLoginsSurviveSaving)
{
    aoptionsobj o("/nonexistent/program");
    // The separators, a semicolon and a tab, have to survive as they are. The tab is why the value
    // is checked in its packed form in the file and again after unpacking.
    o.portnos = "29300;29301\t80";
    o.logonlist = {"<P-1>ann</P-1><P-2>org</P-2><P-3>hub</P-3><P-4>29300;80</P-4><P-5>default</P-5>", "<P-1>bob</P-1>"};
    o.save("connection");
    o.save("logins");
    EXPECT_TRUE(fileBytes().contains("PortNo=" + ascipack(o.portnos).toLatin1()));
    aoptionsobj back("/nonexistent/program");
    EXPECT_EQ(back.portnos, QString("29300;29301\t80"));
    ASSERT_EQ(back.logonlist.size(), 2);
    // Entries come back with their ini key in front, so index 0 returns as "login-0=" followed by
    // the text that was saved.
    EXPECT_EQ(back.logonlist[0], "login-0=" + o.logonlist[0]);
    // Saving what was read keeps one key in front, not a growing chain.
    back.logonlist.removeAt(1);
    // The list now has one entry while the file still holds two. Saving must also drop the old
    // second key, or it would show up again in the next object.
    back.save("logins");
    aoptionsobj again("/nonexistent/program");
    EXPECT_EQ(again.logonlist, QStringList({"login-0=" + o.logonlist[0]}));

    // A PortNo the unpacker refuses keeps the default instead of an error text.
    vo::ini::IniFile(ini()).WriteString("Connection", "PortNo", QString(QChar(127)) + "Z");
    EXPECT_EQ(aoptionsobj("/nonexistent/program").portnos, QString("29300"));
}

TEST_F(Options, ParametersFoldersAlarmAndMonitor)
{
    aoptionsobj o("/nonexistent/program");
    // After the C++ escapes the value is two spaces, 640x480, two backslashes and a space. The
    // blanks and the trailing backslashes are gone when it is read back.
    o.saveparameter("VideoExportSize", "  640x480\\\\ ");
    EXPECT_EQ(o.getparameter("VideoExportSize"), QString("640x480"));
    EXPECT_EQ(o.getparameter("none"), QString());
    o.saveparameter("CoOrdType", "2");
    o.saveparameter("OSDvisible", "True");
    // read() turns the stored texts into typed fields: "2" becomes cfdegmin and "True" becomes
    // true.
    o.read();
    EXPECT_EQ(o.locationcoordinatedisplayformat, cfdegmin);
    EXPECT_TRUE(o.OSDvisible);

    QTemporaryDir folder;
    // The closing slash is not kept, so the folder compares equal to path().
    o.savefolder("OpenVideoFiles", folder.path() + "/");
    EXPECT_EQ(o.getfolder("OpenVideoFiles"), folder.path());
    // This folder was never created, and getfolder answers with an empty string for a folder that
    // does not exist.
    o.savefolder("Gen3VideoFiles", tmp.path() + "/gone");
    EXPECT_EQ(o.getfolder("Gen3VideoFiles"), QString());

    o.forcelalarmsound();
    EXPECT_TRUE(o.alarmsoundactive);
    // The user's choice to silence the alarm is saved first. The second forcing must then leave
    // both the file and the flag alone, so it takes effect only once.
    o.alarmsoundactive = false;
    o.save("alarms");
    const QByteArray before = fileBytes();
    o.forcelalarmsound();
    EXPECT_EQ(fileBytes(), before);
    EXPECT_FALSE(o.alarmsoundactive);

    vo::ini::IniFile(ini()).WriteInteger("Local", "MonitorNo", 3);
    // The count comes from a replaceable function, so no real screens are needed. Monitor 3 does
    // not fit with two monitors and becomes 0, but the file keeps 3, which is why the same setting
    // works again once four are reported.
    o.monitorcount = [] { return 2; };
    o.read();
    EXPECT_EQ(o.monitorno, 0);
    o.monitorcount = [] { return 4; };
    o.read();
    EXPECT_EQ(o.monitorno, 3);
}

TEST_F(Options, SiteValuesOfTheInstallationReachTheRecorderSetUps)
{
    {
        // First start: the keys are written with the built-in values, the
        // what's-new server empty (nothing is fetched).
        aoptionsobj first("/nonexistent/program");
        EXPECT_TRUE(first.whatsnewserver.isEmpty());
        const vo::ini::IniFile file(ini());
        // The key is present although its value is empty, so an installer finds it in the file
        // ready to be filled in.
        EXPECT_TRUE(file.ValueExists("Installation", "WhatsNewServer"));
        EXPECT_EQ(file.ReadString("Installation", "RecorderServerAddress", ""), arecordersitedefaults{}.serveraddress);
    }
    vo::ini::IniFile edit(ini());
    edit.WriteString("Installation", "RecorderAPN", "site.apn");
    edit.WriteString("Installation", "RecorderSMSNumber", "+27820000000");
    edit.WriteString("Installation", "RecorderVideoHubHost", "video.example");
    edit.WriteString("Installation", "RecorderServerHost", "server.example");
    edit.WriteString("Installation", "RecorderServerAddress", "10.20.30.40");
    edit.WriteString("Installation", "WhatsNewServer", "https://news.example/");
    aoptionsobj o("/nonexistent/program");
    EXPECT_EQ(o.whatsnewserver, QString("https://news.example/"));
    // The values are taken from the process-wide defaults, not from the object, because that is
    // where set-ups made later look for them.
    const arecordersitedefaults site = recordersitedefaults();
    EXPECT_EQ(site.apn, QString("site.apn"));
    EXPECT_EQ(site.smsnumber, QString("+27820000000"));
    EXPECT_EQ(site.videohubhost, QString("video.example"));
    EXPECT_EQ(site.serverhostname, QString("server.example"));
    EXPECT_EQ(site.serveraddress, QString("10.20.30.40"));
    // A default set-up made now points the recorder at the site's hub.
    EXPECT_EQ(defaultVelmoraMDVRParameters().servers.gsmhost, QString("video.example"));
    EXPECT_EQ(defaultVelmoraMDVRParameters().gsm.APN, QString("site.apn"));

    // An address that is not one keeps the built-in value instead of reaching the pages.
    edit.WriteString("Installation", "RecorderServerAddress", "10.20.30.400");
    aoptionsobj bad("/nonexistent/program");
    EXPECT_EQ(recordersitedefaults().serveraddress, arecordersitedefaults{}.serveraddress);
    EXPECT_EQ(recordersitedefaults().serverhostname, QString("server.example"));
}

// A save handed to the writer's thread: what the options read next, and what
// the file holds once the writer is done, in the order the saves were given.
TEST_F(Options, ASaveHandedOffIsSeenByTheNextReadAndSavesLandInTheirOrder)
{
    aoptionsobj o("/nonexistent/program");
    o.saveparameterlater("AssetListDockSize", "<width>265</width><height>713</height>", "test : ");
    // There is deliberately no wait here: the new value must be visible before the writer's thread
    // has finished.
    EXPECT_EQ(o.getparameter("AssetListDockSize"), QString("<width>265</width><height>713</height>"));

    // One save of a run: later hands it to the writer's thread, otherwise it is written directly.
    struct tstep {
        bool later;
        const char* value;
    };
    // Each case is a run of saves of one name; the last given is what stays.
    const std::vector<std::vector<tstep>> cases = {
        {{true, "1"}, {true, "2"}, {true, "3"}},
        {{true, "1"}, {false, "2"}},
        {{false, "1"}, {true, "2"}},
        {{true, "1"}, {false, "2"}, {true, "3"}, {false, "4"}},
    };
    for (const auto& steps : cases) {
        for (const tstep& s : steps) {
            if (s.later)
                o.saveparameterlater("VideoListDockSize", s.value, "test : ");
            else
                o.saveparameter("VideoListDockSize", s.value);
        }
        // The next check opens the file with its own IniFile, which knows nothing of pending
        // saves, so the queue has to be empty first.
        waitforsettingssaves();
        const QString last = QString::fromLatin1(steps.back().value);
        EXPECT_EQ(vo::ini::IniFile(ini()).ReadString("PARAMETERS", "VideoListDockSize", ""), last);
        EXPECT_EQ(o.getparameter("VideoListDockSize"), last);
    }
    // Other settings written meanwhile stay beside them.
    o.saveparameterlater("MAPINFOPANEL", "<Left>13</Left><Top>50</Top>", "test : ");
    // This direct save may meet the panel's save still waiting. Neither may write back an old copy
    // of the file that loses the other's value.
    o.savefolder("OpenVideoFiles", tmp.path());
    EXPECT_EQ(o.getparameter("MAPINFOPANEL"), QString("<Left>13</Left><Top>50</Top>"));
    EXPECT_EQ(o.getfolder("OpenVideoFiles"), tmp.path());
    EXPECT_EQ(o.getparameter("AssetListDockSize"), QString("<width>265</width><height>713</height>"));
}

TEST_F(Options, AHandedOffSaveThatCannotBeWrittenGoesToTheFaultLogUnderItsCallersName)
{
    aoptionsobj o("/nonexistent/program");
    QFile::remove(ini());
    // Opening a folder for writing fails for every user, root included, which removing write
    // permission would not ensure.
    ASSERT_TRUE(QDir().mkpath(ini())); // a folder where the file should be
    resetfaultlog();
    o.saveparameterlater("AssetListDockSize", "<width>1</width><height>2</height>", "Tdockingframe.frameresizeevent : ");
    // The order counts: the writer must first have tried and failed, and only then can flushing
    // bring its entry into the log file.
    waitforsettingssaves();
    flushfaultlog();
    QFile f(faultfilename(QDate::currentDate()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    EXPECT_TRUE(f.readAll().contains("Tdockingframe.frameresizeevent : "));
    // The folder was put where a file belongs, so it is taken away as a folder; QFile::remove
    // would not do it.
    ASSERT_TRUE(QDir(ini()).removeRecursively());
}
