/*
 * Checks the tagged texts built from selected asset rows, the filters that decide which rows go
 * in, and the reading of ticked rows from a database table. Most tests make rows in memory and
 * compare the whole text, because the element names differ by builder: length so far, position in
 * the selection, or record number. The grid builders also take a current row, used when too few
 * rows are selected. The last test runs the path from ticked ids through a query to a list text.
 */
#include "assets/assetselections.h"

#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <gtest/gtest.h>

namespace {

// Fields not set here keep their defaults, so a test assigns just the devices and types it is
// about.
aselectionrow row(std::uint32_t id, const char* name, int recno = 0)
{
    aselectionrow r;
    r.assetid = id;
    r.description = QLatin1String(name);
    r.recno = recno;
    return r;
}

} // namespace

TEST(AssetSelections, ListTextsNameElementsByTheLengthBuiltSoFar)
{
    // The trailing spaces are deliberate: the builders must trim them. The first element is then
    // 44 characters long, which names the second one A44. In the shorter form below, 11 and 11 +
    // 13 = 24 give A11 and A24.
    const QList<aselectionrow> rows{row(17, "TRUCK 5  "), row(23, "VAN 2")};
    EXPECT_EQ(buildlistselection(rows, lskassets),
              "<A0><AD-1>17</AD-1><AD-2>TRUCK 5</AD-2></A0><A44><AD-1>23</AD-1><AD-2>VAN 2</AD-2></A44>");
    EXPECT_EQ(buildlistselection({row(17, "x"), row(23, "y"), row(42, "z")}, lsknos),
              "<A0>17</A0><A11>23</A11><A24>42</A24>");
    // The two extra numbers fill AD-2 and AD-3, and the description is left out.
    EXPECT_EQ(buildlistselection({row(17, "x")}, lskassetids, 2, 1111),
              "<A0><AD-1>17</AD-1><AD-2>2</AD-2><AD-3>1111</AD-3></A0>");
    // The tile alone is "A1".
    EXPECT_EQ(buildlistsingle(row(17, "TRUCK 5 "), lskassets), "<A1><AD-1>17</AD-1><AD-2>TRUCK 5</AD-2></A1>");
    EXPECT_EQ(buildlistsingle(row(17, "TRUCK 5"), lsknos), "<A1>17</A1>");
    EXPECT_TRUE(buildlistselection({}, lskassets).isEmpty());
}

TEST(AssetSelections, DeviceRowsKeepTheFirstRowsType)
{
    QList<aselectionrow> rows{row(1, "a"), row(2, "b"), row(3, "c"), row(4, "d")};
    rows[0].devtype = dtnoncomms;
    rows[1].devtype = dtvelmoramdvr;
    rows[2].devtype = dtvelmoraplus;
    rows[3].devtype = dtvelmoramdvr;
    rows[2].videodevtype = dtnvnet;
    adevicetype type = dtnoncomms;
    // The running type starts at dtnoncomms and is taken from the first row that has another one,
    // here asset 2. Asset 3 then differs and is dropped, while asset 4 matches. The caller's
    // variable is changed, so it is reset before the next call.
    const QList<aselectionrow> kept = filterdeviceassets(rows, 0, type);
    EXPECT_EQ(type, dtvelmoramdvr);
    ASSERT_EQ(kept.size(), 3); // the type-0 row was taken while the type was still 0
    EXPECT_EQ(kept[1].assetid, 2u);
    EXPECT_EQ(kept[2].assetid, 4u);
    type = dtnoncomms;
    const QList<aselectionrow> video = filterdeviceassets(rows, 1, type);
    EXPECT_EQ(type, dtnvnet);
    EXPECT_EQ(video.size(), 3); // assets 1 and 2 (before the type was known) and asset 3
}

TEST(AssetSelections, GridTextsNameElementsByPosition)
{
    // Record numbers 3 and 9 are there to show that these builders ignore them and count D0, D1
    // instead.
    const QList<aselectionrow> two{row(17, "TRUCK 5   ", 3), row(23, "VAN 2", 9)};
    const aselectionrow current = row(42, "BUS 1 ", 7);
    EXPECT_EQ(buildgenericselected(two, &current),
              "<D0><DD-1>17</DD-1><DD-2>TRUCK 5</DD-2></D0><D1><DD-1>23</DD-1><DD-2>VAN 2</DD-2></D1>");
    EXPECT_EQ(buildgenericassetidselected(two, &current), "<D0>17</D0><D1>23</D1>");
    // One selected row or none: the current row as D0.
    EXPECT_EQ(buildgenericassetidselected({two[0]}, &current), "<D0>42</D0>");
    EXPECT_EQ(buildgenericselected({}, &current), "<D0><DD-1>42</DD-1><DD-2>BUS 1</DD-2></D0>");
    EXPECT_TRUE(buildgenericselected({}, nullptr).isEmpty());
    // The current row alone is named A1, whereas a walked selection starts at A0.
    EXPECT_EQ(buildselectedidrecords({}, &current, 1, 5), "<A1><AD-1>42</AD-1><AD-2>1</AD-2><AD-3>5</AD-3></A1>");
    EXPECT_EQ(buildselectedidrecords(two, &current, 1, 5),
              "<A0><AD-1>17</AD-1><AD-2>1</AD-2><AD-3>5</AD-3></A0><A1><AD-1>23</AD-1><AD-2>1</AD-2>"
              "<AD-3>5</AD-3></A1>");
    // Profile lists: the record number names the element, from one selected row on.
    const aselectionrow seventh = row(17, "x", 7);
    EXPECT_EQ(buildprofileselected({seventh}, &current), "<A7><A7-1>0</A7-1><A7-2>17</A7-2></A7>");
    // The current row has record number 7 as well, yet as a fallback it is named A0.
    EXPECT_EQ(buildprofileselected({}, &current), "<A0><A0-1>0</A0-1><A0-2>42</A0-2></A0>");
}

TEST(AssetSelections, SetupSelectionSkipsRowsWithoutDevicesOnlyWhenWalkingSeveral)
{
    aselectionrow a = row(1, "a"), b = row(2, "b"), c = row(3, "c");
    a.device = 10;
    a.devtype = dtvelmoramdvr;
    b.devtype = dtvelmoramdvr; // no device at all
    c.videodevice = 30;
    c.devtype = dtvelmoraplus;
    c.videodevtype = dtvelmoramdvr;
    const adevicetypeset mdvr = devicetypebit(dtvelmoramdvr);
    // Row b is skipped but keeps its place, so c is D2 and not D1. Row c passes through its video
    // type, since its main type is outside the set.
    EXPECT_EQ(buildassetsetupselect({a, b, c}, &a, mdvr),
              "<D0><DD-1>1</DD-1><DD-2>a</DD-2></D0><D2><DD-1>3</DD-1><DD-2>c</DD-2></D2>");
    // Building skips b, but validation fails the whole selection because of it; without b the same
    // rows pass.
    EXPECT_FALSE(validassetsetupselect({a, b, c}, &a, mdvr));
    EXPECT_TRUE(validassetsetupselect({a, c}, &a, mdvr));
    // The current row alone is tested on its types only.
    EXPECT_EQ(buildassetsetupselect({}, &b, mdvr), "<D0><DD-1>2</DD-1><DD-2>b</DD-2></D0>");
    EXPECT_TRUE(validassetsetupselect({}, &b, mdvr));
    EXPECT_FALSE(validassetsetupselect({}, &b, devicetypebit(dtvelmoraplus)));
    EXPECT_FALSE(validassetsetupselect({}, nullptr, mdvr));
    // A type beyond the range of the set gives no bit, so it can match nothing.
    EXPECT_EQ(devicetypebit(16), 0);
}

TEST(AssetSelections, TickedRowsAreReadBoundInAssetIdOrder)
{
    vo::db::Database db;
    db.setFileName(QStringLiteral(":memory:"));
    db.open();
    db.execute(QStringLiteral("CREATE TABLE T1_asset (assetid INTEGER, description VARCHAR(40), devtype INTEGER, "
                              "videodevtype INTEGER, device INTEGER, videodevice INTEGER)"));
    // One transaction spans all the inserts; otherwise SQLite would commit each of them
    // separately.
    db.execute(QStringLiteral("BEGIN"));
    // The first arg() fills every %1 and the second fills %2, so row 600 gets device 1600.
    for (int i = 1; i <= 700; ++i)
        db.execute(QStringLiteral("INSERT INTO T1_asset VALUES (%1, 'ASSET %1   ', 11, 8, %2, 0)").arg(i).arg(i + 1000));
    db.execute(QStringLiteral("COMMIT"));
    vo::db::Query q(&db);

    QList<std::uint32_t> ids;
    // The ids go in from high to low, so ascending results prove that the reader sorts. Assets 601
    // to 700 are not ticked and must not come back.
    for (int i = 600; i >= 1; --i)
        ids << std::uint32_t(i);
    ids << 9999; // no longer in the table
    const QList<aselectionrow> rows = readtickedassets(&q, QStringLiteral("T1_asset"), ids, true);
    ASSERT_EQ(rows.size(), 600);
    EXPECT_EQ(rows.first().assetid, 1u);
    EXPECT_EQ(rows.last().assetid, 600u);
    EXPECT_EQ(rows.last().device, 1600u);
    EXPECT_EQ(rows.last().devtype, dtvelmoramdvr);
    // The reader must leave the query closed, so the caller can use it again.
    EXPECT_FALSE(q.active());
    const QString text = buildlistselection(rows, lskassets);
    int elements = 0;
    // The search also hits the inner AD-1 and AD-2 tags, three hits per asset. Skipping those
    // followed by D leaves one count for each element.
    for (qsizetype at = text.indexOf(QLatin1String("<A")); at >= 0; at = text.indexOf(QLatin1String("<A"), at + 1))
        if (text.mid(at + 2, 1) != QLatin1String("D"))
            ++elements;
    EXPECT_EQ(elements, 600);
    EXPECT_TRUE(text.startsWith(QLatin1String("<A0><AD-1>1</AD-1><AD-2>ASSET 1</AD-2></A0>")));

    // A table name that is not a plain identifier is refused.
    EXPECT_THROW(readtickedassets(&q, QStringLiteral("T1_asset; DROP TABLE T1_asset"), ids, false),
                 std::invalid_argument);
}
