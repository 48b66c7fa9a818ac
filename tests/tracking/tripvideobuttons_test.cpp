// The trip information box's replay and download, given by the asset panels'
// video button group: the channel picker, the periods around the shown moment,
// the download's confirming press and the device messages.

#include "foundation/flyingcontainer.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "gis/mapinfocard.h"
#include "gis/maptripinfofrme.h"
#include "gis/maptripvideobuttons.h"
#include "support/qtwait.h"
#include "tracking/assetvideobuttons.h"
#include "tracking/cardfakes.h"
#include "tracking/mapinfofrme.h"

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace {

using steady = std::chrono::steady_clock;

// The packed local date-time `offset` seconds after the GMT moment.
std::uint32_t localpacked(const QDateTime& gmt, int offset)
{
    // The conversion uses the zone in force at the call, so under berlinzone it has to run while
    // that object lives. In December Berlin is one hour ahead: 10:15:40 GMT with offset -30 packs
    // as 11:15:10.
    return date2int(DateTimeToTDateTime(gmt.addSecs(offset).toLocalTime()));
}
std::uint32_t gmtpacked(const QDateTime& gmt, int offset)
{
    // The moment is built as UTC, so its fields are packed unshifted: offset -30 gives 10:15:10 in
    // any zone.
    return date2int(DateTimeToTDateTime(gmt.addSecs(offset)));
}

// Runs a test in a zone away from GMT, so a period in the wrong zone shows.
class berlinzone
{
public:
    // The old value is taken in the initialiser, before the body overwrites the variable.
    berlinzone() : fheld(qgetenv("TZ"))
    {
        qputenv("TZ", "Europe/Berlin");
        // The C library keeps the zone it has read, so a changed TZ counts only after tzset; the
        // destructor needs the same call.
        tzset();
    }
    ~berlinzone()
    {
        // qgetenv returns a null array for an unset variable and an empty one for a variable set
        // to nothing, so isNull restores both cases exactly.
        if (fheld.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", fheld);
        tzset();
    }

private:
    QByteArray fheld;
};

// A trip box showing a position of asset 42 (recorder 901) on a map window,
// with the tracking library's buttons registered, fake pickers and a clock the
// test moves.
struct tripvideo : ::testing::Test
{
    recordingwindow window;
    fakevideoparts parts;
    std::unique_ptr<QWidget> map;
    // The box is a child of map and is deleted with it; group in turn is reached through the box.
    // Neither pointer may be used after map.reset().
    Tmaptripinfoframe* box = nullptr;
    tassetvideobuttons* group = nullptr;
    // The group's clock returns this value, so time between two presses passes only when a test
    // adds to it, however slow the machine is.
    steady::time_point now = steady::time_point(std::chrono::hours(1));
    QStringList messages;
    const QDateTime moment{QDate(2026, 12, 14), QTime(10, 15, 40), Qt::UTC};

    void SetUp() override
    {
        setmainformservices(&window);
        setmainformlaunchers(&window);
        // The registration has to come before the box is made: a box made without one has a null
        // videobuttons(), as the last test shows.
        registermapinfoframe();
        map = std::make_unique<QWidget>();
        map->resize(800, 600);
        map->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(map.get()));
        box = new Tmaptripinfoframe(map.get());
        ASSERT_NE(box->videobuttons(), nullptr);
        group = dynamic_cast<tassetvideobuttons*>(box->videobuttons()->widget());
        ASSERT_NE(group, nullptr);
        group->fclock = [this] { return now; };
        group->fmessage = [this](const QString& text) { messages << text; };
        box->move(100, 300);
        box->show();
        showposition(901, dtvelmoramdvr);
    }
    void TearDown() override
    {
        // The box goes first, while the window services it was made with are still set. The empty
        // registrations afterwards keep this fixture's buttons out of later tests.
        map.reset();
        registermapinfocard({});
        registertripvideobuttons({});
        setmainformservices(nullptr);
        setmainformlaunchers(nullptr);
    }
    // The trip position marker's box for the asset with this recorder.
    void showposition(std::uint32_t device, int type)
    {
        // The details and the position record must be filled before loadtripinfo reads them. The
        // position date is packed in GMT, which is why the expected periods are counted from the
        // same moment.
        box->fassetid = 42;
        box->fassetdetails.assetname = QStringLiteral("Truck 7");
        box->fassetdetails.videodevice = device;
        box->fassetdetails.videodevtype = adevicetype(type);
        box->finfoboxtype = mcftripposition;
        box->posrecord.assetid = 42;
        box->posrecord.posvalid = true;
        box->posrecord.posdate = date2int(DateTimeToTDateTime(moment));
        ASSERT_TRUE(box->loadtripinfo());
    }
    fakepicker* picker() const { return parts.last.data(); }
};

} // namespace

TEST_F(tripvideo, TheBoxCarriesOnlyReplayAndDownloadOfTheGroup)
{
    // Pointer equality shows that the box holds the group's own buttons and no copies, so a click
    // on either name reaches the group.
    EXPECT_EQ(box->avreplaybtn, group->avreplaybtn);
    EXPECT_EQ(box->avdownloadbtn, group->avdownloadbtn);
    EXPECT_TRUE(box->avreplaybtn->isVisible());
    EXPECT_TRUE(box->avdownloadbtn->isVisible());
    EXPECT_FALSE(group->avlivebtn->isVisible());
    EXPECT_FALSE(group->avplaybtn->isVisible());
    EXPECT_EQ(box->avreplaybtn->toolTip(), QStringLiteral("Replay Video"));
    EXPECT_EQ(box->avdownloadbtn->toolTip(), QStringLiteral("Download Video"));
}

TEST_F(tripvideo, AReplayChannelReplaysFromHalfAMinuteBeforeForFiveMinutes)
{
    // The replay takes GMT, the download's dialog local time.
    berlinzone zone;
    // SetUp loaded the position in the machine's own zone; loading it again makes everything
    // derived from it use Berlin.
    showposition(901, dtvelmoramdvr);
    box->avreplaybtn->click();
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->fselecttype, avstsingleclick);
    EXPECT_EQ(picker()->fnochannels, 4);
    // The picker opens above the button.
    const QRect shown = group->selectcontainer()->frameGeometry();
    // Both edges are in global coordinates: the picker's bottom may not lie below the button's
    // top.
    EXPECT_LE(shown.bottom(), box->avreplaybtn->mapToGlobal(QPoint(0, 0)).y());
    picker()->click(2);
    EXPECT_FALSE(group->selectcontainer()->isVisible());
    // The replay need not have started when the click returns, so the window's list is polled.
    VO_TRY_COMPARE(window.videos.size(), std::size_t(1));
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("replay 42 2 11")});
    // 10:15:40 less 30 s is 10:15:10, and plus 270 s is 10:20:10: 300 seconds in all.
    EXPECT_EQ(window.lastreplay, std::make_pair(gmtpacked(moment, -30), gmtpacked(moment, 270)));
    EXPECT_NE(window.lastreplay.first, localpacked(moment, -30));
    EXPECT_EQ(window.videos[0]->fassetname, QStringLiteral("Truck 7"));
    EXPECT_EQ(window.videos[0]->calls, (QStringList{QStringLiteral("type 4"), QStringLiteral("start")}));
}

TEST_F(tripvideo, ADownloadPressWithinTheWindowAfterThePickerClosedDownloadsTwoMinutes)
{
    berlinzone zone;
    showposition(901, dtvelmoramdvr);
    struct row {
        int afterms;
        bool downloads;
    };
    // The rows pin the limit: 199 ms after closing still confirms, 200 ms no longer does.
    for (const row r : {row{150, true}, row{199, true}, row{200, false}, row{250, false}}) {
        SCOPED_TRACE(r.afterms);
        window.calls.clear();
        // The fixture lives through all rows, so pickers are counted from the number made so far.
        const int made = parts.made;
        box->avdownloadbtn->click();
        ASSERT_EQ(parts.made, made + 1);
        EXPECT_EQ(picker()->fselecttype, avstavselect);
        picker()->click(1);
        picker()->click(2);
        group->selectcontainer()->closecontainer();
        // Closing keeps the choice as a bit mask, channel 1 as 1 and channel 2 as 2, together 3.
        // The next press either sends it or offers it again.
        EXPECT_EQ(group->downloadtag(), 3);
        now += std::chrono::milliseconds(r.afterms);
        box->avdownloadbtn->click();
        if (r.downloads) {
            // In local time the period runs from 11:15:10 to 11:17:10, that is 120 seconds; the
            // last 3 is the channel mask.
            EXPECT_EQ(window.calls, QStringList{QStringLiteral("download 42 11 %1 %2 3")
                                                    .arg(localpacked(moment, -30))
                                                    .arg(localpacked(moment, 90))});
            EXPECT_EQ(parts.made, made + 1);
        } else {
            // Too late: the picker opens again with the channels chosen before.
            EXPECT_TRUE(window.calls.isEmpty());
            ASSERT_EQ(parts.made, made + 2);
            EXPECT_EQ(picker()->preselected, 3);
            // Closing with nothing selected clears the mask; otherwise the next row would start
            // with channels already chosen.
            picker()->fselectedbtns = 0;
            group->selectcontainer()->closecontainer();
        }
        EXPECT_EQ(group->downloadtag(), 0);
    }
}

TEST_F(tripvideo, WithoutAVideoRecorderReplayAndDownloadOnlyTellWhy)
{
    struct row {
        std::uint32_t device;
        int type;
        const char* message;
    };
    // The first row has a recorder type with video but device number 0, the second a device whose
    // type has no video, so each message has its own cause.
    const row rows[] = {{0, dtvelmoramdvr, "Asset does not have a video streaming device installed"},
                        {501, 1, "Installed device does not have video functionality"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        messages.clear();
        window.calls.clear();
        showposition(r.device, r.type);
        box->avreplaybtn->click();
        ASSERT_NE(picker(), nullptr);
        picker()->click(1);
        VO_TRY_COMPARE(messages, QStringList{QLatin1String(r.message)});
        box->avdownloadbtn->click();
        picker()->click(1);
        group->selectcontainer()->closecontainer();
        // The clock has not moved since the picker closed, so this press counts as the confirming
        // one and reaches the recorder check.
        box->avdownloadbtn->click();
        EXPECT_EQ(messages, (QStringList{QLatin1String(r.message), QLatin1String(r.message)}));
        EXPECT_TRUE(window.calls.isEmpty());
    }
}

TEST_F(tripvideo, WithoutAShownPositionTheMainWindowProposesThePeriod)
{
    // The flag alone changes nothing on the box; populatepositioninfo takes it over before the
    // click.
    box->posrecord.posvalid = false;
    box->populatepositioninfo();
    box->avreplaybtn->click();
    picker()->click(1);
    VO_TRY_COMPARE(window.videos.size(), std::size_t(1));
    // The pair of zeros stands for "no period given" and leaves the choice to the main window.
    EXPECT_EQ(window.lastreplay, std::make_pair(0u, 0u));
}

TEST_F(tripvideo, ABoxMadeWithoutTheRegistrationHasInertButtons)
{
    registertripvideobuttons({});
    // The second box is destroyed at the end of the test, before TearDown deletes its parent, so
    // it is not deleted twice.
    Tmaptripinfoframe plain(map.get());
    EXPECT_EQ(plain.videobuttons(), nullptr);
    plain.avreplaybtn->click();
    plain.avdownloadbtn->click();
    EXPECT_EQ(parts.made, 0);
    EXPECT_TRUE(window.calls.isEmpty());
}
