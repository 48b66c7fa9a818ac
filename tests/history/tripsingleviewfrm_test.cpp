// The single trip view and the movement panel around it: what a trip or a
// parked period shows with its neighbours, the periods of the rows' and the
// view's video, stepping, the snapshot scan and the sections' heights.

#include "data/globals.h"
#include "data/options.h"
#include "foundation/universal_catalogue.h"
#include "history/mapmovementfrm.h"
#include "history/movementfixture.h"
#include "history/tripdblistfrme.h"
#include "history/tripdbfunc.h"
#include "history/tripfakes.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripsummarydisplayfrm.h"
#include "support/qtwait.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

// Also written out as 5 in the expected download and scan texts, which must change with it.
constexpr std::uint32_t kviewasset = 5;

// Shifts a packed GMT time by seconds and leaves it in GMT; the download test converts the result
// to local time itself.
std::uint32_t moved(std::uint32_t packedgmt, int seconds)
{
    return date2int(int2date(packedgmt) + seconds / 86400.0);
}

// Remembers the scanner the view hands over without owning it, so the test can see that the view
// passed on the one it was given.
class ascanowner : public atripviewowner
{
public:
    asnapshotviewpanel* scanner = nullptr;
    asnapshotviewpanel* SnapScanner() override { return scanner; }
    void setSnapScanner(asnapshotviewpanel* s) override { scanner = s; }
};

// A day of trips 2, 4, 6 with parked periods 1, 3, 5 before them and 7 after
// the last, and a stop 8 in trip 4.
struct tripview : ::testing::Test
{
    amovementzone zone{"Europe/Berlin"};
    amovementpackage pkg;
    auserprofileobject profile;
    recordingwindow window;
    fakevideoparts parts;
    arecordingmovementmap map;
    ascanowner owner;
    const QDate day{2026, 6, 10};
    // Takes a local time of the test's day and gives the packed GMT value that the tables hold.
    std::uint32_t at(int h, int m, int s = 0) const { return packedat(day, QTime(h, m, s)); }

    void SetUp() override
    {
        userprofile = &profile;
        setmainformservices(&window);
        setmainformlaunchers(&window);
        // Each period up to 7 starts exactly where the one before it ends, so a trip has a parked
        // neighbour on either side as long as no test deletes it.
        pkg.addstop(1, kviewasset, at(6, 0), at(7, 0), 3, {28, -26});
        pkg.addtrip(2, kviewasset, at(7, 0), at(7, 30), {28, -26}, {28.1, -26}, "Home", "Depot", 100, 112);
        pkg.addstop(3, kviewasset, at(7, 30), at(7, 30, 40), 3, {28.1, -26}, "Depot");
        pkg.addtrip(4, kviewasset, at(7, 30, 40), at(9, 0), {28.1, -26}, {28.3, -26}, "Depot", "Mine", 112, 150, 1);
        pkg.addstop(5, kviewasset, at(9, 0), at(10, 0), 3, {28.3, -26}, "Mine");
        // The last two numbers make the distance: 190 - 150 is the 40 km expected beside the last
        // parked period.
        pkg.addtrip(6, kviewasset, at(10, 0), at(11, 0), {28.3, -26}, {28, -26}, "Mine", "Home", 150, 190);
        pkg.addstop(7, kviewasset, at(11, 0), at(12, 0), 3, {28, -26}, "Home");
        pkg.addstop(8, kviewasset, at(8, 0), at(8, 5), 1, {28.2, -26}, "Stop");
        // The stop takes over the UID of trip 4, and a stationary item is then opened with UID 4.
        // The update has to follow the insert of row 8.
        pkg.exec("UPDATE " + pkg.table("mapstationary") + " SET UID=4 WHERE UID=8");
        pkg.exec(tripdbfunc::posstatuscreatesql(pkg.prefix));
        // Nine positions from 07:31 to 08:51, ten minutes apart and all inside trip 4, so trip 2
        // has none and row 1 of trip 4's grid is 07:41.
        for (int m = 0; m < 90; m += 10)
            pkg.addposition(kviewasset, 9, at(7, 31) + std::uint32_t(m * 60), 0);
    }
    void TearDown() override
    {
        setmainformservices(nullptr);
        setmainformlaunchers(nullptr);
        userprofile = nullptr;
    }
    // The record a caller would hand to the view. The places are the same for every item; only the
    // type, UID and times vary.
    zqtripdetailsrecord item(amovementobjtypes type, int uid, std::uint32_t s, std::uint32_t e)
    {
        zqtripdetailsrecord t;
        t.valid = true;
        t.triptype = type;
        t.UID = uid;
        t.starttime = s;
        t.endtime = e;
        t.startpos = {28, -26};
        t.endpos = {28.1, -26};
        return t;
    }
    // Builds the view and fills it at once, so everything activatedisplay depends on is set before
    // that call at the end. A video device of 0 makes an asset that is only tracked. The view
    // points to the map and owner of the fixture and must be destroyed before them.
    std::unique_ptr<Tsingletripviewframe> view(amovementobjtypes type, int uid, std::uint32_t s, std::uint32_t e,
                                               std::uint32_t videodevice = 901)
    {
        auto v = std::make_unique<Tsingletripviewframe>(nullptr);
        v->resize(480, 700);
        v->setAttribute(Qt::WA_DontShowOnScreen);
        v->show();
        v->fmovementowner = &owner;
        v->ftripfileid = pkg.prefix;
        v->fmovementtype = type;
        v->fUID = uid;
        v->fassetid = kviewasset;
        v->fmap = &map;
        v->ftripdetails = item(type, uid, s, e);
        v->fassetdetails.valid = true;
        v->fassetdetails.assetid = kviewasset;
        v->fassetdetails.assetname = QStringLiteral("Demo Vehicle 03");
        v->fassetdetails.videodevice = videodevice;
        v->fassetdetails.videodevtype = videodevice ? dtvelmoramdvr : dtnoncomms;
        v->activatedisplay(false);
        return v;
    }
};

} // namespace

TEST_F(tripview, ATripWithItsParkedNeighbours)
{
    auto v = view(motstarttrip, 2, at(7, 0), at(7, 30));
    EXPECT_EQ(v->assetname->text(), QStringLiteral("TRIP"));
    // The latest is at the top: the parked period after the trip stands above its end row and the
    // one before it below its start row. The tag of such a line is the UID of the neighbour.
    EXPECT_TRUE(v->bottomparked->isVisibleTo(v.get()));
    EXPECT_EQ(v->bottomparked->property("tag").toInt(), 1);
    EXPECT_EQ(v->topparked->property("tag").toInt(), 3);
    EXPECT_TRUE(v->topparked->text().startsWith(QStringLiteral("07:30:00 - 07:30:40 [40 sec]")));
    EXPECT_EQ(v->toprow->MovementType(), motendtrip);
    EXPECT_EQ(v->bottomrow->MovementType(), motstarttrip);
    // Trip 2 has neither stops nor positions: only sections with rows stay.
    EXPECT_FALSE(v->TripPositionsSection->isVisibleTo(v.get()));
    EXPECT_FALSE(v->tripstationarySection->isVisibleTo(v.get()));
    EXPECT_FALSE(v->tripeventsection->isVisibleTo(v.get()));
}

TEST_F(tripview, TheFirstTripAndTheLastParkedPeriod)
{
    // The row must go before the view is made, since view() loads the neighbours straight away.
    pkg.exec("DELETE FROM " + pkg.table("mapstationary") + " WHERE UID=1");
    auto first = view(motstarttrip, 2, at(7, 0), at(7, 30));
    EXPECT_FALSE(first->bottomparked->isVisibleTo(first.get()));
    EXPECT_TRUE(first->topparked->isVisibleTo(first.get()));
    // Two rows and 18 pixels more, with one of the two parked lines hidden.
    EXPECT_EQ(first->tripdetailpanel->height(), 2 * Ttripsummarydisplayframe::designheight + 18);

    // Nothing follows period 7, so the upper line is hidden. The lower line is the trip before it,
    // UID 6, and a parked period needs just one row.
    auto last = view(motparked, 7, at(11, 0), at(12, 0));
    EXPECT_EQ(last->assetname->text(), QStringLiteral("PARKED"));
    EXPECT_FALSE(last->bottomrow->isVisibleTo(last.get()));
    EXPECT_FALSE(last->topparked->isVisibleTo(last.get()));
    EXPECT_TRUE(last->bottomparked->isVisibleTo(last.get()));
    EXPECT_EQ(last->bottomparked->property("tag").toInt(), 6);
    EXPECT_TRUE(last->bottomparked->text().endsWith(QStringLiteral("] 40 km")));
}

// The view's HTML texts are drawn at their 8 points: each fits its label.
TEST_F(tripview, TheDurationTextsFitTheirLabels)
{
    auto trip = view(motstarttrip, 2, at(7, 0), at(7, 30));
    auto parked = view(motparked, 5, at(9, 0), at(10, 0));
    const std::pair<QLabel*, QString> labels[] = {{trip->toprow->endtripinfo, QStringLiteral("30 min")},
                                                  {parked->toprow->stopduration, QStringLiteral("1 hrs")}};
    for (const auto& [label, text] : labels) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(label->isVisibleTo(label->window()));
        EXPECT_TRUE(label->property("html").toString().contains(text));
        EXPECT_TRUE(label->property("html").toString().contains(QStringLiteral("size=\"8\"")));
        // A label without a width would make the height comparison below meaningless.
        ASSERT_GT(label->width(), 0);
        // heightForWidth gives the height the text needs at the label's present width, wrapping
        // included, so a text that breaks onto a second line is caught.
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
    }
}

TEST_F(tripview, TimeRanges)
{
    // No view is needed for these texts, only the fixture's zone, because the packed values are
    // shown as local times.
    EXPECT_EQ(Tsingletripviewframe::parkedinfo(at(7, 30), at(7, 30, 40)), QStringLiteral("07:30:00 - 07:30:40"));
    EXPECT_EQ(Tsingletripviewframe::parkedinfo(at(7, 30), at(9, 0)), QStringLiteral("07:30 - 09:00"));
    EXPECT_EQ(Tsingletripviewframe::parkedinfo(at(23, 0), packedat(day.addDays(1), QTime(1, 0))),
              QStringLiteral("Wed 23:00 - Thu 01:00"));
}

TEST_F(tripview, AStationaryItemWhoseTripIsMissingShowsAsATrip)
{
    // The stop is still there but its trip is not. The view falls back to a trip's heading and end
    // row while fmovementtype keeps the kind that was asked for.
    pkg.exec("DELETE FROM " + pkg.table("maptrips") + " WHERE UID=4");
    auto v = view(motstationary, 4, at(8, 0), at(8, 5));
    EXPECT_EQ(v->assetname->text(), QStringLiteral("TRIP"));
    EXPECT_EQ(v->fmovementtype, motstationary);
    EXPECT_EQ(v->toprow->MovementType(), motendtrip);
}

// Periods reaching the main window, under a zone away from GMT: replay in GMT.
TEST_F(tripview, VideoPeriodsOfTheRowsAndOfTheView)
{
    const std::uint32_t s = at(7, 30, 40), e = at(9, 0);
    auto v = view(motstationary, 4, s, e);
    // The expected periods below are built on s, so a view that settled on another start would
    // make them pointless.
    ASSERT_EQ(v->ftripdetails.starttime, s);
    tmovementinfoobject replay;
    replay.stringinfo = QStringLiteral("VIDEOREPLAY");
    replay.numberinfo = 1;
    // Both rows replay 300 seconds, mirrored: the start row from 07:30:10 to 07:35:10 and the end
    // row from 08:55:30 to 09:00:30, local time.
    const std::pair<Ttripsummarydisplayframe*, std::pair<std::uint32_t, std::uint32_t>> rows[] = {
        {v->bottomrow, {moved(s, -30), moved(s, 270)}}, {v->toprow, {moved(e, -270), moved(e, 30)}}};
    for (const auto& [row, period] : rows) {
        // The window keeps the videos of earlier rounds, so the wait is for one more than before.
        const std::size_t before = window.videos.size();
        v->listitemclick(row, &replay);
        VO_TRY_COMPARE(window.videos.size(), before + 1);
        EXPECT_EQ(window.lastreplay, period);
    }
    // The view's own button covers the whole trip with 30 seconds added at both ends, 07:30:10 to
    // 09:00:30.
    v->avreplaybtn->click();
    parts.last->click(3);
    VO_TRY_COMPARE(window.videos.size(), std::size_t(3));
    EXPECT_EQ(window.lastreplay, std::make_pair(moved(s, -30), moved(e, 30)));

    // The single row of a parked period stands for both its ends, so it replays all of it, from
    // 08:59:30 to 10:00:30 local time.
    auto parked = view(motparked, 5, at(9, 0), at(10, 0));
    parked->listitemclick(parked->toprow, &replay);
    VO_TRY_COMPARE(window.videos.size(), std::size_t(4));
    EXPECT_EQ(window.lastreplay, std::make_pair(moved(at(9, 0), -30), moved(at(10, 0), 30)));

    tmovementinfoobject download;
    // Written in lower case while the replay command above is in capitals; both spellings must be
    // understood.
    download.stringinfo = QStringLiteral("videodownload");
    download.numberinfo = 3;
    window.calls.clear();
    parked->listitemclick(parked->toprow, &download);
    // The period is the same as for the replay but converted to local time, and the final 3 is the
    // numberinfo of the request.
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("download 5 11 %1 %2 3")
                                            .arg(date2int(GetLocalTime(int2date(moved(at(9, 0), -30)))))
                                            .arg(date2int(GetLocalTime(int2date(moved(at(10, 0), 30)))))});
}

TEST_F(tripview, ATrackingOnlyAssetIsToldAndNothingIsAsked)
{
    auto v = view(motstarttrip, 2, at(7, 0), at(7, 30), 0);
    QStringList messages;
    // Catches the message in a list; it has to be in place before the click that causes it.
    v->frowvideo->fmessage = [&](const QString& m) { messages << m; };
    tmovementinfoobject replay;
    replay.stringinfo = QStringLiteral("VIDEOREPLAY");
    replay.numberinfo = 1;
    v->listitemclick(v->bottomrow, &replay);
    VO_TRY_COMPARE(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Asset does not have a video streaming device installed"));
    EXPECT_TRUE(window.calls.isEmpty());
}

TEST_F(tripview, TheSnapshotScanOfATrip)
{
    arecordingscanner scanner;
    window.snapshot = &scanner;
    // A set bit blocks the function, so the first click must reach neither the window nor the
    // scanner.
    options().userfunctions = std::uint16_t(1u << ufblockreplayvideo);
    auto v = view(motstarttrip, 4, at(7, 30, 40), at(9, 0));
    v->snapshotscanbtnClick();
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_TRUE(scanner.calls.isEmpty());

    // The options are global, so this also keeps the block from reaching later tests. The checks
    // above are EXPECTs, which let the test go on to this line even when they fail.
    options().userfunctions = 0;
    v->snapshotscanbtnClick();
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("snapshotscan 5 Demo Vehicle 03 0")});
    EXPECT_EQ(owner.scanner, &scanner);
    EXPECT_EQ(scanner.calls.last(), QStringLiteral("scan %1 4").arg(pkg.prefix));
    // The positions grid limits the scanner's period.
    v->positionslist->selectrow(1);
    // The popup has to accept the selected row before the start time is taken from it; row 1 is
    // the position at 07:41.
    ASSERT_TRUE(v->positionslist->snapshotscanmenuPopup());
    v->positionslist->SetScanStartTimeClick();
    EXPECT_EQ(scanner.calls.last(), QStringLiteral("limitstart %1").arg(at(7, 41)));
    // The scanner is a local of this test, so the window must not keep its address.
    window.snapshot = nullptr;
}

TEST_F(tripview, ThePositionsSectionTakesTheRemainingHeight)
{
    auto v = view(motstarttrip, 4, at(7, 30, 40), at(9, 0));
    ASSERT_TRUE(v->tripstationarySection->isVisibleTo(v.get()));
    // The fitting runs once the sections settled: here at once, with the
    // view's own timers held.
    QApplication::processEvents();
    v->resizetimer->stop();
    v->panelresizetimer->stop();
    v->panelresizetimerTimer();
    EXPECT_TRUE(v->frameinit);
    // Read again at each use, because the client height may differ after a section has changed.
    const auto collapsedheight = [&] { return v->Panelsbar->clientheight() - 21 - 5 - 21 - 5 - 2; };
    const int collapsed = collapsedheight();
    EXPECT_EQ(v->TripPositionsSection->sectionheight(), collapsed);
    v->tripstationarySection->setexpanded(true);
    // Opening the stops section takes 125 pixels from the positions section, and the new height
    // may arrive through the event loop, hence the wait.
    VO_TRY_COMPARE(v->TripPositionsSection->sectionheight(), collapsedheight() - 125);
    v->tripstationarySection->setexpanded(false);
    // Checked without a wait: when a section closes, its height must be given back by the time
    // setexpanded returns.
    EXPECT_EQ(v->TripPositionsSection->sectionheight(), collapsedheight());
}
