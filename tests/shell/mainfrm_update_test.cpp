/*
 * Runs the program update and the client map update from the operator's click, the timer tick or
 * the hub's command through to dialogs, stored files and notices, with fake servers at the other
 * end. The fixture logs a main window on to a fake hub and points its settings at an information
 * file on a fake web server; each test then serves its own file and starts a check. Results arrive
 * asynchronously, so tests poll with the VO_TRY macros, and data written by callbacks sits behind
 * a mutex or an atomic. Paths, the trusted authority and the engines are global, which makes the
 * order in SetUp and TearDown matter.
 */
#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/http/httpclient.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "shell/mainfrm_globals.h"
#include "shell/updateappfrm.h"
#include "shell/updatechecker.h"
#include "support/fakehttp.h"
#include "support/fakehub.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <zlib.h>

#include <gtest/gtest.h>

#include <mutex>

using vo::db::Query;

namespace {

const char kinfopath[] = "/updatesG4/Velmora.INF";

// Composes the information file with the given version. The extra text follows directly after the
// version line, so it must open its own section or its keys would belong to [update].
QByteArray updateinfo(const QString& version, const QString& extra = QString())
{
    return (QStringLiteral("[update]\r\nsignature=WebUpdate\r\ndescr=Program\r\ndate=14/07/2026\r\ntime=10:30\r\n"
                           "newversion=") +
            version + QStringLiteral("\r\n") + extra)
        .toLatin1();
}

// zlib's CRC-32 over the whole content, started from 0. The tests write it into the information
// file as a decimal number.
quint32 crcof(const QByteArray& data)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Creates missing parent folders first. A failed open is recorded as a fatal failure but leaves
// only this helper; the calling test goes on.
void writefile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that is missing or cannot be opened reads as empty, the same as a file without content.
QByteArray readfile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A main window logged on to the fake hub, its update source the fake HTTPS
// service, running version 4.2.5.0.
class ProgramUpdate : public ::testing::Test
{
protected:
    // Declared first and so destroyed last, after the servers and the engine that are declared
    // below it.
    QTemporaryDir dir;
    FakeHub hub;
    FakeHttp web{true};
    std::unique_ptr<TClientCommsEngine> engine;
    Tmainform* form = nullptr;
    // Guards mdata, which the hub's answerer fills while a test reads it.
    std::mutex lock;
    QStringList mdata;

    void SetUp() override
    {
        // Both roots move into the temporary folder before the options are created, so the
        // settings file is not that of the user running the tests.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        appterminating = false;
        appstopping = false;
        // The time of the last check is global and would carry over from an earlier test; zero
        // makes the weekly check due at the first tick.
        setupdatechecktime(0);
        aoptionsobj& o = createoptions(QCoreApplication::applicationFilePath());
        vo::ini::IniFile ini(o.settingsfile());
        ini.WriteString(QStringLiteral("Installation"), QStringLiteral("UpdateInfoURL"),
                        web.url(QLatin1String(kinfopath)));
        // Only certificates from the fake server's own authority are accepted from here on, which
        // the test with a second server relies on.
        vo::http::setTrustedAuthorityFile(web.authorityFile());
        hub.setRequestAnswerer([this](const FakeHub::Received& r) {
            const QString m = FakeHub::requestField(r, "mdata");
            // The number of requests so far is taken under the lock, so the decision below uses
            // the value that belongs to this request even if another one arrives meanwhile.
            qsizetype seen = 0;
            {
                std::lock_guard g(lock);
                mdata << m;
                seen = mdata.size();
            }
            // The log-on's profile request gets an empty profile; the map check's stays open.
            if (getxmltag(m.mid(2), QStringLiteral("DATAID")) != QLatin1String("USERPROFILEDATA") ||
                seen > 1)
                return QStringList{};
            // The reply repeats the request id and number of the request it answers.
            return QStringList{FakeHub::dataElement(FakeHub::requestField(r, "rid"),
                                                    quint16(FakeHub::requestField(r, "rno").toUInt()), "16",
                                                    QString())};
        });
        SystemNotifyEngine = new asystemnotifyobject();
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        // A fatal failure in SetUp skips the test body but not TearDown, which therefore has to
        // cope with a form that was never created.
        ASSERT_TRUE(logontofakehub(*engine, hub));
        commsengine = engine.get();
        form = new Tmainform(engine.get(), [](QObject*) {});
        o.fullversion = QStringLiteral("4.2.5.0");
        o.port80available = true;
        o.skipupgrades = false;
        // Replaces the reachability test with one that accepts every address, so no check depends
        // on a real network.
        form->checkurlproc = [](const QString&) { return true; };
        // A throwaway file of 4096 bytes plays the installed program, so that backup and upgrade
        // never touch the running test executable.
        form->updateprogramfile = dir.filePath(QStringLiteral("bin/vidadev-oruz"));
        writefile(form->updateprogramfile, QByteArray(4096, 'p'));
    }
    void TearDown() override
    {
        // The window goes first, while the engine and the notifier it was working with still
        // exist. The global engine pointer is cleared before the engine itself is destroyed, so it
        // never points to a dead object.
        delete form;
        form = nullptr;
        commsengine = nullptr;
        delete SystemNotifyEngine;
        SystemNotifyEngine = nullptr;
        engine.reset();
        vo::http::setTrustedAuthorityFile(QString());
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    // Counts how often the information file was asked for; each matching request adds one, which
    // lets tests tell one check from two.
    int inforequests() const
    {
        int n = 0;
        for (const QString& r : web.requests())
            n += r.contains(QLatin1String(kinfopath));
        return n;
    }
    bool latestmessageshown() const
    {
        for (int i = 0; i < form->systemmessages->count(); ++i)
            if (form->systemmessages->html(i).contains(QStringLiteral("Latest version is installed")))
                return true;
        return false;
    }
    // Counts the rows with this reference number and title in the notification table of the system
    // database. A refreshed notice leaves the count at 1, while a duplicate would raise it.
    int notices(std::uint32_t refno, const QString& title)
    {
        Query q(datasystem->systemdb);
        q.setSQL(QStringLiteral("SELECT title, details FROM NOTIFYCONTROL WHERE refno=") + QString::number(refno));
        q.open();
        int n = 0;
        for (; !q.eof(); q.next())
            n += q.field(0)->asString() == title;
        return n;
    }
    // A check is over only when the worker is idle and the menu item's data is back at 0. Waiting
    // for just one of them could let the next step start too early.
    bool checkdone() const { return !form->checkforupdate->Busy() && form->checkforupdatesitem->data().toInt() == 0; }
};

} // namespace

TEST_F(ProgramUpdate, OfferedVersionsAreJudgedAsWholeNumbers)
{
    const struct {
        const char* running;
        const char* offered;
        bool newer, forced;
    } cases[] = {
        {"4.2.5.0", "4.3.0.0", true, true},     {"4.2.5.0", "4.2.6.0", true, false},
        {"4.2.5.0", "5.0.0.0", true, false},    {"4.2.5.0", "4.2.5.0", false, false},
        {"4.2.5.255", "4.2.5.256", true, false}, {"4.2.5.0", "4.1.9.9", false, false},
    };
    for (const auto& c : cases) {
        options().fullversion = QString::fromLatin1(c.running);
        form->checkforupdateStatus(usinformation, QStringLiteral("Version check : Version compare of vidadev-oruz:") +
                                                      c.running + QStringLiteral(" with ") + c.offered +
                                                      QLatin1Char(':') + c.offered);
        EXPECT_EQ(form->updatenewer.load(), c.newer) << c.offered;
        EXPECT_EQ(form->updateforced.load(), c.forced) << c.offered;
    }
}

TEST_F(ProgramUpdate, ManualCheckOpensTheDialogOnceAndASecondPressDoesNothing)
{
    web.setFile(QLatin1String(kinfopath), updateinfo(QStringLiteral("4.3.0.0")));
    options().skipupgrades = true; // stops the weekly check only
    form->CheckforUpdatesmenuClick();
    form->CheckforUpdatesmenuClick(); // still running: ignored
    VO_TRY_VERIFY(!form->updatedialog.isNull());
    // One request for two presses: the second came while the first check was running and started
    // nothing.
    EXPECT_EQ(inforequests(), 1);
    EXPECT_TRUE(form->updatedialog->fforcedupdate);
    EXPECT_TRUE(form->updatedialog->isVisible());
    EXPECT_EQ(form->updatedialog->requestlabel->text(), QStringLiteral("A Forced Update is Required"));
    VO_TRY_VERIFY(checkdone());
    EXPECT_FALSE(latestmessageshown());
}

// The operator's road: Home > "Check for Updates" runs the manual check (the
// item is in the home menu, not in the system menu).
TEST_F(ProgramUpdate, HomeMenuCheckForUpdatesOpensTheUpdateDialog)
{
    web.setFile(QLatin1String(kinfopath), updateinfo(QStringLiteral("4.2.6.0")));
    options().skipupgrades = true;
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Lists hidden entries too, so the expectation on the system menu means that the item does not
    // exist there, not merely that it is hidden.
    const auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << a->text();
        return out;
    };
    EXPECT_FALSE(texts(form->systemmenu).contains(QStringLiteral("Check for Updates")));
    QTest::mouseClick(form->homebtn, Qt::LeftButton);
    VO_TRY_VERIFY(form->homemenu->isVisible());
    QAction* item = nullptr;
    for (QAction* a : form->homemenu->actions())
        if (a->text() == QLatin1String("Check for Updates") && a->isVisible())
            item = a;
    // On failure the message prints the whole home menu, which shows whether the item was renamed,
    // hidden or removed.
    ASSERT_NE(item, nullptr) << texts(form->homemenu).join(", ").toStdString();
    QTest::mouseClick(form->homemenu, Qt::LeftButton, {}, form->homemenu->actionGeometry(item).center());
    VO_TRY_VERIFY(!form->updatedialog.isNull() && form->updatedialog->isVisible());
    EXPECT_EQ(inforequests(), 1);
    EXPECT_FALSE(form->updatedialog->fforcedupdate);
    VO_TRY_VERIFY(checkdone());
}

TEST_F(ProgramUpdate, ManualCheckWithoutANewerVersionSaysTheLatestIsInstalled)
{
    // A second server whose authority was never registered. It offers a newer version on purpose:
    // if its answer were accepted, the update dialog would open and the case would fail.
    FakeHttp stranger(true);
    stranger.setFile(QLatin1String(kinfopath), updateinfo(QStringLiteral("4.3.0.0")));
    const struct {
        const char* what;
        QByteArray info;
        bool untrusted;
    } cases[] = {
        {"same version", updateinfo(QStringLiteral("4.2.5.0")), false},
        {"no update information", "<html>not here</html>", false},
        {"other signature", updateinfo(QStringLiteral("4.3.0.0")).replace("WebUpdate", "Other"), false},
        {"version of three numbers", updateinfo(QStringLiteral("4.3.0")), false},
        {"untrusted certificate", QByteArray(), true},
    };
    for (const auto& c : cases) {
        web.setFile(QLatin1String(kinfopath), c.info);
        // This case rewrites the address in the settings and nothing restores it, so it has to
        // stay the last one in the table.
        if (c.untrusted)
            vo::ini::IniFile(options().settingsfile())
                .WriteString(QStringLiteral("Installation"), QStringLiteral("UpdateInfoURL"),
                             stranger.url(QLatin1String(kinfopath)));
        // Removes the message of the previous case; otherwise the wait below would succeed at
        // once.
        form->systemmessages->clear();
        std::vector<int> codes;
        std::mutex m;
        // Records each status code and then passes it on to the window's own handler, so the
        // window behaves as usual. The lambda refers to variables of this loop pass, so the check
        // must be finished before the pass ends.
        form->checkforupdate->OnStatus = [&](int code, const QString& text) {
            {
                std::lock_guard g(m);
                codes.push_back(code);
            }
            form->checkforupdateStatus(code, text);
        };
        form->CheckforUpdatesmenuClick();
        VO_TRY_VERIFY(latestmessageshown());
        VO_TRY_VERIFY(checkdone());
        EXPECT_TRUE(form->updatedialog.isNull()) << c.what;
        std::lock_guard g(m);
        ASSERT_FALSE(codes.empty()) << c.what;
        // The last code tells the reasons apart although the operator sees the same message: an
        // access error for the refused certificate, no new version for equal numbers, and
        // undefined for a file that cannot be used.
        const int expected = c.untrusted ? usaccesserror : std::string(c.what) == "same version" ? usnonewversion
                                                                                                  : usundefined;
        EXPECT_EQ(codes.back(), expected) << c.what;
    }
    // No request was received at all, so the connection was given up before the file was even
    // asked for.
    EXPECT_TRUE(stranger.requests().isEmpty());
}

TEST_F(ProgramUpdate, WeeklyCheckRunsAtTheFirstTickThenNotWithinAWeekAndAddsTheNotice)
{
    web.setFile(QLatin1String(kinfopath), updateinfo(QStringLiteral("4.2.6.0")));
    double now = 46000.0;
    // The clock counts in days and is read by reference, so the test moves time by adding to now.
    // The ticks fall at 46000.0 (skipped), 46007.1 (fetched), 46014.0 (6.9 days later, too early)
    // and 46014.2 (7.1 days later, fetched again).
    form->updateclock = [&now] { return now; };
    // Skipped upgrades: the week still starts, nothing is fetched.
    options().skipupgrades = true;
    form->dailychecks();
    // Although nothing was fetched, the time of the check is stored, so switching upgrades back on
    // does not start a check until the week has passed.
    EXPECT_EQ(updatechecktime(), now);
    options().skipupgrades = false;
    now += 7.1;
    form->dailychecks();
    // The notice is written after the download has been evaluated, so the test waits for it before
    // counting requests.
    VO_TRY_COMPARE(notices(4294967047u, QStringLiteral("Software Update")), 1);
    VO_TRY_VERIFY(!form->checkforupdate->Busy());
    EXPECT_EQ(inforequests(), 1);
    EXPECT_EQ(updatechecktime(), now);
    now += 6.9;
    form->dailychecks();
    now += 0.2; // seven days and a little since the first
    form->dailychecks();
    VO_TRY_COMPARE(inforequests(), 2);
    VO_TRY_VERIFY(!form->checkforupdate->Busy());
    EXPECT_EQ(notices(4294967047u, QStringLiteral("Software Update")), 1); // the one notice, refreshed
    // The weekly check tells nothing more: no dialog, no message.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->updatedialog.isNull());
    EXPECT_FALSE(latestmessageshown());
}

TEST_F(ProgramUpdate, BackupIsKeptWhileItMatchesTheRunningProgram)
{
    aupdateappsettings s;
    s.programfile = form->updateprogramfile;
    s.backupfolder = dir.filePath(QStringLiteral("data/AppBackup"));
    auto* dialog = new Tupdateappform(form, s); // its creation makes the first backup
    const QString backup = s.backupfolder + QStringLiteral("/vidadev-oruz");
    EXPECT_EQ(readfile(backup), readfile(s.programfile));
    // Creating the dialog already copied the program, so asking again finds an identical backup
    // and leaves it alone.
    EXPECT_EQ(dialog->backupexistingexe(), bkkept);
    // Same size, other content: copied again.
    writefile(s.programfile, QByteArray(4096, 'q'));
    EXPECT_EQ(dialog->backupexistingexe(), bkcopied);
    EXPECT_EQ(readfile(backup), QByteArray(4096, 'q'));
    // The fresh copy is the new reference: with an unchanged program, the next call copies
    // nothing.
    EXPECT_EQ(dialog->backupexistingexe(), bkkept);
    delete dialog;
}

TEST_F(ProgramUpdate, UpgradeKeepsOnlyCheckedFilesAndRunsNothing)
{
    // The tests serve "tampered" under the checksum of the good content, so the second file
    // arrives complete but does not match.
    const QByteArray good("the new program"), bad("tampered");
    const QString marker = dir.filePath(QStringLiteral("ran"));
    web.setFile(QStringLiteral("/files/vidadev-oruz"), good);
    web.setFile(QStringLiteral("/files/helper.so"), bad);
    web.setFile(QStringLiteral("/files/extra.dat"), "no checksum");
    // The same command is put in every place of the information file that could name something to
    // run. Had any of them been executed, the marker file would exist.
    const QString run = QStringLiteral("touch ") + marker;
    // Four files are listed and only the first may stay: the second has a wrong checksum, the
    // third has none, and the fourth is correct but addressed by http instead of https.
    const QString extra =
        QStringLiteral("[application]\r\nappupdate=1\r\nappname=") + run + QStringLiteral("\r\nappparam=") + run +
        QStringLiteral("\r\n[action]\r\nrunbefore=") + run + QStringLiteral("\r\nrunafter=") + run +
        QStringLiteral("\r\n[files]\r\ncount=4\r\n[file1]\r\nurl=") + web.url(QStringLiteral("/files/vidadev-oruz")) +
        QStringLiteral("\r\nnewchecksum=") + QString::number(crcof(good)) + QStringLiteral("\r\n[file2]\r\nurl=") +
        web.url(QStringLiteral("/files/helper.so")) + QStringLiteral("\r\nnewchecksum=") +
        QString::number(crcof(good)) + QStringLiteral("\r\n[file3]\r\nurl=") +
        web.url(QStringLiteral("/files/extra.dat")) + QStringLiteral("\r\n[file4]\r\nurl=") +
        web.url(QStringLiteral("/files/vidadev-oruz")).replace(QStringLiteral("https:"), QStringLiteral("http:")) +
        QStringLiteral("\r\nnewchecksum=") + QString::number(crcof(good)) + QStringLiteral("\r\n");
    web.setFile(QLatin1String(kinfopath), updateinfo(QStringLiteral("4.3.0.0"), extra));
    const QByteArray program = readfile(form->updateprogramfile);

    form->CheckforUpdatesmenuClick();
    VO_TRY_VERIFY(!form->updatedialog.isNull());
    Tupdateappform* dialog = form->updatedialog;
    QTest::mouseClick(dialog->continuebtn, Qt::LeftButton);
    VO_TRY_VERIFY(dialog->okdialog->isVisible());
    EXPECT_EQ(dialog->checker()->stagedfiles(), QStringList{QStringLiteral("vidadev-oruz")});
    EXPECT_EQ(dialog->checker()->discardedfiles().size(), 3);
    const QString staging = vo::paths::cacheDir() + QStringLiteral("/Update");
    // The folder itself is listed as well, so a rejected download that was left on disk would show
    // up even if the checker did not report it.
    EXPECT_EQ(QDir(staging).entryList(QDir::Files), QStringList{QStringLiteral("vidadev-oruz")});
    EXPECT_EQ(readfile(staging + QStringLiteral("/vidadev-oruz")), good);
    EXPECT_TRUE(dialog->okdialog->text().contains(staging));
    EXPECT_TRUE(dialog->okdialog->text().contains(QStringLiteral("helper.so")));
    EXPECT_FALSE(QFile::exists(marker));
    // The new version is only staged; the installed program still has the content read before the
    // upgrade.
    EXPECT_EQ(readfile(form->updateprogramfile), program);

    // The update was forced: closing the message ends the program.
    dialog->okdialog->done(QMessageBox::Ok);
    VO_TRY_VERIFY(form->updatedialog.isNull());
    EXPECT_TRUE(form->forcedclosetimer->isActive());
    // Stopped before it can fire, since its purpose is to close the program and that would be the
    // test run.
    form->forcedclosetimer->stop();
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ProgramUpdate, CancelEndsTheProgramOnlyWhenTheUpdateIsForced)
{
    for (const bool forced : {true, false}) {
        // The flag is set directly, so both outcomes of Cancel are tested without a version check.
        form->forceupdateflag = forced;
        form->updateapplication(QStringLiteral("False"));
        VO_TRY_VERIFY(!form->updatedialog.isNull());
        EXPECT_EQ(form->updatedialog->requestlabel->text(),
                  forced ? QStringLiteral("A Forced Update is Required") : QStringLiteral("Do you want to continue ?"));
        QTest::mouseClick(form->updatedialog->cancelbtn, Qt::LeftButton);
        VO_TRY_VERIFY(form->updatedialog.isNull());
        EXPECT_EQ(form->forcedclosetimer->isActive(), forced);
        // The flag must be cleared in both passes, or a later optional update would be treated as
        // forced.
        EXPECT_FALSE(form->forceupdateflag.load());
        // The timer is still running after the forced pass; stopping it lets the second pass show
        // that its own Cancel did not start it.
        form->forcedclosetimer->stop();
    }
}

TEST_F(ProgramUpdate, ClientMapCommandStoresServersAndUpdatesTheClientMapSet)
{
    std::vector<std::uint32_t> handed;
    std::atomic<int> upgrades{0};
    std::mutex m;
    form->updateclientmapsetproc = [&](std::uint32_t packed) {
        std::lock_guard g(m);
        handed.push_back(packed);
        return true;
    };
    form->upgradeclientmapsproc = [&] { ++upgrades; };
    // Builds the hub's command: the name in EXECMD and, in CMDDATA, the server list with an
    // optional map time, which is left out when the argument is empty.
    const auto command = [](const QString& maptime) {
        QString data = addxmltag(QString(), QStringLiteral("servers"), QStringLiteral("<s1>one</s1>"));
        if (!maptime.isEmpty())
            data = addxmltag(data, QStringLiteral("maptime"), maptime);
        return addxmltag(addxmltag(QString(), QStringLiteral("EXECMD"), QStringLiteral("clientmapupdate")),
                         QStringLiteral("CMDDATA"), data);
    };

    // Without a numeric map time only the servers are stored.
    hub.pushRequestData(0, {FakeHub::dataElement("NOTIFY", 0, "26", command(QStringLiteral("soon")))});
    VO_TRY_COMPARE(options().fileservers, QStringLiteral("<s1>one</s1>"));
    // Emptied so that the second command has to store the servers again to meet the expectation
    // below.
    options().fileservers.clear();
    hub.pushRequestData(0, {FakeHub::dataElement("NOTIFY", 0, "26", command(QStringLiteral("4294967301")))});
    VO_TRY_COMPARE(notices(4294967045u, QStringLiteral("Local Client Maps")), 1);
    EXPECT_EQ(options().fileservers, QStringLiteral("<s1>one</s1>"));
    // One upgrade after two commands: the first, with "soon" as its map time, started none.
    EXPECT_EQ(upgrades.load(), 1);
    std::lock_guard g(m);
    EXPECT_EQ(handed, std::vector<std::uint32_t>{5u}); // the low 32 bits of 2^32 + 5
}

TEST_F(ProgramUpdate, MapUpdateCheckAsksForTheMapPartOfTheProfile)
{
    // The log-on asks for the profile as well. Its answer must be in and the spinner at rest, so
    // that the request found below is the one made by the map check.
    VO_TRY_VERIFY(form->profiledatareceived.load());
    VO_TRY_VERIFY(!form->spinnerturning());
    form->CheckforMapUpdates1Click(true);
    EXPECT_TRUE(form->mapupdateuserview.load());
    EXPECT_TRUE(form->mapupdateforcevalidate.load());
    QString request;
    // The expression is evaluated anew at each poll and takes the lock only for that moment, so
    // the hub can add requests in between. It keeps the latest profile request and accepts it only
    // when its unpacked content mentions MAPS.
    VO_TRY_VERIFY([&] {
        std::lock_guard g(lock);
        for (const QString& r : mdata)
            if (getxmltag(r.mid(2), QStringLiteral("DATAID")) == QLatin1String("USERPROFILEDATA"))
                request = r;
        return !request.isEmpty() && request.contains(QStringLiteral("*PACKED*")) &&
               unpackagemsg(getxmltag(request.mid(2), QStringLiteral("PACDATA")).mid(8)).contains(QStringLiteral("MAPS"));
    }());
    EXPECT_TRUE(request.startsWith(QStringLiteral("08")));
    // mid(2) drops the two-digit prefix before the tags, and mid(8) drops the marker *PACKED*,
    // which is eight characters long; the rest is the packed text.
    const QString payload = unpackagemsg(getxmltag(request.mid(2), QStringLiteral("PACDATA")).mid(8));
    EXPECT_TRUE(payload.endsWith(QStringLiteral("<FUNC>MAPS</FUNC>"))) << payload.toStdString();
    EXPECT_TRUE(payload.startsWith(QStringLiteral("<APP>"))) << payload.toStdString();
}

TEST_F(ProgramUpdate, UpgradeThatCannotFetchSaysSoAndKeepsTheDialog)
{
    // The information file is gone by the time "Upgrade" is pressed.
    form->updateapplication(QStringLiteral("True"));
    // The dialog opens although no information file is served, because updateapplication() is
    // called directly instead of after a check.
    VO_TRY_VERIFY(!form->updatedialog.isNull());
    Tupdateappform* dialog = form->updatedialog;
    QTest::mouseClick(dialog->continuebtn, Qt::LeftButton);
    VO_TRY_COMPARE(dialog->requestlabel->text(), QStringLiteral("Unable to download the update"));
    EXPECT_FALSE(dialog->spinnerrunning());
    EXPECT_FALSE(dialog->okdialog->isVisible());
    // The one request stems from pressing the button; opening the dialog fetched nothing.
    EXPECT_EQ(inforequests(), 1);
    // A failed download must not end the program, so the closing timer stays off and the operator
    // can still use the dialog.
    EXPECT_FALSE(form->forcedclosetimer->isActive());
}
