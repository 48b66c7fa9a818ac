// The channel and time pickers and the "Videos" list.
#include "video/viewing/VideoTimeRangeSelectfrme.h"
#include "video/viewing/Videochannelselectfrme.h"
#include "video/viewing/videoAVselectfrme.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videoholdfrme.h"

#include "support/qtwait.h"

#include "data/options.h"
#include "platform/paths/apppaths.h"
#include "shell/shellpanels.h"
#include "shell/storedvideoservices.h"
#include "tracking/assetvideobuttons.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDockWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

// Neighbours share a one-pixel border. Across, buttons start every 23 pixels and the last one ends
// 24 further on, 115 + 24 = 139; downwards the step is 21 and the end is 63 + 22 = 85.
TEST(ChannelPicker, GeometryOfRowsAndColumns)
{
    struct row
    {
        int channels;
        avselectorientation orientation;
        std::vector<QPoint> at;
        QSize size;
    } rows[] = {
        {6, avohorizontal, {{0, 0}, {23, 0}, {46, 0}, {69, 0}, {92, 0}, {115, 0}}, {139, 22}},
        {4, avoverticle, {{0, 0}, {0, 21}, {0, 42}, {0, 63}}, {24, 85}},
    };
    for (const row& r : rows) {
        TvideoAVselectframe f;
        f.fnochannels = r.channels;
        f.forientation = r.orientation;
        f.BuildSelector();
        ASSERT_EQ(f.buttons().size(), qsizetype(r.at.size()));
        for (std::size_t i = 0; i < r.at.size(); ++i) {
            EXPECT_EQ(f.buttons().at(int(i))->pos(), r.at[i]) << r.channels << " " << i;
            EXPECT_EQ(f.buttons().at(int(i))->text(), QStringLiteral("AV%1").arg(i + 1));
        }
        EXPECT_EQ(f.size(), r.size);
    }
}

// A multiple click reports the channel and forgets it, a single click reports and keeps it, and
// the select mode toggles a bit per channel without calling back, which is why the call count
// stays at 2.
TEST(ChannelPicker, TheThreeWaysOfChoosing)
{
    TvideoAVselectframe f;
    f.fnochannels = 4;
    f.BuildSelector();
    f.show();
    int calls = 0, seen = -1;
    f.fchannelclickfunc = [&](avideochannelpicker* p) {
        ++calls;
        // Read inside the callback, because in multiple-click mode the selected button is back at
        // 0 once the click returns.
        seen = p->fselectedbutton;
    };
    const auto click = [&f](int channel) { QTest::mouseClick(f.buttons().at(channel - 1), Qt::LeftButton); };

    f.fselecttype = avstmultipleclick;
    click(3);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(f.fselectedbutton, 0);
    f.fselecttype = avstsingleclick;
    click(2);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(f.fselectedbutton, 2);
    EXPECT_EQ(calls, 2);

    f.fselecttype = avstavselect;
    // Channel n is bit n - 1, so 0b0101 marks channels 1 and 3. Clicking channel 2 flips 0b0010,
    // giving 0b0111 and then 0b0101 again.
    f.setselectbtns(0b0101);
    EXPECT_EQ(f.buttons().at(0)->fface, TvideoAVselectframe::selectedcolour);
    EXPECT_EQ(f.buttons().at(1)->fface, TvideoAVselectframe::buttoncolour);
    click(2);
    EXPECT_EQ(f.fselectedbtns, 0b0111);
    EXPECT_EQ(f.buttons().at(1)->fface, TvideoAVselectframe::selectedcolour);
    click(2);
    EXPECT_EQ(f.fselectedbtns, 0b0101);
    EXPECT_EQ(f.buttons().at(1)->fface, TvideoAVselectframe::buttoncolour);
    EXPECT_EQ(calls, 2);
}

// A span of 90 seconds shows in seconds and 600 seconds as 10 minutes; 7200 seconds would be 120
// minutes and is held at the cap of 30.
TEST(TimeRangePicker, SpansShowInSecondsOrMinutesAndTheCapHolds)
{
    const TDateTime start = EncodeDateTime(QDate(2026, 3, 4), QTime(10, 0, 0));
    struct row
    {
        int seconds;
        const char* unit;
        int value;
    } rows[] = {{90, "Sec", 90}, {600, "Min", 10}, {7200, "Min", 30}};
    for (const row& r : rows) {
        Tvideotimerangeselectframe f;
        // TDateTime counts in days, hence the division by 86400.
        f.setreplaytimes(start, start + r.seconds / 86400.0);
        EXPECT_EQ(f.durationunit->currentText(), QLatin1String(r.unit)) << r.seconds;
        EXPECT_EQ(f.durationvalue->value(), r.value) << r.seconds;
        EXPECT_EQ(f.dateselect->date(), QDate(2026, 3, 4));
        EXPECT_EQ(f.starttime->time(), QTime(10, 0, 0));
        // Times set by the program do not start the report timer; only a change made in the
        // controls does.
        EXPECT_FALSE(f.delayereport->isActive());
    }

    Tvideotimerangeselectframe f;
    f.setreplaytimes(start, start + 600 / 86400.0);
    int reports = 0;
    f.fondatachangeproc = [&reports](Tvideotimerangeselectframe*) { ++reports; };
    f.durationvalue->setValue(45);
    // The cap applies to the controls too: 45 becomes 30, and the end time follows to 1800 seconds
    // after the start.
    EXPECT_EQ(f.durationvalue->value(), 30);
    EXPECT_EQ(zqsecondsbetween(f.fstarttime, f.fendtime), 1800);
    // Shortens the pending delay so the test need not sit it out.
    f.delayereport->setInterval(1);
    VO_TRY_COMPARE(reports, 1);
}

// Two changes fall within one pending delay, so nothing is reported until the frame is destroyed,
// which then delivers a single report. The counter lives outside the block so that it can still be
// read afterwards.
TEST(TimeRangePicker, ClosingWithinASecondOfAChangeReportsOnce)
{
    int reports = 0;
    {
        Tvideotimerangeselectframe f;
        f.setreplaytimes(EncodeDateTime(QDate(2026, 3, 4), QTime(10, 0, 0)),
                         EncodeDateTime(QDate(2026, 3, 4), QTime(10, 10, 0)));
        f.fondatachangeproc = [&reports](Tvideotimerangeselectframe*) { ++reports; };
        f.starttime->setTime(QTime(11, 0, 0));
        f.durationvalue->setValue(5);
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(f.fstarttime, EncodeDateTime(QDate(2026, 3, 4), QTime(11, 0, 0)));
        // The start has moved to 11:00 and the duration to 5 minutes, so the end is 11:05 and not
        // the old 10:10.
        EXPECT_EQ(zqsecondsbetween(f.fstarttime, f.fendtime), 300);
    }
    EXPECT_EQ(reports, 1);
}

// The width ends one pixel after the last button: 86 + 26 + 1 = 113 for four channels, 141 for
// five and 169 for six. Three channels still get the width of four.
TEST(ReplayChannelPicker, WidthByChannelsAndTheDeferredReport)
{
    TVideoChannelSelectFrame f;
    const int lefts[] = {1, 30, 58, 86, 114, 142};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.channel[std::size_t(i)]->geometry(), QRect(lefts[i], 0, 26, 25));
    for (const auto& [n, width] : std::vector<std::pair<int, int>>{{4, 113}, {3, 113}, {5, 141}, {6, 169}}) {
        f.setnochannels(n);
        EXPECT_EQ(f.width(), width) << n;
    }
    int calls = 0, chosen = 0;
    f.fchannelclosefunc = [&](TVideoChannelSelectFrame* s) {
        ++calls;
        chosen = s->SelectedChannel();
    };
    // The array counts from 0, so index 4 is channel 5.
    f.channel[4]->click();
    EXPECT_EQ(f.SelectedChannel(), 5);
    EXPECT_EQ(calls, 0); // after the click handler has returned
    VO_TRY_COMPARE(calls, 1);
    EXPECT_EQ(chosen, 5);
}

namespace {

// Points the application paths and options at a temporary folder and stores a hold width that is
// not a number. Create it before the list under test, so that the list finds these settings and is
// destroyed before the folder goes.
struct vhworld
{
    QTemporaryDir dir;
    vhworld()
    {
        vo::paths::setRoot(dir.path());
        options().tmpfilesfolder = dir.path();
        options().saveparameter(QStringLiteral("VideoHoldWidth"), QStringLiteral("wide"));
    }
};

} // namespace

// Item height follows the list width, 198 at a width of 250. A resize beyond fmaxwidth or below
// fminwidth is brought back to the limit, and the corrected width, 500 rather than 600, is what
// gets saved.
TEST(VideoHoldList, ItemHeightsAndTheWidthLimits)
{
    vhworld w;
    Tvideoholdframe h;
    EXPECT_EQ(h.Originalwidth(), 0); // not a number
    h.fmaxwidth = 500;
    h.fminwidth = 250;
    h.resize(250, 600);
    h.show();
    ASSERT_NE(h.addvideo(), nullptr);
    ASSERT_NE(h.addvideo(), nullptr);
    // Waited for, since the layout settles through the event loop and not within addvideo().
    VO_TRY_COMPARE(h.video(1)->parentWidget()->height(), 198);
    EXPECT_EQ(h.video(0)->parentWidget()->height(), 198);
    h.resize(600, 600);
    VO_TRY_COMPARE(h.width(), 500);
    VO_TRY_COMPARE(options().getparameter(QStringLiteral("VideoHoldWidth")), QStringLiteral("500"));
    EXPECT_EQ(h.Originalwidth(), 500);
    VO_TRY_COMPARE(h.video(0)->parentWidget()->height(), Tvideoholdframe::itemheight(500));
    h.resize(100, 600);
    VO_TRY_COMPARE(h.width(), 250);
    // A long vehicle name never makes a panel wider than the list at its narrowest.
    auto* v = dynamic_cast<Tvideoframe*>(h.video(0));
    ASSERT_NE(v, nullptr);
    v->assetnamepanel->setText(QStringLiteral("Demo Vehicle With A Very Long Name Indeed AV2"));
    EXPECT_LE(v->minimumSizeHint().width(), 250);
    EXPECT_LE(v->parentWidget()->width(), 250);
}

// Removing an ordinary panel deletes it, and the dock stays while another is left. A panel marked
// as floating is only released: it loses its parent and its place in the count, but lives on. With
// the count at 0 the dock hides.
TEST(VideoHoldList, AFloatingPanelLeavesAliveAndTheLastCloseHidesTheDock)
{
    vhworld w;
    QDockWidget dock;
    // On the heap because the dock owns it as its child and deletes it.
    auto* h = new Tvideoholdframe(&dock);
    dock.setWidget(h);
    dock.show();
    auto* first = dynamic_cast<Tvideoframe*>(h->addvideo());
    auto* second = dynamic_cast<Tvideoframe*>(h->addvideo());
    ASSERT_TRUE(first && second);
    QPointer<Tvideoframe> gone(first), floating(second);
    h->removevideo(first);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(dock.isVisible());
    second->setbusyfloating(true);
    h->removevideo(second);
    ASSERT_FALSE(floating.isNull());
    EXPECT_EQ(second->parentWidget(), nullptr);
    EXPECT_EQ(h->count(), 0);
    EXPECT_FALSE(dock.isVisible());
    // After its release no parent owns the panel, so the test has to delete it.
    delete second;
}

TEST(VideoHoldList, ThePanelsCloseButtonRemovesIt)
{
    vhworld w;
    Tvideoholdframe h;
    auto* v = dynamic_cast<Tvideoframe*>(h.addvideo());
    ASSERT_NE(v, nullptr);
    QPointer<Tvideoframe> p(v);
    // The panel may outlive its own click handler for a moment, so its end is waited for before
    // the count is read.
    v->closebtn->click();
    VO_TRY_VERIFY(p.isNull());
    EXPECT_EQ(h.count(), 0);
}

// Registering merges: registervideoviewing() adds the play hook, and the question hook set earlier
// survives because the later set leaves it empty. Calling that hook and counting proves it is the
// same one.
TEST(VideoViewingRegistration, StoredVideoServicesKeepWhatALaterSetLeavesEmpty)
{
    int asked = 0;
    astoredvideoservices first;
    first.askyesno = [&asked](const QString&) { return ++asked, true; };
    registerstoredvideoservices(first);
    registervideoviewing();
    const astoredvideoservices& r = registeredstoredvideoservices();
    ASSERT_TRUE(r.playvideo);
    ASSERT_TRUE(r.askyesno);
    EXPECT_TRUE(r.askyesno(QString()));
    EXPECT_EQ(asked, 1);
    // Without a main window there is no list to play into.
    EXPECT_FALSE(r.playvideo(avideopanelplay{}));
    EXPECT_TRUE(shellpanelregistered(spkvideo));
    EXPECT_TRUE(shellpanelregistered(spkvideohold));
    ASSERT_TRUE(assetvideoparts().picker);
    QWidget owner;
    avideochannelpicker* picker = assetvideoparts().picker(&owner);
    EXPECT_NE(dynamic_cast<TvideoAVselectframe*>(picker), nullptr);
    // These registrations outlive the test, so they are replaced by empty ones to keep them from
    // the tests that follow.
    registerassetvideoparts({});
    registershellpanel(spkvideo, {});
    registershellpanel(spkvideohold, {});
}
