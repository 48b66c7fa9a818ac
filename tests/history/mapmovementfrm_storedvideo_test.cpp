// Stored-video changes (bus message 23) applied to a movement package's copy
// of the stored videos: which changes reach the tables, what they leave and
// whether the stored-video panels are told to refresh.

#include "data/systemnotify.h"
#include "foundation/strfunc_xml.h"
#include "history/mapmovementfrm.h"
#include "history/mapmovementfrm_storedvideo.h"
#include "history/movementfixture.h"
#include "support/qtwait.h"

#include <QMutex>

namespace {

using movementstoredvideo::aupdateresult;
using movementstoredvideo::storedvideoupdate;

// The seeded files carry this number as their ownerref, and apply passes it as the current user. A
// notice naming owner 78 is therefore somebody else's.
constexpr std::uint32_t kuser = 77;

// Two requests of recorder 9: request 500 with downloads 5001 and 5002, request
// 600 with download 6001.
struct storedvideofixture : ::testing::Test
{
    amovementpackage pkg;
    // The table of cases calls this again for each case, so it has to build the whole starting
    // state by itself: three files and two requests.
    void SetUp() override
    {
        pkg.exec(QStringLiteral("CREATE TABLE ") + pkg.table("videofiles")
                 + " (assetid integer, deviceid integer, requestref integer, downloadref integer, sdate integer,"
                   " edate integer, channel integer, filename varchar(100), status integer, resultstatus integer,"
                   " lasterrorcode integer, lasttimestamp largeint, deletedate varchar(30), ownertype integer,"
                   " ownerref integer, assetname varchar(50), orgname varchar(50), serialno varchar(20), orgid integer,"
                   " appdata memo)");
        pkg.addvideoref(5, 500, 1000, 2000);
        pkg.addvideoref(5, 600, 3000, 4000);
        // The asset name ends in two blanks on purpose: the test of copied channels expects it
        // back without them. The file rows all carry the times 1000 to 2000, also the one of
        // request 600, whose reference row has 3000 to 4000.
        for (const auto& [request, download, channel] : {std::tuple{500, 5001, 1}, {500, 5002, 2}, {600, 6001, 1}})
            pkg.exec(QStringLiteral("INSERT INTO ") + pkg.table("videofiles") + " VALUES (5,9," + QString::number(request)
                     + ',' + QString::number(download) + ",1000,2000," + QString::number(channel)
                     + ",'f.vvf',3,1,0,0,'2027',1,77,'Truck 5  ','Org','SN1',4,' ')");
    }
    int count(const char* table, const QString& where = QString())
    {
        return pkg.value(QStringLiteral("SELECT count(*) FROM ") + pkg.table(table) + (where.isEmpty() ? QString() : " WHERE " + where)).toInt();
    }
    // Calls the update directly, without a panel or a bus, so the tables can be read as soon as it
    // returns.
    aupdateresult apply(const QString& text) { return storedvideoupdate(pkg.db(), pkg.prefix, text, kuser); }
};

// Appends one element per pair in the order given. A value may itself be the result of another
// call, which is how the nested notifydata is built.
QString change(std::initializer_list<std::pair<const char*, QString>> elements)
{
    QString out;
    for (const auto& [tag, value] : elements)
        out = addxmltag(out, QLatin1String(tag), value);
    return out;
}

// Each row gives download, channel, status and result status. They become the elements RI-1, RI-2,
// RI-3 and RI-5 inside C1, C2 and so on, and RI-4 is a filler. The row 5004, 4, 2, 5 thus comes
// back from the table as channel 4, status 2 and result status 5.
QString newchannels(std::initializer_list<std::array<int, 4>> rows)
{
    QString out;
    int n = 0;
    for (const auto& r : rows)
        out = addxmltag(out, QStringLiteral("C%1").arg(++n),
                        change({{"RI-1", QString::number(r[0])}, {"RI-2", QString::number(r[1])},
                                {"RI-3", QString::number(r[2])}, {"RI-4", QStringLiteral("x")},
                                {"RI-5", QString::number(r[3])}}));
    return out;
}

} // namespace

TEST_F(storedvideofixture, ChangesOfTheTableAndTheirRefresh)
{
    // The row counts are checked for the ignored changes as well: a change reported as ignored
    // must also have left three files and two requests.
    struct acase
    {
        const char* name;
        QString text;
        aupdateresult result;
        int files, requests; // rows left afterwards
    };
    // Command 4 needs an owner of type 1 with the user's own number, and a request already held.
    // Command 5 reads reqref as a download unless fullreset is set, and then as a request: 5001
    // takes one file, while 500 with fullreset takes two files and the request row. Removing 6001
    // empties request 600, so that row goes as well. In the rows with bad numbers the leading
    // digits would match something held, so a lenient parse would change the counts.
    const acase cases[] = {
        {"new channels of another user's request", change({{"cmd", "4"}, {"deviceid", "9"}, {"reqref", "500"}, {"ownertype", "1"}, {"ownerref", "78"}, {"notifydata", newchannels({{5003, 3, 1, 0}})}}), aupdateresult::ignored, 3, 2},
        {"new channels of an owner type other than a user", change({{"cmd", "4"}, {"deviceid", "9"}, {"reqref", "500"}, {"ownertype", "2"}, {"ownerref", "77"}, {"notifydata", newchannels({{5003, 3, 1, 0}})}}), aupdateresult::ignored, 3, 2},
        {"new channels without an element", change({{"cmd", "4"}, {"deviceid", "9"}, {"reqref", "500"}, {"ownertype", "1"}, {"ownerref", "77"}, {"notifydata", QString()}}), aupdateresult::ignored, 3, 2},
        {"new channels of a request the package does not hold", change({{"cmd", "4"}, {"deviceid", "9"}, {"reqref", "700"}, {"ownertype", "1"}, {"ownerref", "77"}, {"notifydata", newchannels({{7001, 3, 1, 0}})}}), aupdateresult::ignored, 3, 2},
        {"two new channels of the user's request", change({{"cmd", "4"}, {"deviceid", "9"}, {"reqref", "500"}, {"ownertype", "1"}, {"ownerref", "77"}, {"notifydata", newchannels({{5003, 3, 1, 0}, {5004, 4, 2, 5}})}}), aupdateresult::applied, 5, 2},
        {"one of two downloads removed", change({{"cmd", "5"}, {"deviceid", "9"}, {"reqref", "5001"}}), aupdateresult::applied, 2, 2},
        {"the last download of a request removed", change({{"cmd", "5"}, {"deviceid", "9"}, {"reqref", "6001"}}), aupdateresult::applied, 2, 1},
        {"a download the package does not hold", change({{"cmd", "5"}, {"deviceid", "9"}, {"reqref", "9999"}}), aupdateresult::ignored, 3, 2},
        {"a whole request removed", change({{"cmd", "5"}, {"deviceid", "9"}, {"reqref", "500"}, {"fullreset", "T"}}), aupdateresult::applied, 1, 1},
        {"seen", change({{"cmd", "6"}, {"deviceid", "9"}, {"reqref", "500"}}), aupdateresult::ignored, 3, 2},
        {"no command", change({{"deviceid", "9"}, {"reqref", "500"}}), aupdateresult::ignored, 3, 2},
        {"a command that is not a number", change({{"cmd", "5x"}, {"deviceid", "9"}, {"reqref", "6001"}}), aupdateresult::ignored, 3, 2},
        {"a device that is SQL", change({{"cmd", "5"}, {"deviceid", "1 OR 1=1"}, {"reqref", "6001"}, {"fullreset", "1"}}), aupdateresult::ignored, 3, 2},
        {"a request that is SQL", change({{"cmd", "5"}, {"deviceid", "9"}, {"reqref", "500 OR 1=1"}, {"fullreset", "1"}}), aupdateresult::ignored, 3, 2},
    };
    for (const acase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp creates videofiles without asking whether it exists, so it must be dropped first,
        // in the first round too, because the test framework has already run SetUp once. The
        // request table is not created there and only needs emptying, or the references would pile
        // up.
        pkg.exec("DROP TABLE " + pkg.table("videofiles"));
        pkg.exec("DELETE FROM " + pkg.table("videoreflist"));
        SetUp();
        EXPECT_EQ(apply(c.text), c.result);
        EXPECT_EQ(count("videofiles"), c.files);
        EXPECT_EQ(count("videoreflist"), c.requests);
    }
}

TEST_F(storedvideofixture, NewChannelsCopyTheirRequestAndTakeTheNotice)
{
    // Request 500 already has two files, and the new row is filled from what is stored for it. The
    // notice brings only the download, the channel and the two statuses.
    ASSERT_EQ(apply(change({{"cmd", "4"}, {"deviceid", "9"}, {"reqref", "500"}, {"ownertype", "1"}, {"ownerref", "77"},
                            {"notifydata", newchannels({{5004, 4, 2, 5}})}})),
              aupdateresult::applied);
    // In SQL a null in any joined column makes the whole text null, so this match also shows that
    // no column was left null. The file name of a channel not yet fetched is one blank, and its
    // error code is 0.
    EXPECT_EQ(pkg.column("SELECT assetid||'|'||requestref||'|'||channel||'|'||filename||'|'||status||'|'||resultstatus||'|'"
                         "||lasterrorcode||'|'||sdate||'|'||deletedate||'|'||assetname||'|'||orgid FROM "
                         + pkg.table("videofiles") + " WHERE downloadref=5004"),
              QStringList{QStringLiteral("5|500|4| |2|5|0|1000|2027|Truck 5|4")});
}

TEST_F(storedvideofixture, TextsAreStoredAsTheyCome)
{
    // The apostrophe would end a literal and the dashes would comment out the rest if the text
    // were pasted into the statement as it is.
    ASSERT_EQ(apply(change({{"cmd", "1"}, {"deviceid", "9"}, {"reqref", "500"}, {"comment", "Driver's door ' OR 1=1 --"}})),
              aupdateresult::applied);
    EXPECT_EQ(pkg.value("SELECT comment FROM " + pkg.table("videoreflist") + " WHERE requestref=500"),
              QStringLiteral("Driver's door ' OR 1=1 --"));
    // Request 600 still has no comment, so the condition on the request held although the text
    // contains OR 1=1.
    EXPECT_EQ(pkg.value("SELECT comment FROM " + pkg.table("videoreflist") + " WHERE requestref=600"), QString());
    // Command 7 names a single download. File 5001 belongs to the same request and must keep its
    // values, and an empty appdata is stored as one blank.
    ASSERT_EQ(apply(change({{"cmd", "7"}, {"deviceid", "9"}, {"downloadref", "5002"},
                            {"notifydata", change({{"filename", "a'b.vvf"}, {"status", "4"}, {"resultstatus", "2"},
                                                   {"lasterrorcode", "0"}, {"lasttimestamp", "99"}, {"appdata", ""}})}})),
              aupdateresult::applied);
    EXPECT_EQ(pkg.column("SELECT filename||'|'||status||'|'||resultstatus||'|'||lasttimestamp||'|'||appdata FROM "
                         + pkg.table("videofiles") + " ORDER BY downloadref"),
              (QStringList{"f.vvf|3|1|0| ", "a'b.vvf|4|2|99| ", "f.vvf|3|1|0| "}));
    // Command 3 with fullreset puts both files of request 500 back to a blank name and status 0,
    // while 6001 of request 600 keeps its own.
    ASSERT_EQ(apply(change({{"cmd", "3"}, {"deviceid", "9"}, {"reqref", "500"}, {"fullreset", "TRUE"}})), aupdateresult::applied);
    EXPECT_EQ(pkg.column("SELECT filename||status FROM " + pkg.table("videofiles") + " ORDER BY downloadref"),
              (QStringList{" 0", " 0", "f.vvf3"}));
}

// The recorder's stamp is unsigned, its top byte the low byte of the seconds:
// a moment with that bit set is progress like any other, kept with its bits.
TEST_F(storedvideofixture, AStampWithItsTopBitSetIsApplied)
{
    // The second stamp lies above 9223372036854775807, the largest signed 64-bit number, and as a
    // signed value it reads -2550710386227675136. Both go to the same row in turn, so a signed
    // comparison would take the second for older than the first and ignore it.
    for (const char* stamp : {"331593375289442304", "15896033687481876480"}) {
        ASSERT_EQ(apply(change({{"cmd", "7"}, {"deviceid", "9"}, {"downloadref", "5002"},
                                {"notifydata", change({{"filename", "a.vvf"}, {"status", "2"}, {"resultstatus", "0"},
                                                       {"lasterrorcode", "0"}, {"lasttimestamp", stamp},
                                                       {"appdata", ""}})}})),
                  aupdateresult::applied)
            << stamp;
        // The column is read as signed and the cast adds 2 to the power of 64 to a negative value,
        // which gives the stamp back bit for bit.
        EXPECT_EQ(quint64(pkg.value("SELECT lasttimestamp FROM " + pkg.table("videofiles") + " WHERE downloadref=5002")
                              .toLongLong()),
                  QString::fromLatin1(stamp).toULongLong());
    }
}

// The panel posts the refresh with its prefix once, and only when the tables changed.
TEST_F(storedvideofixture, ThePanelTellsTheStoredVideoPanelsOnce)
{
    asystemnotifyobject bus;
    // The global bus is swapped for a local one and put back before the local one goes out of
    // scope, so nothing is left pointing at a dead object.
    asystemnotifyobject* held = SystemNotifyEngine;
    SystemNotifyEngine = &bus;
    QMutex lock;
    QStringList seen;
    int receiver = 0;
    // The address of receiver serves only as the key for registering and deregistering. The
    // handler may run on another thread than the test's, so seen is touched only under the lock.
    bus.registernotifyowner(
        &receiver,
        [&](asystemnotifymsgid id, const QString& data) {
            QMutexLocker l(&lock);
            seen << QString::number(id) + ':' + data;
        },
        0, snrtstorevideopanel);
    {
        Tmapmovementframe panel(nullptr);
        panel.settablenames(pkg.prefix);
        panel.fuserid = [] { return kuser; };
        // The first change names a download that is not held and must post nothing; the second
        // removes 6001 and must post one refresh.
        panel.storedvideochange(change({{"cmd", "5"}, {"deviceid", "9"}, {"reqref", "9999"}}));
        panel.storedvideochange(change({{"cmd", "5"}, {"deviceid", "9"}, {"reqref", "6001"}}));
        // The bus delivers in order: once the test's own message arrived, so has the panel's.
        int sender = 0;
        bus.sendnotifymsg(&sender, snrtstorevideopanel, snmidgeneric, QStringLiteral("end"));
        // The lock is taken anew for each poll and released in between, otherwise the handler
        // could never add the awaited entry.
        VO_TRY_VERIFY([&] { QMutexLocker l(&lock); return seen.contains(QStringLiteral("0:end")); }());
        bus.deregisternotifyowner(&receiver);
        SystemNotifyEngine = held;
    }
    QMutexLocker l(&lock);
    // The whole list is compared: a refresh for the ignored change, or a second one for the
    // applied change, would stand as an extra entry before the end mark.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("24:") + pkg.prefix, QStringLiteral("0:end")}));
}
