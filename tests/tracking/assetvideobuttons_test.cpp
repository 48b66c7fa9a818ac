/*
 * Drives the video buttons of an asset card by calling their click handler directly, then compares
 * the text lines recorded by the fake window and panels. A press makes a picker through the
 * registered maker; the test clicks channels on it, closes its container and checks what was
 * launched. Clock, Ctrl key, cursor and messages reach the group through function hooks that read
 * fixture members, so changing a member affects the next press. Video panels open in a later event
 * loop turn, which is why those checks wait.
 */
#include "tracking/assetvideobuttons.h"

#include "foundation/flyingcontainer.h"
#include "foundation/universal.h"
#include "support/qtwait.h"
#include "tracking/assetsingleviewfrme.h"
#include "tracking/cardfakes.h"
#include "tracking/mapinfofrme.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using steady = std::chrono::steady_clock;

// A card hosted in a flying container over a main window, an asset with a
// recorder, fake pickers and a steady clock the test moves.
struct videobuttons : ::testing::Test
{
    recordingwindow window;
    // Its constructor registers the picker maker, so this is already in place when SetUp builds
    // the card.
    fakevideoparts parts;
    std::unique_ptr<QWidget> mainwin;
    tflyingcontainer* host = nullptr;
    Tmapinfoframe* card = nullptr;
    tassetvideobuttons* group = nullptr;
    // One hour past the clock's epoch, so a time point still at its default lies far outside the
    // 150 and 250 millisecond steps used below.
    steady::time_point now = steady::time_point(std::chrono::hours(1));
    QStringList messages;
    bool ctrl = false;
    QPoint cursor;

    // The services and launchers are registered before the card exists, and the hooks are replaced
    // before the asset is set, so nothing in a test runs on the real clock, cursor or Ctrl key.
    void SetUp() override
    {
        setmainformservices(&window);
        setmainformlaunchers(&window);
        mainwin = std::make_unique<QWidget>();
        mainwin->resize(800, 600);
        mainwin->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mainwin.get()));
        host = new tflyingcontainer(mainwin.get());
        card = new Tmapinfoframe;
        host->setcontrol(card);
        card->setcontrolcontainer(host);
        card->fassetid = 42;
        group = card->videobuttons;
        group->fclock = [this] { return now; };
        group->fmessage = [this](const QString& text) { messages << text; };
        group->fctrldown = [this] { return ctrl; };
        group->fcursorpos = [this] { return cursor; };
        host->showat(mainwin->mapToGlobal(QPoint(50, 50)));
        VO_TRY_VERIFY(host->isVisible());
        setasset(901, dtvelmoramdvr);
    }
    void TearDown() override
    {
        // The widgets go while the window is still registered; the global pointers are cleared
        // afterwards, before the fixture's window member is destroyed.
        mainwin.reset();
        setmainformservices(nullptr);
        setmainformlaunchers(nullptr);
    }
    void setasset(std::uint32_t device, int type)
    {
        group->setasset(42, QStringLiteral("Truck 7"), aotorg, 3, 1111, device, std::uint8_t(type));
    }
    void press(QToolButton* b)
    {
        group->avbtnclick(b);
    }
    // Gives the newest picker made by any group, or null once that picker has been deleted.
    fakepicker* picker() const { return parts.last.data(); }
    // The picker's container closes by a press on the card (or elsewhere).
    void closepicker(bool elsewhere = false)
    {
        // The group learns where the press fell only through the cursor hook, so the position must
        // be set before the container closes.
        cursor = elsewhere ? mainwin->mapToGlobal(QPoint(700, 500)) : group->avdownloadbtn->mapToGlobal(QPoint(2, 2));
        group->selectcontainer()->closecontainer();
    }
    QStringList videocalls() const
    {
        // One string for each opened panel, in opening order, with that panel's calls joined by
        // commas.
        QStringList out;
        for (const auto& v : window.videos)
            out << v->calls.join(QLatin1Char(','));
        return out;
    }
};

} // namespace

TEST_F(videobuttons, DownloadTogglesThenConfirmsWithinTheWindow)
{
    press(group->avdownloadbtn);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->fselecttype, avstavselect);
    EXPECT_EQ(picker()->preselected, 0);
    EXPECT_TRUE(group->selectcontainer()->isVisible());
    // Channel n toggles bit n - 1, so channels 1 and 3 give 1 + 4 = 5, the tag and mask expected
    // below.
    picker()->click(1);
    picker()->click(3);
    // The press on the download button first closes the picker, then arrives.
    closepicker();
    EXPECT_EQ(group->downloadtag(), 5);
    // 150 ms after the close the press still counts as the confirmation; the next test shows that
    // 250 ms is too late and reopens the picker.
    now += std::chrono::milliseconds(150);
    press(group->avdownloadbtn);
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("download 42 11 0 0 5")});
    EXPECT_EQ(group->downloadtag(), 0);
    // Still one picker: the confirming press downloaded instead of opening another.
    EXPECT_EQ(parts.made, 1);
}

TEST_F(videobuttons, ALaterDownloadPressReopensThePickerWithTheMask)
{
    press(group->avdownloadbtn);
    picker()->click(1);
    picker()->click(3);
    closepicker();
    now += std::chrono::milliseconds(250);
    press(group->avdownloadbtn);
    ASSERT_EQ(parts.made, 2);
    EXPECT_EQ(picker()->preselected, 5);
    EXPECT_TRUE(window.calls.isEmpty());
    // Nothing toggled off or on: the mask stays as preselected; all off leaves 0.
    picker()->click(1);
    // Starting from the preselected 5, channel 1 leaves 4 and channel 3 then leaves 0.
    picker()->click(3);
    closepicker();
    EXPECT_EQ(group->downloadtag(), 0);
    // The clock has not moved since the close, yet an empty mask has nothing to confirm, so the
    // press opens a third picker.
    press(group->avdownloadbtn);
    EXPECT_EQ(parts.made, 3);
    EXPECT_TRUE(window.calls.filter(QStringLiteral("download")).isEmpty());
}

TEST_F(videobuttons, LiveChannelsOpenPanelsAndThePickerStays)
{
    press(group->avlivebtn);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->fselecttype, avstmultipleclick);
    picker()->click(2);
    picker()->click(4);
    // The panels open in a later turn, after the picker's click handler returned.
    EXPECT_TRUE(window.videos.empty());
    VO_TRY_COMPARE(window.videos.size(), std::size_t(2));
    // Live panels get their channel through setchannel. A replay passes it in the launcher call
    // instead, so its panel records only the type and the start.
    EXPECT_EQ(videocalls(), (QStringList{QStringLiteral("channel 2,type 1,start"),
                                         QStringLiteral("channel 4,type 1,start")}));
    EXPECT_EQ(window.videos[0]->fassetname, QStringLiteral("Truck 7"));
    EXPECT_EQ(window.videos[0]->frequestownerid, 3u);
    EXPECT_TRUE(group->selectcontainer()->isVisible());
}

TEST_F(videobuttons, ReplayChannelClosesThePickerAndOpensTheReplay)
{
    press(group->avreplaybtn);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->fselecttype, avstsingleclick);
    picker()->click(3);
    // Checked without running the event loop: the picker closes during the click itself, while the
    // replay panel comes later.
    EXPECT_FALSE(group->selectcontainer()->isVisible());
    VO_TRY_COMPARE(window.videos.size(), std::size_t(1));
    EXPECT_TRUE(window.calls.contains(QStringLiteral("replay 42 3 11")));
    EXPECT_EQ(videocalls(), QStringList{QStringLiteral("type 4,start")});
}

TEST_F(videobuttons, DeviceChecksAnswerWithoutVideo)
{
    // Each row is a device id and type with the message it must give: id 0 means no device, and
    // 501 with type 1 is a device without video.
    struct row {
        std::uint32_t device;
        int type;
        const char* message;
    };
    const row rows[] = {{0, 0, "Asset does not have a video streaming device installed"},
                        {501, 1, "Installed device does not have video functionality"}};
    for (const row& r : rows) {
        messages.clear();
        window.calls.clear();
        setasset(r.device, r.type);
        press(group->avlivebtn);
        picker()->click(1);
        QCoreApplication::processEvents();
        VO_TRY_COMPARE(messages, QStringList{QLatin1String(r.message)});
        // A direct download request runs the same device check and adds a second message at once.
        group->downloadvideos(1);
        EXPECT_EQ(messages.size(), 2);
        EXPECT_TRUE(window.calls.filter(QStringLiteral("videoplay")).isEmpty());
        EXPECT_TRUE(window.calls.filter(QStringLiteral("download")).isEmpty());
        closepicker();
    }
}

TEST_F(videobuttons, WithoutAPickerOnlyTheDeviceChecksRun)
{
    // Replaces the fixture's maker with an empty one, so no picker can be made.
    registerassetvideoparts({});
    setasset(0, 0);
    press(group->avlivebtn);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Asset does not have a video streaming device installed")});
    EXPECT_FALSE(group->selectcontainer()->isVisible());
}

TEST_F(videobuttons, LiveShortcutsOfTheCard)
{
    ctrl = true;
    press(group->avlivebtn);
    // Ctrl is still down here, so this press is Ctrl with Shift and opens the panel instead of the
    // view.
    group->fshiftdown = [] { return true; };
    press(group->avlivebtn);
    EXPECT_EQ(window.calls, (QStringList{QStringLiteral("liveview 42 2 3"), QStringLiteral("livepanel 42 2 3")}));
    EXPECT_EQ(parts.made, 0);
}

TEST_F(videobuttons, EscapeKeepsTheCardAPressElsewhereClosesBoth)
{
    press(group->avlivebtn);
    // While the picker is open the card's container must not close on exit; the flag comes back
    // once the picker has closed.
    EXPECT_FALSE(host->closeonexit());
    // The cursor is off the card on purpose: closing by Escape must keep the card even then, while
    // the same position with a plain close takes the card along.
    cursor = mainwin->mapToGlobal(QPoint(700, 500));
    QTest::keyClick(group->selectcontainer(), Qt::Key_Escape);
    EXPECT_FALSE(group->selectcontainer()->isVisible());
    EXPECT_TRUE(host->closeonexit());
    // Lets a queued close run, so that the visibility check would notice it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->isVisible());

    press(group->avlivebtn);
    closepicker(true);
    VO_TRY_VERIFY(!host->isVisible());
}

TEST_F(videobuttons, ACardWithoutAContainerOpensPickersAndStays)
{
    // A local with a parent: it is destroyed at the end of the test, before TearDown deletes the
    // main window, and so leaves the parent's child list in time.
    Tmapinfoframe page(mainwin.get());
    page.fassetid = 42;
    page.show();
    tassetvideobuttons* g = page.videobuttons;
    g->setasset(42, QStringLiteral("Truck 7"), aotorg, 3, 1111, 901, dtvelmoramdvr);
    g->fcursorpos = [this] { return mainwin->mapToGlobal(QPoint(700, 500)); };
    g->avbtnclick(g->avlivebtn);
    ASSERT_NE(picker(), nullptr);
    g->selectcontainer()->closecontainer();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(parts.made, 1);
}

TEST_F(videobuttons, ChannelCountsByPanel)
{
    // The same device type offers 6 channels on the card but 4 in the single-asset view, so the
    // count depends on the panel too.
    setasset(901, dtvelmoraR7410);
    press(group->avlivebtn);
    EXPECT_EQ(picker()->fnochannels, 6);
    EXPECT_EQ(picker()->forientation, avoverticle);
    closepicker();

    Tassetsingleviewframe view;
    view.videobuttons->setasset(42, QStringLiteral("Truck 7"), aotorg, 3, 1111, 901, dtvelmoraR7410);
    view.videobuttons->avbtnclick(view.videobuttons->avlivebtn);
    EXPECT_EQ(picker()->fnochannels, 4);
    view.videobuttons->selectcontainer()->closecontainer();
}
