// The single-asset grid of four channels: starting, pausing and resuming by
// the channel buttons, the full view following its channel, a change of asset
// resetting everything, and an off-line recorder.
#include "video/viewing/videodisplayfrme.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videopanelworld.h"

#include "data/datafiles_positions.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Drives the four-channel grid through its click handlers and compares panels and buttons after
// each step. The asset lookup is a callback that reads the online flag when it is called, so a
// test can take the recorder off line after the fixture has set asset 9. Messages go into a list,
// where a test can compare their text. Each test starts from a fresh grid with no channel button
// clicked.
struct gridfixture : ::testing::Test
{
    vfworld world;
    FakeVideoServer server;
    Tvideodisplayframe grid;
    bool online = true;
    QStringList messages;

    gridfixture()
    {
        // The asset number passed in is ignored, so asset 10 would get the same unit and server as
        // asset 9.
        grid.fgetassetvideodata = [this](std::uint32_t) {
            return zqvideodetailsrecord{true, online, QStringLiteral("<U>060009</U><M>AA:09</M><C>10.0.0.9</C>"),
                                        server.hosts(), server.port()};
        };
        grid.fmessage = [this](const QString& t) { messages << t; };
        grid.resize(640, 500);
        grid.setassetid(9);
    }
    QList<bool> buttons() const
    {
        return {grid.buttonon(1), grid.buttonon(2), grid.buttonon(3), grid.buttonon(4)};
    }
};

} // namespace

TEST_F(gridfixture, AnotherAssetResetsThePlayingChannelAndTheSameChangesNothing)
{
    grid.avbtnclick(grid.av2btn);
    ASSERT_TRUE(grid.videoframeAv2->Active());
    EXPECT_EQ(grid.videoframeAv2->funitid, QLatin1String("060009"));
    EXPECT_EQ(buttons(), (QList<bool>{false, true, false, false}));
    grid.setassetid(9);
    EXPECT_TRUE(grid.videoframeAv2->Active());
    // A new number also reaches panels that never played: channel 1 and the full view take asset
    // 10 as well.
    grid.setassetid(10);
    EXPECT_FALSE(grid.videoframeAv2->Active());
    EXPECT_EQ(buttons(), (QList<bool>{false, false, false, false}));
    EXPECT_EQ(grid.videoframeAv1->fassetid, 10u);
    EXPECT_EQ(grid.videoframefull->fassetid, 10u);
}

TEST_F(gridfixture, AnOffLineRecorderIsSaidAndTheChannelStaysOff)
{
    online = false;
    grid.avbtnclick(grid.av3btn);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Asset is currently Off-Line")});
    EXPECT_FALSE(grid.videoframeAv3->Active());
    EXPECT_FALSE(grid.buttonon(3));
}

TEST_F(gridfixture, TheFullViewPausesAndResumesWithItsChannel)
{
    grid.avbtnclick(grid.av1btn);
    ASSERT_TRUE(grid.videoframeAv1->Playing());
    grid.onvideopaneldblclick(grid.videoframeAv1);
    ASSERT_TRUE(grid.fullviewshown());
    EXPECT_EQ(grid.videoframefull->Channel(), 1);
    ASSERT_TRUE(grid.videoframefull->Playing());
    // The channel button toggles: this second click pauses the panel and the full view together,
    // and the third resumes both.
    grid.avbtnclick(grid.av1btn);
    EXPECT_FALSE(grid.videoframeAv1->Playing());
    EXPECT_FALSE(grid.videoframefull->Playing());
    EXPECT_FALSE(grid.buttonon(1));
    grid.avbtnclick(grid.av1btn);
    EXPECT_TRUE(grid.videoframeAv1->Playing());
    EXPECT_TRUE(grid.videoframefull->Playing());
    EXPECT_TRUE(grid.buttonon(1));
    // Double-clicking the full view goes back to the grid.
    grid.onvideopaneldblclick(grid.videoframefull);
    EXPECT_FALSE(grid.fullviewshown());
    // Leaving the full view shuts only its own panel; channel 1 stays active.
    EXPECT_FALSE(grid.videoframefull->Active());
    EXPECT_TRUE(grid.videoframeAv1->Active());
}

TEST_F(gridfixture, ANeverRunPanelIgnoresADoubleClickAndALongClickActsAsItsButton)
{
    grid.onvideopaneldblclick(grid.videoframeAv4);
    EXPECT_FALSE(grid.fullviewshown());
    // The same never-run panel starts here, because a long click does what the channel's button
    // does.
    grid.onvideopanellongclick(grid.videoframeAv4);
    EXPECT_TRUE(grid.videoframeAv4->Active());
    EXPECT_TRUE(grid.buttonon(4));
    grid.closevideos();
    EXPECT_FALSE(grid.videoframeAv4->Active());
    EXPECT_EQ(buttons(), (QList<bool>{false, false, false, false}));
}
