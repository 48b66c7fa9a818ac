/*
 * Feeds small tables of vehicle positions to the snapshot selection and compares the moments it
 * picks. Rows are given in seconds from a fixed start, written to a table of their own in an
 * in-memory database and read back in time order. The request record decides between a plain time
 * scan and a trip scan, which finds driving or stopped segments and samples them. The returned
 * text is the reason for a refusal, empty on success, while exceptions arrive through a callback.
 */
#include "data/gen3func_snapshots.h"

#include "foundation/strfunc_dates.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>

namespace {

// Packed time, seconds from 4 March 2026 10:00:00.
std::uint32_t at(int seconds)
{
    const QDateTime t = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0)).addSecs(seconds);
    return date2int(EncodeDateTime(t.date(), t.time()));
}

// One position in test units. The defaults describe an ordinary row, so a test names the ignition
// and GPS fields just where they matter.
struct Row {
    int t;
    int speed;
    double km; // distance north of the start, kilometres
    int ign = 2;
    bool gpsunlocked = false;
};

class SnapshotSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(); // the in-memory catalogue only
        // A new number for each set-up gives a fresh table name, which lets a test call TearDown
        // and SetUp itself between its cases.
        table = QStringLiteral("snaptest%1").arg(++serial);
        db.execute(QStringLiteral("CREATE TABLE ") + table +
                   QStringLiteral(" (dateid INTEGER, reversedate INTEGER, speed INTEGER, longitude FLOAT, latitude "
                                  "FLOAT, heading INTEGER, odo INTEGER, hourmeter INTEGER, gleftright INTEGER, "
                                  "gfrontback INTEGER, gtopbottom INTEGER, status VARCHAR(20), statusbyte LARGEINT, "
                                  "ignstatus INTEGER)"));
        positions = std::make_unique<vo::db::Query>(&db);
        work = std::make_unique<vo::db::Query>(&db);
        p.drivingcameras = p.stoppedcameras = p.timecameras = 1;
        p.maxidlespeed = 5;
    }
    void TearDown() override
    {
        // The queries are closed before the table they read is dropped.
        positions.reset();
        work.reset();
        db.execute(QStringLiteral("DROP TABLE ") + table);
    }
    void rows(const std::vector<Row>& list)
    {
        for (const Row& r : list) {
            const std::uint32_t id = at(r.t);
            const std::uint64_t bits = r.gpsunlocked ? (std::uint64_t(1) << sbgps) : 0;
            db.execute(QStringLiteral("INSERT INTO %1 VALUES (%2,%3,%4,18.4,%5,0,0,0,0,0,0,'03  ',%6,%7)")
                           .arg(table)
                           .arg(id)
                           .arg(4294967295u - id)
                           .arg(r.speed)
                           .arg(-33.9 + r.km / 111.195, 0, 'f', 8)
                           .arg(bits)
                           .arg(r.ign));
        }
        // Opened after the inserts and sorted by time, whatever order the rows came in.
        positions->setSQL(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY dateid"));
        positions->open();
    }
    QList<std::uint32_t> moments(const QList<asnapshotpositionrecord>& list)
    {
        QList<std::uint32_t> out;
        for (const auto& r : list)
            out << r.dateid;
        return out;
    }
    QString run()
    {
        return selectsnapshotpositions(positions.get(), work.get(), table, p, list,
                                       [this](const QString& t, const std::exception&) { errors << t; });
    }

    static inline int serial = 0;
    vo::db::Database db;
    QString table;
    std::unique_ptr<vo::db::Query> positions, work;
    asnapshotrequestrecord p;
    QList<asnapshotpositionrecord> list;
    QStringList errors;
};

} // namespace

TEST_F(SnapshotSelection, TimeScanEveryTenSecondsTwoCameras)
{
    rows({{5, 30, 0.0}});
    p.selecttype = srttime;
    p.starttime = at(0);
    p.endtime = at(25);
    p.timesamplerate = 10;
    // A bit mask of cameras: 5 is binary 101, which gives channels 1 and 3 for each moment.
    p.timecameras = 5;
    EXPECT_TRUE(run().isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // Steps of 10 s reach 20, and the end of the span at 25 is added although it is not a full
    // step.
    EXPECT_EQ(moments(list), (QList<std::uint32_t>{at(0), at(0), at(10), at(10), at(20), at(20), at(25), at(25)}));
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].avchannel, i % 2 == 0 ? 1 : 3);
    // Before the first position: the moment alone; after it: that position at the moment.
    EXPECT_FALSE(list[0].valid);
    EXPECT_EQ(list[0].speed, 0);
    EXPECT_TRUE(list[2].valid);
    EXPECT_EQ(list[2].speed, 30);
    EXPECT_EQ(list[2].status, QStringLiteral("03"));

    // The limit replaces the span; a zero rate counts as one second.
    p.limitscantime = true;
    p.limitstarttime = at(100);
    p.limitendtime = at(102);
    p.timesamplerate = 0;
    p.timecameras = 1;
    run();
    EXPECT_EQ(moments(list), (QList<std::uint32_t>{at(100), at(101), at(102)}));
}

TEST_F(SnapshotSelection, TripScanNeedsAFlag)
{
    rows({{0, 30, 0.0}, {60, 30, 1.0}});
    p.selecttype = srttrip;
    // A leftover entry, to show that a refused scan also empties the list.
    list << asnapshotpositionrecord{};
    EXPECT_EQ(run(), QStringLiteral("Driving and Stopped Snapshot Flags are Disabled"));
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(SnapshotSelection, StopIsSampledWithMargins)
{
    for (const bool unlocked : {false, true}) {
        SCOPED_TRACE(unlocked);
        TearDown();
        SetUp();
        std::vector<Row> r{{0, 50, 0.0}, {60, 50, 1.0}, {600, 0, 1.0}, {660, 0, 1.0}, {720, 0, 1.0}, {780, 50, 2.0}};
        // A row without GPS lock that looks like moving neither ends nor starts a segment.
        if (unlocked)
            r.insert(r.begin() + 4, Row{690, 50, 3.0, 2, true});
        rows(r);
        p.selecttype = srttrip;
        p.checkforstopped = true;
        p.stoppedsamplerate = 60;
        EXPECT_TRUE(run().isEmpty());
        // The stop lasts from 600 to 720 and is sampled every 60 s, with one more moment 30 s
        // before it and one 30 s after it.
        EXPECT_EQ(moments(list), (QList<std::uint32_t>{at(570), at(600), at(660), at(720), at(750)}));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }
}

TEST_F(SnapshotSelection, ShortDrivingSegmentGivesItsMiddle)
{
    struct Case {
        int length;
        int middle;
    };
    // Half of 45 is 22.5 and gives 22, half of 35 is 17.5 and gives 18: a half goes to the even
    // neighbour. Plain rounding up or cutting off would fail one of the two cases.
    for (const Case c : {Case{45, 22}, Case{35, 18}}) {
        SCOPED_TRACE(c.length);
        TearDown();
        SetUp();
        rows({{0, 50, 0.0}, {c.length, 50, 1.0}, {c.length + 60, 0, 1.0}});
        p.selecttype = srttrip;
        p.checkfordriving = true;
        p.drivingsamplerate = 60;
        run();
        EXPECT_EQ(moments(list), (QList<std::uint32_t>{at(0), at(c.middle)}));
    }
}

TEST_F(SnapshotSelection, MomentBeforeTheFirstPositionIsDropped)
{
    rows({{0, 0, 0.0}, {10, 0, 0.0}, {20, 50, 1.0}});
    p.selecttype = srttrip;
    p.checkforstopped = true;
    p.stoppedsamplerate = 60;
    run();
    // The stop [10 s, 10 s]: 30 s before it lies before every position.
    EXPECT_EQ(moments(list), (QList<std::uint32_t>{at(10), at(40)}));
    EXPECT_EQ(list[0].speed, 0);
}
