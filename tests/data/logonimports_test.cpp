// The tables of a log-on arrive together: the asset tables and the stored-video
// list are unpacked into the one system database at the same time, each by its
// manager's worker on a connection of its own, while the window may be making
// in-memory tables of its own. Every table must be there every time.
#include "comms/commsobject_engine.h"
#include "data/DBFuncs.h"
#include "data/datafiles.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/notifymanager.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakenotifymanager.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace vo::db;

namespace {

// Texts gathered from callbacks that may run on other threads while the test reads them. Each
// method takes the lock, and all() hands out a copy, so a caller can walk the result without
// holding anything.
struct ImportTexts {
    mutable std::mutex lock;
    QStringList items;
    void add(const QString& s)
    {
        std::lock_guard g(lock);
        items << s;
    }
    QStringList all() const
    {
        std::lock_guard g(lock);
        return items;
    }
    int size() const
    {
        std::lock_guard g(lock);
        return int(items.size());
    }
};

// The assets and videos members take references to hub and side, so they are declared after them.
// That order also destroys them first.
class LogonImports : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    FakeAssetService assets{hub};
    FakeNotifyService videos{hub, side};
    Tdatasystem ds;
    asystemnotifyobject bus;
    asystemnotifyobject* oldbus = nullptr;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<aassettablemanager> manager;
    std::unique_ptr<anotificationmanager> video;
    QObject panel;
    ImportTexts faults, answers, updates;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        // Whatever the data system reports while it unpacks lands in faults, as do the video
        // manager's reports below. The test demands that this list stays empty.
        ds.ferrorproc = [this](const QString& t, const std::exception*) { faults.add(t); };
        ds.opensystemdatabase();
        ASSERT_NE(ds.systemdb, nullptr);
        oldbus = SystemNotifyEngine;
        // The global notify engine is swapped for the fixture's own before either manager exists,
        // and TearDown puts the old one back.
        SystemNotifyEngine = &bus;
        tpackagegroup north;
        north.groupid = 7;
        north.description = QStringLiteral("North");
        north.assetids = {1, 2, 3};
        // Organisation 1111 is 457 in hexadecimal, which is the tail of the A0200000457_ prefix
        // its unpacked tables are looked up by. The 60 assets give the row count the test expects.
        publishorgassets(side, assets, dir.filePath(QStringLiteral("server-assets.db")), 1111,
                         numberedassets(60, 1111, 2), {north});
        videos.setPackage(ccvideodownloads, QStringLiteral("videos.zip"), videopackage());
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        manager = std::make_unique<aassettablemanager>(&ds, dir.filePath(QStringLiteral("positions")), engine.get());
        video = std::make_unique<anotificationmanager>(QStringLiteral("Video Manager"), &ds, ccvideodownloads,
                                                       QStringLiteral("VIDEODWNMSG"), engine.get());
        video->ferrorproc = [this](const QString& t, const std::exception*) { faults.add(t); };
        video->setOnUpdate([this](QObject*) { updates.add(QStringLiteral("update")); });
    }
    void TearDown() override
    {
        // Both managers hold plain pointers to the engine and the data system, so they go before
        // the engine does.
        video.reset();
        manager.reset();
        engine.reset();
        SystemNotifyEngine = oldbus;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    QByteArray videopackage()
    {
        Database src;
        src.setFileName(dir.filePath(QStringLiteral("server-videos.db")));
        src.open();
        src.execute(QStringLiteral("CREATE TABLE videorequests (deviceid INTEGER, requestref INTEGER, downloadref "
                                   "INTEGER, ownerviewed INTEGER, resultstatus INTEGER, comment VARCHAR(20))"));
        // Both %1 marks take the first argument, so i = 1 writes (501,501,1,0,0,'clip'). Forty
        // such rows must come out at the other end.
        for (int i = 1; i <= 40; ++i)
            src.execute(QStringLiteral("INSERT INTO videorequests VALUES (%1,%1,%2,0,0,'clip')").arg(500 + i).arg(i));
        Table t(&src);
        t.setTableName(QStringLiteral("videorequests"));
        t.open();
        adbpackager p(nullptr, QStringLiteral("<PFN>SYSTEM</PFN><DBtype>0</DBtype>"));
        p.addtable(&t, QStringLiteral("SYSTEM"), QString(), QStringLiteral("videorequests"));
        p.closepackage();
        return p.packagedata();
    }

    // An answer is recorded even when the sender is not the expected thread type. The count that
    // botharrive waits on therefore still rises, and the odd sender shows up in the text.
    zqassetcallback answer()
    {
        return [this](QObject* sender) {
            auto* t = dynamic_cast<tsimpleexecthread*>(sender);
            answers.add(t ? t->Info() : QStringLiteral("no sender"));
        };
    }

    // The tables of both packages now in the system database, with their rows.
    QStringList packagetables()
    {
        // Each entry joins a table's name and its row count, as in SYSTEM_videorequests=40, so
        // comparing two lists finds a missing table and a short one alike. The comparison also
        // depends on the order tableNames gives.
        QStringList out;
        for (const QString& name : ds.systemdb->tableNames())
            if (name.startsWith(QLatin1String("A0200000457_")) || name.startsWith(QLatin1String("SYSTEM_"))) {
                Query q(ds.systemdb);
                q.setSQL(QStringLiteral("SELECT COUNT(*) FROM ") + name);
                q.open();
                out << name + QLatin1Char('=') + QString::number(q.field(0)->asLargeInt());
            }
        return out;
    }
    // Both requests sent together; true when both packages have been unpacked.
    bool botharrive(bool first)
    {
        // The counts are taken before anything is sent. Taken later, they could already include a
        // quick answer, and the wait would then look for one that never comes.
        const int answered = answers.size(), updated = updates.size();
        manager->requestassets(&panel, aotorg, 1111, answer(), false, false);
        if (first)
            video->start(QString());
        else
            video->refreshdata(QString());
        return QTest::qWaitFor([&] { return answers.size() > answered && updates.size() > updated; }, 30000);
    }
};

// Hundreds of log-ons' worth of both packages at once, with a window making and
// dropping in-memory tables all along: each round starts with the tables gone,
// and every round ends with every table there, whole, and nothing reported.
TEST_F(LogonImports, BothPackagesArriveTogetherAndEveryTableIsThereEveryRound)
{
    ASSERT_TRUE(botharrive(true));
    // The first round, run without the window thread, sets the yardstick for the rest. The checks
    // below keep an empty or short list from becoming the standard.
    const QStringList expected = packagetables();
    ASSERT_TRUE(expected.contains(QStringLiteral("A0200000457_asset=60"))) << expected.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(expected.contains(QStringLiteral("SYSTEM_videorequests=40"))) << expected.join(QLatin1Char(' ')).toStdString();
    ASSERT_GE(expected.size(), 3);
    ASSERT_TRUE(faults.all().isEmpty()) << faults.all().join(QLatin1Char('\n')).toStdString();

    std::atomic<bool> done{false};
    std::atomic<int> memoryrounds{0};
    QStringList memoryfaults;
    // The test's own look at the file waits for the window between its tables.
    std::mutex windowturn;
    // Only this thread touches memoryfaults until join, so that list needs no lock.
    std::thread window([&] {
        Database mem;
        mem.open();
        while (!done) {
            // The turn is held for one whole pass, from BEGIN to DROP TABLE, and is given up
            // between passes. Whoever gets it next finds no half-made table.
            std::lock_guard turn(windowturn);
            try {
                mem.execute(QStringLiteral("BEGIN"));
                mem.execute(QStringLiteral("CREATE TABLE groupedit (assetid INTEGER, description VARCHAR(30))"));
                for (int i = 0; i < 20; ++i)
                    mem.execute(QStringLiteral("INSERT INTO groupedit VALUES (%1, 'Asset')").arg(i));
                mem.execute(QStringLiteral("COMMIT"));
                mem.execute(QStringLiteral("DROP TABLE groupedit"));
                ++memoryrounds;
            } catch (const std::exception& e) {
                memoryfaults << QString::fromLocal8Bit(e.what());
                // Clears away an open transaction or a leftover table so that the next pass starts
                // afresh. The first fault is already noted, so a second one here is dropped.
                try {
                    if (mem.inTransaction())
                        mem.execute(QStringLiteral("ROLLBACK"));
                    mem.execute(QStringLiteral("DROP TABLE IF EXISTS groupedit"));
                } catch (...) {
                }
            }
        }
    });

    QStringList failures;
    // Stops at the first round that fails, as the tables it left would colour the rounds after it.
    for (int round = 1; round <= 200 && failures.isEmpty(); ++round) {
        QStringList got;
        // An exception that left this scope with the window thread still joinable would end the
        // program through std::terminate. It is turned into a failure text instead, and the join
        // below is still reached.
        try {
            {
                // The inner block gives the turn back before the requests go out, so the window
                // keeps making tables while the packages are unpacked.
                std::lock_guard turn(windowturn);
                // The name is the part before the equals sign: A0200000457_asset=60 drops
                // A0200000457_asset.
                for (const QString& entry : expected)
                    ds.systemdb->execute(QStringLiteral("DROP TABLE IF EXISTS ") + entry.section(QLatin1Char('='), 0, 0));
            }
            if (!botharrive(false)) {
                failures << QStringLiteral("round %1: a package never arrived").arg(round);
                break;
            }
            std::lock_guard turn(windowturn);
            got = packagetables();
        } catch (const std::exception& e) {
            failures << QStringLiteral("round %1: %2").arg(round).arg(QString::fromLocal8Bit(e.what()));
            break;
        }
        if (got != expected)
            failures << QStringLiteral("round %1: %2").arg(round).arg(got.join(QLatin1Char(' ')));
        // The list cannot be empty here, because botharrive returned true only after a new answer
        // was added.
        const QString last = answers.all().last();
        if (xmltagexists(last, QStringLiteral("ERROR")))
            failures << QStringLiteral("round %1: the panel was told %2").arg(round).arg(getxmltag(last, QStringLiteral("ERROR")));
        if (video->Error())
            failures << QStringLiteral("round %1: %2").arg(round).arg(video->LastError());
    }
    // The flag must be set before the join, or the thread would loop on and the join would never
    // return.
    done = true;
    window.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString() << "\n"
                                    << faults.all().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(faults.all().isEmpty()) << faults.all().join(QLatin1Char('\n')).toStdString();
    // A window thread that never finished a pass would prove nothing about the two working side by
    // side.
    EXPECT_GT(memoryrounds.load(), 0);
    EXPECT_TRUE(memoryfaults.isEmpty()) << memoryfaults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
