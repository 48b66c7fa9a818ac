// The stored-video list: its span rules and labels, the tree over the local
// table (local days, scopes, the rebuild that keeps expansion and focus) and
// the notices applied in place.

#include "recorded_fixture.h"

#include "data/datasystem.h"
#include "data/systemnotify.h"
#include "foundation/Calendarselectfrme.h"
#include "foundation/flyingcontainer.h"
#include "foundation/imagelist.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "support/qtwait.h"
#include "video/recorded/videolistfrme.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace vl = vo::videolist;

namespace {

// Hour and minute may be left out, which gives midnight, the very first moment of that day.
TDateTime local(int y, int m, int d, int hh = 0, int mm = 0)
{
    return EncodeDateTime(QDate(y, m, d), QTime(hh, mm));
}

// The C locale keeps day and month names English on any machine. Milliseconds are printed so that
// a span ending at 23:59:59.999 can't be mistaken for one ending at the next midnight.
QString stamp(TDateTime t)
{
    return QLocale::c().toString(TDateTimeToDateTime(t), QStringLiteral("ddd dd MMM yyyy hh:mm:ss.zzz"));
}

// Wednesday 16 December 2026, 20:00.
const TDateTime know = local(2026, 12, 16, 20, 0);

TEST(VideoListSpan, StepsIntoTheFutureAreRefused)
{
    // Each case already holds the present moment in its span. A TDateTime counts days, so know +
    // 0.1 is 22:24 the same evening, still Wednesday; Monday 14 December lies in this week and 1
    // December in this month.
    struct step
    {
        std::uint8_t type;
        TDateTime b;
    };
    for (const step& s : {step{vldstday, know}, step{vldstday, know + 0.1}, step{vldstweek, local(2026, 12, 14, 1)},
                          step{vldstmonth, local(2026, 12, 1)}}) {
        std::uint8_t type = s.type;
        TDateTime b = s.b;
        // scrollspan takes type and date by reference and writes the new span into them, so a
        // refusal must leave both as they were as well as return false.
        EXPECT_FALSE(vl::scrollspan(type, b, true, know)) << int(s.type);
        EXPECT_EQ(b, s.b);
        EXPECT_EQ(type, s.type);
    }
    std::uint8_t type = vldstweek;
    // Seven days on from Friday the 11th is Friday the 18th, two days after now. The step is still
    // allowed, because the week it lands in, from Monday the 14th, has begun.
    TDateTime b = local(2026, 12, 11, 9);
    EXPECT_TRUE(vl::scrollspan(type, b, true, know));
    EXPECT_EQ(stamp(b), "Fri 18 Dec 2026 09:00:00.000") << "a past week moves on into this one";
}

TEST(VideoListSpan, PreviousOnTwentyFourHoursShowsThePreviousDay)
{
    // Stepping back turns the rolling window into a calendar day: the type changes along with the
    // date, and the span runs from midnight to midnight instead of from 20:00 to 20:00.
    std::uint8_t type = vldst24hr;
    TDateTime b = know;
    EXPECT_TRUE(vl::scrollspan(type, b, false, know));
    EXPECT_EQ(type, vldstday);
    EXPECT_EQ(vl::spanlabel(type, b, know), "Tue 15 Dec 2026");
    const vl::aspan s = vl::spanof(type, b, know);
    EXPECT_EQ(stamp(s.start), "Tue 15 Dec 2026 00:00:00.000");
    EXPECT_EQ(stamp(s.end), "Tue 15 Dec 2026 23:59:59.999");
}

TEST(VideoListSpan, SpansAndLabels)
{
    // A null label means the label is not compared in the loop; the month row uses this.
    struct row
    {
        std::uint8_t type;
        TDateTime b;
        const char *label, *start, *end;
    };
    // The date given may fall anywhere in its period, and spanof finds the edges. 10 December is a
    // Thursday, so its week opens on Monday the 7th; 10 February gives the whole month, 28 days in
    // 2026.
    const row rows[] = {
        {vldst24hr, know, "Last 24 Hrs", "Tue 15 Dec 2026 20:00:00.000", "Wed 16 Dec 2026 20:00:00.000"},
        // The current week: the 168 hours before now, from the start of that day.
        {vldstweek, local(2026, 12, 15, 8), "Last 7 Days", "Wed 09 Dec 2026 00:00:00.000", "Wed 16 Dec 2026 20:00:00.000"},
        // A past week: Monday to the end of Sunday.
        {vldstweek, local(2026, 12, 10, 8), "Week (Mon 07 Dec 2026)", "Mon 07 Dec 2026 00:00:00.000",
         "Sun 13 Dec 2026 23:59:59.999"},
        {vldstmonth, local(2026, 2, 10), nullptr, "Sun 01 Feb 2026 00:00:00.000", "Sat 28 Feb 2026 23:59:59.999"},
    };
    for (const row& r : rows) {
        if (r.label)
            EXPECT_EQ(vl::spanlabel(r.type, r.b, know), QLatin1String(r.label));
        const vl::aspan s = vl::spanof(r.type, r.b, know);
        EXPECT_EQ(stamp(s.start), QLatin1String(r.start)) << int(r.type);
        EXPECT_EQ(stamp(s.end), QLatin1String(r.end)) << int(r.type);
    }
    // The month name comes in the language of the machine, so the expected text is built from the
    // system locale; a fixed English name would fail elsewhere.
    EXPECT_EQ(vl::spanlabel(vldstmonth, local(2026, 2, 10), know), QLocale::system().monthName(2) + " 2026");
}

// Runs the frame without a comms engine, on a local table the test fills itself. A test adds rows,
// sets the scope and calls tablesloaded, which builds the tree as if a request had just brought
// the table.
class VideoListTree : public ::testing::Test
{
protected:
    // Declared before the frame, which holds a pointer to this database, so that it is also
    // destroyed after it.
    tsvtable t;
    std::unique_ptr<Tvideolistframe> frame;
    QStringList errors;

    void SetUp() override
    {
        // The frame comes first because it supplies the table name. Its request timer is stopped
        // so that no delayed request fires in the middle of a test.
        frame = std::make_unique<Tvideolistframe>(nullptr, nullptr, &t.db);
        frame->fshowerror = [this](const QString& e) { errors << e; };
        frame->delayedrequesttimer->stop();
        t.create(frame->tablename());
    }
    void TearDown() override { frame.reset(); }
    // Writes the request fields directly, without opening the list; the tree follows at the next
    // tablesloaded.
    void scope(std::uint8_t level, std::uint32_t id, std::uint32_t org)
    {
        frame->rrequestlevel = level;
        frame->rrequestlevelid = id;
        frame->rrequestorgid = org;
    }
    // Looks at the direct children of one parent only and takes the first whose text starts with
    // the given one. A miss returns an invalid index, which as a parent means the root, so a
    // nested find whose inner search fails goes on to search the top level.
    QModelIndex find(const QString& text, const QModelIndex& parent = {})
    {
        QAbstractItemModel* m = frame->model;
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (m->data(i, Qt::DisplayRole).toString().startsWith(text))
                return i;
        }
        return {};
    }
    // The model hands out children on demand, so they are fetched before the node is opened.
    void expand(const QModelIndex& i)
    {
        if (frame->model->canFetchMore(i))
            frame->model->fetchMore(i);
        frame->vtree->expand(i);
    }
    // The tree as shown: every node with its children while expanded.
    QStringList shown(const QModelIndex& parent = {}, const QString& indent = {})
    {
        QStringList out;
        QAbstractItemModel* m = frame->model;
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            // A request's text has two lines; joining them with a slash keeps one string per row.
            // The star marks the current row, so a lost focus shows up in the comparison.
            out << indent + m->data(i, Qt::DisplayRole).toString().replace("\r\n", " / ") +
                       (frame->vtree->currentIndex() == i ? " *" : "");
            // Children of a collapsed node are left out, so a lost expansion shows as missing
            // lines.
            if (frame->vtree->isExpanded(i))
                out += shown(i, indent + "  ");
        }
        return out;
    }
    // Start times are packed GMT seconds, so 2 minutes puts the end 120 later, and the row reads
    // "[2 min]". The download reference is ten times the request's, which keeps the two kinds of
    // reference apart.
    void request(std::uint32_t asset, const QString& name, std::uint32_t ref, std::uint32_t s, int minutes,
                 const QString& comment = "Check")
    {
        tsvrow r;
        r.assetid = asset;
        r.assetname = name;
        r.requestref = ref;
        r.downloadref = ref * 10;
        r.sdate = s;
        r.edate = s + std::uint32_t(minutes * 60);
        r.comment = comment;
        t.add(r);
    }
};

TEST_F(VideoListTree, RequestsStandUnderTheirLocalDay)
{
    // The Etc zones have their sign reversed: Etc/GMT-2 is two hours ahead of UTC. There 23:30 on
    // the 1st becomes 01:30 on the 2nd, and 01:00 on the 3rd becomes 03:00. In Etc/GMT+2 the same
    // requests fall at 21:30 on the 1st and 23:00 on the 2nd.
    request(100, "Van 1", 1, gmtpacked(2026, 12, 1, 23, 30), 2);
    request(100, "Van 1", 2, gmtpacked(2026, 12, 3, 1, 0), 5);
    scope(vrlasset, 100, 1001);
    const struct
    {
        const char* zone;
        QStringList days;
    } zones[] = {{"Etc/GMT-2", {"Wed 02 Dec 2026", "Thu 03 Dec 2026"}}, {"Etc/GMT+2", {"Tue 01 Dec 2026", "Wed 02 Dec 2026"}}};
    for (const auto& z : zones) {
        // The zone must be in force before tablesloaded, which sorts the requests into days.
        tzscope tz(z.zone);
        frame->tablesloaded();
        EXPECT_EQ(shown(), z.days) << z.zone;
    }
    tzscope tz("Etc/GMT-2");
    // The tree still stands as built for the loop's last zone, so it is built again before its
    // rows are opened.
    frame->tablesloaded();
    expand(find("Wed 02"));
    expand(find("Thu 03"));
    EXPECT_EQ(shown(), (QStringList{"Wed 02 Dec 2026", "  01:30 [2 min] / Check", "Thu 03 Dec 2026",
                                    "  03:00 [5 min] / Check"}));
}

// Organisations and requests carry the data module's images 2 and 46, the
// assets and days between them none.
TEST_F(VideoListTree, OrganisationsAndRequestsShowTheirImages)
{
    Tdatasystem ds;
    Tdatasystem* held = datasystem;
    // The global data module is swapped for a local one, and put back at the end.
    datasystem = &ds;
    ASSERT_NE(ds.pnglistimages, nullptr);
    request(100, "Van 1", 1, gmtpacked(2026, 12, 1, 10, 0), 2);
    scope(vrluser, 2001, 1001);
    frame->fuserlevel = [] { return std::uint8_t(ulsystem); };
    frame->tablesloaded();
    // Gives an empty image for a node without an icon. Both sides are brought to one pixel format,
    // so that equal pictures compare equal.
    const auto image = [this](const QModelIndex& i) {
        const QIcon icon = frame->model->data(i, Qt::DecorationRole).value<QIcon>();
        return icon.isNull() ? QImage() : icon.pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const auto want = [&ds](int index) { return ds.pnglistimages->image(index).convertToFormat(QImage::Format_ARGB32); };
    const QModelIndex org = find("Demo Fleet");
    ASSERT_TRUE(org.isValid());
    EXPECT_EQ(image(org), want(2));
    expand(org);
    const QModelIndex asset = frame->model->index(0, 0, org);
    EXPECT_TRUE(image(asset).isNull());
    expand(asset);
    const QModelIndex day = frame->model->index(0, 0, asset);
    EXPECT_TRUE(image(day).isNull());
    expand(day);
    const QModelIndex req = frame->model->index(0, 0, day);
    frame->model->data(req, Qt::DisplayRole);
    ASSERT_EQ(frame->model->nodeof(req)->data.dataorigin, vldovideoreq);
    EXPECT_EQ(image(req), want(46));
    // If the two images were alike, the checks above could not tell an organisation's image from a
    // request's.
    EXPECT_NE(want(2), want(46));
    // The local data module dies with this body, before TearDown runs, so the frame has to go here
    // while the module still exists.
    frame.reset();
    datasystem = held;
}

TEST_F(VideoListTree, UserScopeRootsFollowTheOperatorsLevel)
{
    request(100, "Van 1", 1, gmtpacked(2026, 12, 1, 10, 0), 2);
    scope(vrluser, 2001, 1001);
    // System and agent operators get the organisation as root; organisation and plain users start
    // straight at its assets.
    for (const auto& [level, root] : {std::pair{ulsystem, "Demo Fleet"}, std::pair{ulagent, "Demo Fleet"},
                                      std::pair{ulorg, "Van 1"}, std::pair{uluser, "Van 1"}}) {
        // A structured binding can't be captured by a lambda before C++20, hence the plain copy.
        const std::uint8_t l = level;
        frame->fuserlevel = [l] { return l; };
        frame->tablesloaded();
        EXPECT_EQ(shown(), QStringList{QLatin1String(root)}) << int(level);
    }
}

TEST_F(VideoListTree, RefreshKeepsExpansionAndFocusAndCollapsesAMovedRow)
{
    // In UTC the row times read the same as the packed GMT times below.
    tzscope tz("UTC");
    request(100, "Van 1", 1, gmtpacked(2026, 12, 1, 10, 0), 2);
    request(100, "Van 1", 2, gmtpacked(2026, 12, 1, 11, 0), 3);
    request(200, "Van 2", 3, gmtpacked(2026, 12, 2, 9, 0), 1);
    scope(vrlorg, 1001, 1001);
    frame->tablesloaded();
    expand(find("Van 1"));
    expand(find("Tue 01", find("Van 1")));
    frame->vtree->setCurrentIndex(find("11:00", find("Tue 01", find("Van 1"))));
    const QStringList before{"Van 1", "  Tue 01 Dec 2026", "    10:00 [2 min] / Check", "    11:00 [3 min] / Check *",
                             "Van 2"};
    EXPECT_EQ(shown(), before);

    // Marks the coming load as a refresh of the same list, not a fresh start. It is set anew
    // before each rebuild in this test.
    frame->nocleartableflag = true;
    frame->tablesloaded();
    EXPECT_EQ(shown(), before);

    // A changed comment is rebuilt in place.
    EXPECT_EQ(vl::applystoredvideonotice(t.db, frame->tablename(),
                                         "<cmd>1</cmd><reqref>1</reqref><deviceid>7</deviceid><comment>Seen</comment>"),
              vl::anoticeresult::applied);
    // The notice changed only the table; the tree shows the new comment after this rebuild.
    frame->nocleartableflag = true;
    frame->tablesloaded();
    EXPECT_EQ(shown(), (QStringList{"Van 1", "  Tue 01 Dec 2026", "    10:00 [2 min] / Seen",
                                    "    11:00 [3 min] / Check *", "Van 2"}));

    // An asset that sorts first takes the first row: that row now holds another item.
    request(50, "Truck 0", 4, gmtpacked(2026, 12, 2, 9, 0), 1);
    // Van 1 moves from the first row to the second. It is opened again, but the day inside it
    // comes back collapsed, and no visible row carries the star any more.
    frame->nocleartableflag = true;
    frame->tablesloaded();
    // Truck 0 is collapsed; Van 1, now on the second row, is expanded again.
    EXPECT_EQ(shown(), (QStringList{"Truck 0", "Van 1", "  Tue 01 Dec 2026", "Van 2"}));
}

TEST_F(VideoListTree, NoticeRebuildsAndTellsThePickers)
{
    asystemnotifyobject bus;
    asystemnotifyobject* held = SystemNotifyEngine;
    SystemNotifyEngine = &bus;
    QStringList refreshes;
    std::mutex lock;
    // Only the address matters: it identifies the owner when registering and deregistering.
    int receiver = 0;
    bus.registernotifyowner(
        &receiver,
        [&](asystemnotifymsgid id, const QString& data) {
            // The bus may call from another thread, so the list of refreshes is read and written
            // under the lock.
            std::lock_guard g(lock);
            if (id == snmidstoredvideorefresh)
                refreshes << data;
        },
        0, snrtstorevideopanel);
    {
        // A list of its own, made after the test's bus is in place, since the fixture's frame was
        // built in SetUp under the former one. The block ends its life before the bus is put back.
        Tvideolistframe list(nullptr, nullptr, &t.db);
        list.delayedrequesttimer->stop();
        t.create(list.tablename());
        tsvrow r;
        r.sdate = gmtpacked(2026, 12, 1, 10, 0);
        r.edate = r.sdate + 120;
        t.add(r);
        list.rrequestlevel = vrlorg;
        list.rrequestlevelid = 1001;
        list.tablesloaded();
        const QModelIndex van = list.model->index(0, 0);
        list.model->fetchMore(van);
        list.vtree->expand(van);
        list.storedvideochange("<cmd>7</cmd><deviceid>7</deviceid><downloadref>11</downloadref><notifydata><filename>"
                               "x</filename><status>6</status><resultstatus>1</resultstatus><lasterrorcode>0"
                               "</lasterrorcode><lasttimestamp>0</lasttimestamp></notifydata>");
        // The table is already changed when storedvideochange returns, while the rebuild of the
        // tree is queued and has to be waited for.
        EXPECT_EQ(t.column("status"), "6");
        VO_TRY_VERIFY(!list.frebuildqueued);
        // The index is taken afresh, as the rebuild may have made the earlier one stale.
        EXPECT_TRUE(list.vtree->isExpanded(list.model->index(0, 0)));
        // Exactly one refresh must arrive, carrying this list's table prefix.
        VO_TRY_VERIFY([&] {
            std::lock_guard g(lock);
            return refreshes == QStringList{list.tableprefix()};
        }());
        // Seen changes nothing and tells nobody.
        list.storedvideochange("<cmd>6</cmd><deviceid>7</deviceid><reqref>1</reqref>");
        // A full refresh for a span ending before the list's sends nothing.
        list.rreqsdate = gmtpacked(2026, 12, 5, 0, 0);
        // The list now covers 5 to 6 December, while the notice's span ends at 23:00 on the 4th,
        // an hour before that begins.
        list.rreqedate = gmtpacked(2026, 12, 6, 0, 0);
        list.fullvideorefresh(QStringLiteral("<sdate>%1</sdate><edate>%2</edate>")
                                  .arg(gmtpacked(2026, 12, 1, 0, 0))
                                  .arg(gmtpacked(2026, 12, 4, 23, 0)));
        // The flag still being down shows that no refresh was prepared.
        EXPECT_FALSE(list.nocleartableflag);
    }
    bus.deregisternotifyowner(&receiver);
    SystemNotifyEngine = held;
    std::lock_guard g(lock);
    // Still the single refresh from the status notice: neither of the later notices added one.
    EXPECT_EQ(refreshes.size(), 1);
}

TEST_F(VideoListTree, SpanControlsThatChangeNothingStartNoRequest)
{
    const TDateTime gmtnow = GetGMTTime(know);
    // A fixed clock makes "today" the 16th whenever the test runs.
    frame->fgmtnow = [gmtnow] { return gmtnow; };
    frame->rrequestdate = date2int(gmtnow);
    frame->setdatetype(vldstday);
    // Clears whatever the setup started, so an active timer further down can only come from the
    // step being checked.
    frame->delayedrequesttimer->stop();
    frame->datescrollbtnclick(true);
    EXPECT_FALSE(frame->delayedrequesttimer->isActive());
    EXPECT_EQ(frame->rrequestdate, date2int(gmtnow));

    // The calendar's choice of the same day.
    auto* calendar = new TCalendarSelectFrame;
    // Rounding down drops the 20:00 and leaves midnight of the day already shown.
    calendar->setthedate(date2int(std::floor(know)));
    frame->dateselectcontainer->setcontrol(calendar);
    frame->closedateselectcontainer(calendar);
    // Lets work queued by the closing run first; otherwise the timer might look idle merely
    // because nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->delayedrequesttimer->isActive());

    // The counterpart: a step that does change the span starts the timer, so the idle checks above
    // mean something.
    frame->datescrollbtnclick(false);
    EXPECT_TRUE(frame->delayedrequesttimer->isActive());
    EXPECT_EQ(frame->datedisplay->text(), "Tue 15 Dec 2026");
}

} // namespace
