/*
 * Drives a stored video service directly, with no hub or socket between. Requests are built as
 * received messages and handed to answer(), and the replies and pushed notices are taken apart
 * again by their tags. A fixture seeds a store in a temporary folder, gives it a clock that moves
 * only when a test adds to it, and records the pushes and the names of finished server files.
 * Downloads are carried on by advance(), so a test moves the clock, calls advance() and then takes
 * what was pushed. The last test instead seeds separate stores at two moments and compares their
 * references and file names.
 */
#include "demohub/storedvideoservice.h"

#include "comms/zqsecurity.h"
#include "data/DBFuncs.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <vector>

namespace {

// kowner makes the download requests; kother is also known to the store but must not change what
// kowner asked for.
constexpr std::uint32_t kowner = 2001, kother = 2002;

// A request of a logged-on user as the hub receives it.
thubserver::Received svrequest(const char* dataid, const QString& body, int rno = 1)
{
    // The message id comes first, then the DATAID that names the function, then the packed body
    // behind its "*PACKED*" mark.
    QString mdata = packmsgid(ccfuncrequest) + addxmltag(QString(), QStringLiteral("DATAID"), QLatin1String(dataid));
    mdata = addxmltag(mdata, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(body));
    thubserver::Received r;
    r.connection = 1;
    r.id = QStringLiteral("05");
    r.body = addxmltag(addxmltag(addxmltag(QString(), QStringLiteral("rid"), QStringLiteral("R1")), QStringLiteral("rno"),
                                 QString::number(rno)),
                       QStringLiteral("mdata"), mdata);
    return r;
}

// The reply kind of an answer's one element.
QString svreplykind(const std::optional<QStringList>& answer)
{
    // "none" stands for no answer, an empty list and a list of several elements alike. A test that
    // must tell these apart has to look at the answer itself.
    if (!answer || answer->size() != 1)
        return QStringLiteral("none");
    // The first two characters of the rd tag are the message id, so the result compares directly
    // with packmsgid().
    return getxmltag(answer->front(), QStringLiteral("rd")).left(2);
}

// The video time a channel's time stamp says it reached.
TDateTime svreached(std::uint64_t stamp)
{
    return MSDN_2_date(std::int64_t(stamp), true).Date;
}

// One pushed element, already split: kind is the message id at the front of rd, and text is what
// follows the rno tag.
struct svpushed
{
    std::uint32_t userid;
    QString rid, kind, text;
};

// A store of two recorder vehicles, its clock and what it pushes.
struct svfixture
{
    // The folder is declared before the store because members are built in this order: the store
    // needs its path, and on destruction the store goes first, while the folder still exists.
    QTemporaryDir dir;
    tstoredvideoservice store{dir.path()};
    // Milliseconds, on the same scale as kdownloadms. The starting value does not matter; only the
    // steps a test adds do.
    std::int64_t now = 1'000'000;
    std::vector<svpushed> pushed;
    QStringList files;

    svfixture()
    {
        // The callbacks hold a pointer to this fixture, so it has to stay where it was built for
        // as long as the store is used.
        store.setclock([this] { return now; });
        store.setpush([this](std::uint32_t userid, const QStringList& elements) {
            for (const QString& e : elements) {
                const QString rd = getxmltag(e, QStringLiteral("rd"));
                // 6 is the length of "</rno>", so text starts at the first character after that
                // tag.
                pushed.push_back({userid, getxmltag(rd, QStringLiteral("rid")), rd.left(2),
                                  rd.mid(rd.indexOf(QLatin1String("</rno>")) + 6)});
            }
        });
        const std::vector<tstoredvideoasset> assets{{101, QStringLiteral("Demo Vehicle 01"), 7001, QStringLiteral("7001")},
                                                    {102, QStringLiteral("Demo Vehicle 02"), 7002, QStringLiteral("7002")}};
        // Times are packed as a day number shifted left by 17 bits plus the second of the day,
        // which fits because 86399 is below 131072. The store's present is thus day 9000 at second
        // 50000, or 13:53:20, later than the span that svdownloadbody asks for.
        store.seed(assets, 1001, QStringLiteral("Demo Fleet"), {kowner, kother}, (9000u << 17) | 50000, 1,
                   QStringLiteral("127.0.0.1"), 29400,
                   [this](const QString& name, const QString&, int, std::uint32_t, std::uint32_t) { files << name; });
        // Seeding reports files of its own. Dropping them lets the tests count only the files made
        // by the downloads they start.
        files.clear();
    }
    std::vector<svpushed> take()
    {
        // Swapping empties the log, so each call returns just the pushes since the previous one.
        std::vector<svpushed> out;
        out.swap(pushed);
        return out;
    }
};

QString svdownloadbody(std::uint32_t asset, std::uint32_t channels, const QString& comment)
{
    // channels is a bit mask with bit 0 for channel 1, so 0b101 asks for channels 1 and 3. The
    // span runs from second 40000 to 40120, two minutes, which the progress check below relies on.
    QString pac = addxmltag(QString(), QStringLiteral("asset"), QString::number(asset));
    pac = addxmltag(pac, QStringLiteral("channels"), QString::number(channels));
    pac = addxmltag(pac, QStringLiteral("startdate"), QString::number((9000u << 17) | 40000));
    pac = addxmltag(pac, QStringLiteral("enddate"), QString::number((9000u << 17) | 40120));
    pac = addxmltag(pac, QStringLiteral("medium"), QStringLiteral("0"));
    pac = addxmltag(pac, QStringLiteral("comment"), comment);
    return addxmltag(pac, QStringLiteral("sd"), QStringLiteral("False"));
}

} // namespace

// A new download request goes into its owner's download table as one statement
// the client accepts, then each channel climbs and completes with its server file.
TEST(StoredVideoDownloads, ANewRequestIsAddedForItsOwnerThenClimbsAndCompletes)
{
    svfixture f;
    const auto ok = f.store.answer(svrequest("VIDEODOWNLOADREQUEST", svdownloadbody(102, 0b101, QStringLiteral("Gate's camera"))),
                                   kowner, {});
    ASSERT_EQ(svreplykind(ok), packmsgid(crcmdok));
    std::vector<svpushed> first = f.take();
    // Two channels were asked for, yet a single push must carry both, and it goes to the owner
    // alone.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].userid, kowner);
    EXPECT_EQ(first[0].rid, QStringLiteral("VIDEODWNMSG"));
    EXPECT_EQ(first[0].kind, packmsgid(crremotesql));
    EXPECT_EQ(getxmltag(first[0].text, QStringLiteral("cmd")), QStringLiteral("ADD"));
    EXPECT_EQ(getxmltag(first[0].text, QStringLiteral("sdate")).toUInt(), (9000u << 17) | 40000);

    // The statement runs on a table of the client's shape, the apostrophe intact.
    vo::db::Database db;
    db.setFileName(f.dir.filePath(QStringLiteral("client.db")));
    db.open();
    db.execute(QStringLiteral(
        "CREATE TABLE SYSTEM_videorequests (deviceid INTEGER, requestref INTEGER, downloadref INTEGER, sdate INTEGER, "
        "edate INTEGER, channel INTEGER, filename VARCHAR(100), status INTEGER, resultstatus INTEGER, "
        "lasterrorcode INTEGER, assetid INTEGER, ownerviewed LOGICAL, deletedate INTEGER, comment VARCHAR(100), "
        "activatedate INTEGER, ownerref INTEGER, lasttimestamp LARGEINT, assetname VARCHAR(50), orgid INTEGER, "
        "orgname VARCHAR(50), serialno VARCHAR(20), appdata MEMO)"));
    {
        vo::db::Query q(&db);
        // The pushed statement fills the table first; the same query object is then closed and
        // reads the rows back.
        executeoutsideSQL(&q, SQLUnstrip(getxmltag(first[0].text, QStringLiteral("SQL"))));
        q.close();
        q.setSQL(QStringLiteral("SELECT channel, comment, ownerref, status, deviceid FROM SYSTEM_videorequests ORDER BY channel"));
        q.open();
        std::vector<int> channels;
        for (; !q.eof(); q.next()) {
            channels.push_back(q.findField(QStringLiteral("channel"))->asInteger());
            EXPECT_EQ(q.findField(QStringLiteral("comment"))->asString(), QStringLiteral("Gate's camera"));
            EXPECT_EQ(q.findField(QStringLiteral("ownerref"))->asInteger(), int(kowner));
            EXPECT_EQ(q.findField(QStringLiteral("deviceid"))->asInteger(), 7002);
        }
        // ORDER BY makes the row order fixed, so the list can be compared as a whole: mask 0b101
        // must have made rows for channels 1 and 3.
        EXPECT_EQ(channels, (std::vector<int>{1, 3}));
    }

    // Status notices for everyone, a tenth of the way at a time; none between.
    f.now += tstoredvideoservice::kdownloadms / 10;
    f.store.advance();
    f.now += 100;
    f.store.advance();
    std::vector<svpushed> climbing = f.take();
    ASSERT_EQ(climbing.size(), 2u);
    std::uint64_t stamp = 0;
    for (const svpushed& p : climbing) {
        // User 0 addresses everyone, unlike the ADD statement, which named the owner.
        EXPECT_EQ(p.userid, 0u);
        EXPECT_EQ(getxmltag(p.text, QStringLiteral("cmd")), QStringLiteral("STATUS"));
        const QString data = getxmltag(p.text, QStringLiteral("DATA"));
        EXPECT_EQ(getxmltag(data, QStringLiteral("deviceid")), QStringLiteral("7002"));
        EXPECT_EQ(getxmltag(data, QStringLiteral("ownerid")).toUInt(), kowner);
        const QString status = getxmltag(data, QStringLiteral("notifydata"));
        EXPECT_EQ(getxmltag(status, QStringLiteral("status")).toInt(), int(mdsdownloading));
        EXPECT_EQ(getxmltag(status, QStringLiteral("resultstatus")).toInt(), int(mdrdownloading));
        // Keeps the stamp of the last notice read, for the position check below and for comparison
        // with the completed notices.
        stamp = getxmltag(status, QStringLiteral("lasttimestamp")).toULongLong();
        EXPECT_TRUE(getxmltag(status, QStringLiteral("appdata")).contains(QLatin1String("<PORT>29400</PORT>")));
    }
    // A tenth of the two minutes in.
    EXPECT_NEAR((svreached(stamp) - int2date((9000u << 17) | 40000)) * 86400.0, 12.0, 1.0);
    EXPECT_TRUE(f.files.isEmpty());

    // A tenth has already passed, so another full duration surely takes both channels beyond their
    // end.
    f.now += tstoredvideoservice::kdownloadms;
    f.store.advance();
    std::vector<svpushed> done = f.take();
    ASSERT_EQ(done.size(), 2u);
    ASSERT_EQ(f.files.size(), 2);
    for (const svpushed& p : done) {
        const QString status = getxmltag(getxmltag(p.text, QStringLiteral("DATA")), QStringLiteral("notifydata"));
        EXPECT_EQ(getxmltag(status, QStringLiteral("status")).toInt(), int(mdscompleted));
        EXPECT_EQ(getxmltag(status, QStringLiteral("resultstatus")).toInt(), int(mdrdownloaded));
        EXPECT_GT(svreached(getxmltag(status, QStringLiteral("lasttimestamp")).toULongLong()), svreached(stamp));
        // The file name told to the clients has to be one the store reported through the file
        // callback.
        EXPECT_TRUE(f.files.contains(getxmltag(status, QStringLiteral("filename"))));
    }
    // Completed channels must fall silent: a further full duration brings no more notices.
    f.now += tstoredvideoservice::kdownloadms;
    f.store.advance();
    EXPECT_TRUE(f.take().empty());

    // The store lists it with the owner's requests, complete.
    const auto mine = f.store.requests([](const tstoredvideorequest& q) {
        return q.ownerref == kowner && q.comment == QLatin1String("Gate's camera");
    });
    ASSERT_EQ(mine.size(), 1u);
    for (const tstoredvideochannel& c : mine[0].channels)
        EXPECT_EQ(c.status, mdscompleted);
}

// Added channels go out as one add-channels notice holding only the new ones;
// resets download again; bad and foreign requests are refused and change nothing.
TEST(StoredVideoDownloads, AddedChannelsResetsAndRefusals)
{
    svfixture f;
    ASSERT_EQ(svreplykind(f.store.answer(
                  svrequest("VIDEODOWNLOADREQUEST", svdownloadbody(101, 0b1, QString())), kowner, {})),
              packmsgid(crcmdok));
    // The reply's reference is not read here; the request is found by its start time, and the size
    // check proves that no seeded request shares it.
    const auto mine = f.store.requests([](const tstoredvideorequest& q) { return q.sdate == ((9000u << 17) | 40000); });
    ASSERT_EQ(mine.size(), 1u);
    // A copy, so the references used below stay as they were before channels are added or reset.
    const tstoredvideorequest request = mine[0];
    // Discards the notice of the new request, so that the next take() shows only what the added
    // channels cause.
    f.take();

    const auto add = [&](std::uint32_t userid, std::uint32_t channels) {
        QString pac = addxmltag(QString(), QStringLiteral("device"), QString::number(request.deviceid));
        pac = addxmltag(pac, QStringLiteral("request"), QString::number(request.requestref));
        pac = addxmltag(pac, QStringLiteral("channels"), QString::number(channels));
        return svreplykind(f.store.answer(svrequest("VIDEOADDTODOWNLOADREQUEST", pac), userid, {}));
    };
    // Another known user names an existing request, and channels it lacks, so only the ownership
    // can be the reason for the refusal.
    EXPECT_EQ(add(kother, 0b110), packmsgid(crerror));
    EXPECT_TRUE(f.take().empty());
    // The mask asks for channels 1 to 3, but the request already has 1. It still succeeds, and the
    // notice must hold 2 and 3 only.
    EXPECT_EQ(add(kowner, 0b111), packmsgid(crcmdok)); // channel 1 is there already
    std::vector<svpushed> notice = f.take();
    ASSERT_EQ(notice.size(), 1u);
    const QString data = getxmltag(notice[0].text, QStringLiteral("DATA"));
    EXPECT_EQ(getxmltag(notice[0].text, QStringLiteral("cmd")), QStringLiteral("VIDEOSQL"));
    EXPECT_EQ(getxmltag(data, QStringLiteral("notifycmd")).toInt(), int(vucmdaddchannels));
    EXPECT_EQ(getxmltag(data, QStringLiteral("requestref")).toUInt(), request.requestref);
    // expandxml splits the notice into one element per added channel. In each, RI-2 holds the
    // channel number and RI-3 its status; RI-1 must at least be filled.
    QStringList added;
    expandxml(getxmltag(data, QStringLiteral("notifydata")), added);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(getxmltag(added[0], QStringLiteral("RI-2")), QStringLiteral("2"));
    EXPECT_EQ(getxmltag(added[1], QStringLiteral("RI-2")), QStringLiteral("3"));
    EXPECT_EQ(getxmltag(added[1], QStringLiteral("RI-3")).toInt(), int(mdsrequested));
    EXPECT_FALSE(getxmltag(added[1], QStringLiteral("RI-1")).isEmpty());

    // No advance has run since the first request, so all three channels finish in this one step:
    // three notices and three files.
    f.now += tstoredvideoservice::kdownloadms;
    f.store.advance();
    EXPECT_EQ(f.take().size(), 3u);
    EXPECT_EQ(f.files.size(), 3);

    // A reset of one completed channel downloads it again.
    QString reset = addxmltag(QString(), QStringLiteral("devid"), QString::number(request.deviceid));
    // The reset names a single channel by its downloadref, so the other two must stay complete and
    // send nothing.
    reset = addxmltag(reset, QStringLiteral("dwnref"), QString::number(request.channels[0].downloadref));
    reset = addxmltag(reset, QStringLiteral("fullreq"), QStringLiteral("False"));
    ASSERT_EQ(svreplykind(f.store.answer(svrequest("VIDEORERQUEST", reset), kowner, {})), QStringLiteral("none"));
    // A small step is enough for the restarted channel to report once. The full duration then
    // completes it, and its file is counted again: three before, four now.
    f.now += 10;
    f.store.advance();
    ASSERT_EQ(f.take().size(), 1u);
    f.now += tstoredvideoservice::kdownloadms;
    f.store.advance();
    EXPECT_EQ(f.take().size(), 1u);
    EXPECT_EQ(f.files.size(), 4);

    // The third body turns the asset number into a letter, so it cannot be read as a number at
    // all.
    const struct
    {
        QString body;
    } bad[] = {{svdownloadbody(999, 1, QString())},  // no such vehicle
               {svdownloadbody(101, 0, QString())},  // no channel
               {svdownloadbody(101, 1, QString()).replace(QLatin1String("<asset>101"), QLatin1String("<asset>x"))}};
    for (const auto& b : bad) {
        EXPECT_EQ(svreplykind(f.store.answer(svrequest("VIDEODOWNLOADREQUEST", b.body), kowner, {})), packmsgid(crerror))
            << b.body.toStdString();
    }
    // Covers all three bodies at once: a refused request must not push anything either.
    EXPECT_TRUE(f.take().empty());
}

// The notification control sends its stored-video changes without waiting
// and drops any reply other than an error, a status, an activity, a result or
// a notice: a change made goes back with no answer, a bad one with an error.
TEST(StoredVideoChanges, AChangeMadeIsNotAnsweredABadOneIsRefused)
{
    svfixture f;
    ASSERT_EQ(svreplykind(f.store.answer(svrequest("VIDEODOWNLOADREQUEST", svdownloadbody(101, 0b11, QString())), kowner, {})),
              packmsgid(crcmdok));
    const auto mine = f.store.requests([](const tstoredvideorequest& q) { return q.sdate == ((9000u << 17) | 40000); });
    ASSERT_EQ(mine.size(), 1u);
    // Refers into the test's own list, not into the store, so q still holds the old references
    // after the changes below.
    const tstoredvideorequest& q = mine.front();
    // dwnref carries a channel's downloadref for changes to one channel, and the requestref for
    // the lock and the comment, which concern the whole request.
    const auto body = [&](std::uint32_t ref, const QString& extra) {
        QString b = addxmltag(QString(), QStringLiteral("devid"), QString::number(q.deviceid));
        b = addxmltag(b, QStringLiteral("dwnref"), QString::number(ref));
        return b + extra;
    };
    const QString channel = QString::number(q.channels[0].downloadref);
    // The removal comes last and takes the second channel, so the first one, which the other
    // changes touch, is left for the checks afterwards.
    const struct
    {
        const char* dataid;
        QString body;
    } changes[] = {
        {"VIDEOFILESEEN", body(q.channels[0].downloadref, QString())},
        {"VIDEOLOCKCHANGE", body(q.requestref, addxmltag(QString(), QStringLiteral("newdt"), QStringLiteral("123")))},
        {"VIDEOCOMMENTCHANGE", body(q.requestref, addxmltag(QString(), QStringLiteral("comment"), QStringLiteral("Seen")))},
        {"VIDEORERQUEST", body(q.channels[0].downloadref, addxmltag(QString(), QStringLiteral("fullreq"), QStringLiteral("False")))},
        {"VIDEORESUME", body(q.channels[0].downloadref, addxmltag(QString(), QStringLiteral("fullreq"), QStringLiteral("False")))},
        {"VIDEOREMOVE", body(q.channels[1].downloadref, addxmltag(QString(), QStringLiteral("fullreq"), QStringLiteral("False")))},
    };
    for (const auto& c : changes) {
        const std::optional<QStringList> answer = f.store.answer(svrequest(c.dataid, c.body), kowner, {});
        // An empty list is not the same as no answer: the change must be recognised, which gives a
        // value, and yet send nothing back. svreplykind would report "none" for both, so the
        // answer is checked directly.
        ASSERT_TRUE(answer.has_value()) << c.dataid;
        EXPECT_TRUE(answer->isEmpty()) << c.dataid << ": " << answer->join(' ').toStdString();
    }
    // The changes were made.
    const auto after = f.store.requests([&](const tstoredvideorequest& r) { return r.requestref == q.requestref; });
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().comment, QStringLiteral("Seen"));
    // The request began with two channels, from mask 0b11; one was removed.
    ASSERT_EQ(after.front().channels.size(), 1u);
    EXPECT_TRUE(after.front().channels[0].ownerviewed);
    // The lock was sent for the whole request, and its newdt must show up as the deletedate of the
    // channel.
    EXPECT_EQ(after.front().channels[0].deletedate, 123u);
    // A change that does not read is refused.
    EXPECT_EQ(svreplykind(f.store.answer(svrequest("VIDEOCOMMENTCHANGE", addxmltag(QString(), QStringLiteral("devid"), QStringLiteral("x"))),
                                         kowner, {})),
              packmsgid(crerror));
}

// The store is the service's: made again later (a restart of the hub, the same
// day at another hour or on a later day), every reference it served before
// names the same recording, and every file name the same span of the same
// recorder and channel; what was recorded then is still there (unless older
// than the days it shows).
TEST(StoredVideoStore, AReferenceNamesTheSameRecordingWhenTheStoreIsMadeAgain)
{
    struct made
    {
        std::vector<tstoredvideorequest> requests;
        // The value is a text such as "7001 1 start-end", so a single comparison covers recorder,
        // channel and span.
        std::map<QString, QString> files; // name: unit, channel and span
    };
    const std::vector<tstoredvideoasset> assets{{101, QStringLiteral("Demo Vehicle 01"), 7001, QStringLiteral("7001")},
                                                {102, QStringLiteral("Demo Vehicle 02"), 7002, QStringLiteral("7002")},
                                                {103, QStringLiteral("Demo Vehicle 03"), 7003, QStringLiteral("7003")}};
    // Each store gets a folder of its own that is gone when the lambda returns. Two stores
    // therefore share nothing but the arguments of seed, and equal references can only come from
    // those.
    const auto make = [&](std::uint32_t gmtnow) {
        QTemporaryDir dir;
        tstoredvideoservice store(dir.path());
        made m;
        store.seed(assets, 1001, QStringLiteral("Demo Fleet"), {kowner, kother}, gmtnow, 2002, QStringLiteral("127.0.0.1"),
                   29400, [&](const QString& name, const QString& unit, int channel, std::uint32_t s, std::uint32_t e) {
                       m.files[name] = QStringLiteral("%1 %2 %3-%4").arg(unit).arg(channel).arg(s).arg(e);
                   });
        m.requests = store.requests({});
        return m;
    };
    const std::uint32_t day = 9000;
    // The first pair lies 3 hours 58 minutes apart, from second 6480 to 20760. The last crosses
    // midnight: 6400 seconds to the end of the day and 3000 more, so the day number changes
    // although only 9400 seconds pass.
    const struct
    {
        const char* name;
        std::uint32_t first, again;
    } cases[] = {
        {"the same day, four hours later", (day << 17) | (1 * 3600 + 48 * 60), (day << 17) | (5 * 3600 + 46 * 60)},
        {"the same day, a second later", (day << 17) | 40000, (day << 17) | 40001},
        {"the next day", (day << 17) | 80000, ((day + 1) << 17) | 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const made before = make(c.first), after = make(c.again);
        ASSERT_FALSE(before.requests.empty());
        // The map points into after.requests, which outlives it and is not changed. A failed
        // emplace reveals a reference that was given twice.
        std::map<std::uint32_t, const tstoredvideorequest*> byref;
        for (const tstoredvideorequest& q : after.requests) {
            EXPECT_TRUE(byref.emplace(q.requestref, &q).second) << "reference " << q.requestref << " twice";
            // Nothing may be listed that starts later than the store's present.
            EXPECT_LE(q.sdate, c.again);
        }
        // Midnight six days before the present, so seven days are shown, today included. For a
        // present on day 9001 the oldest is 8995, and a recording of day 8994 drops out.
        const std::uint32_t oldest = ((c.again >> 17) - 6) << 17;
        int kept = 0;
        for (const tstoredvideorequest& q : before.requests) {
            const auto it = byref.find(q.requestref);
            if (q.sdate < oldest) {
                // A reference that has aged out must be absent, not passed on to another
                // recording.
                EXPECT_EQ(it, byref.end()) << "reference " << q.requestref;
                continue;
            }
            ASSERT_NE(it, byref.end()) << "reference " << q.requestref << " is gone";
            const tstoredvideorequest& r = *it->second;
            ++kept;
            EXPECT_EQ(r.assetid, q.assetid);
            EXPECT_EQ(r.deviceid, q.deviceid);
            EXPECT_EQ(r.sdate, q.sdate) << "reference " << q.requestref;
            EXPECT_EQ(r.edate, q.edate) << "reference " << q.requestref;
            EXPECT_EQ(r.comment, q.comment);
            // This has to stop the test on a mismatch, since the loop below indexes both channel
            // lists by the size of one.
            ASSERT_EQ(r.channels.size(), q.channels.size());
            for (std::size_t i = 0; i < q.channels.size(); ++i) {
                EXPECT_EQ(r.channels[i].downloadref, q.channels[i].downloadref);
                EXPECT_EQ(r.channels[i].channel, q.channels[i].channel);
                EXPECT_EQ(r.channels[i].filename, q.channels[i].filename);
            }
        }
        // Without this the test would pass even if every earlier request had been skipped as too
        // old.
        EXPECT_GT(kept, 0);
        for (const auto& [name, what] : before.files) {
            const auto it = after.files.find(name);
            // A name may disappear as its recording ages out; what it must not do is come back for
            // another span, recorder or channel.
            if (it != after.files.end())
                EXPECT_EQ(it->second, what) << name.toStdString();
        }
    }
}
