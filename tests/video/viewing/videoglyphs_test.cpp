// The pictures on the video panels' and the live view's buttons: each button
// shows a picture (not a letter), the picture of its own function, and the
// replay channel button the channel's number rather than a player face.
#include "video/viewing/videofrme.h"
#include "video/viewing/videolivefrme.h"

#include "support/videopanelworld.h"

#include "data/datasystem.h"
#include "data/datasystem_glyphs.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/imagelist.h"
#include "platform/paths/apppaths.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage face(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A data module whose image lists the panels draw with, for one test.
struct glyphworld : ::testing::Test
{
    QTemporaryDir root;
    std::unique_ptr<Tdatasystem> ds;
    Tdatasystem* before = nullptr;
    void SetUp() override
    {
        vo::paths::setRoot(root.path());
        before = datasystem;
        ds = std::make_unique<Tdatasystem>();
        datasystem = ds.get();
    }
    void TearDown() override
    {
        datasystem = before;
        ds.reset();
    }
};

} // namespace

TEST_F(glyphworld, EveryButtonOfTheVideoPanelShowsAPicture)
{
    vfworld w;
    Tvideoframe f;
    for (QToolButton* b : {f.mirrorbtn, f.imagecapturebtn, f.showonmapbtn, f.OSDBtn, f.closebtn, f.VideoMenuBtn,
                           f.floatframebtn, f.playlivebtn, f.replay30secbtn, f.playbtn, f.playspeedbtn, f.recordbtn,
                           f.replaydownbtn, f.replaychannelbtn, f.replaytimeselectbtn, f.replayforcedsdbtn,
                           f.resetstartby30secbtn}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->icon().isNull());
    }
}

TEST_F(glyphworld, EachVideoPanelButtonShowsTheThemeIconOfItsFunction)
{
    if (!fallbackiconthemeinstalled())
        GTEST_SKIP() << "icon theme " << kfallbackicontheme << " is not installed";
    vfworld w;
    Tvideoframe f;
    struct acase {
        QToolButton* button;
        const char* icon;
    };
    const acase cases[] = {
        {f.playbtn, "media-playback-start"},     {f.recordbtn, "media-record"},
        {f.mirrorbtn, "object-flip-horizontal"}, {f.imagecapturebtn, "camera-photo"},
        {f.OSDBtn, "video-display"},             {f.closebtn, "window-close"},
        {f.floatframebtn, "window-new"},         {f.replayforcedsdbtn, "drive-harddisk"},
        {f.replay30secbtn, "media-skip-backward"}, {f.playspeedbtn, "media-seek-forward"},
    };
    for (const acase& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        ASSERT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(c.icon))) << c.icon;
        EXPECT_EQ(face(c.button->icon()), face(QIcon::fromTheme(QString::fromLatin1(c.icon))));
    }
    // Forcing the SD card turns the hard disk into the card.
    f.setforcedSD(true);
    EXPECT_EQ(face(f.replayforcedsdbtn->icon()), face(QIcon::fromTheme(QStringLiteral("media-flash"))));
}

TEST_F(glyphworld, TheReplayChannelButtonShowsTheChannelsNumber)
{
    vfworld w;
    Tvideoframe f;
    for (std::uint8_t channel : {2, 3, 1}) {
        SCOPED_TRACE(int(channel));
        f.setchannel(channel);
        EXPECT_EQ(face(f.replaychannelbtn->icon()), face(ds->videoimages->icon(channel - 1)));
    }
    // Channel 1's number, not the play face of the player's list.
    EXPECT_NE(face(f.replaychannelbtn->icon()), face(ds->videoimages16x16->icon(0)));
}

TEST_F(glyphworld, TheLiveViewsButtonsShowPictures)
{
    options().LiveVideoMapDisplay = false;
    Tvideoliveframe view;
    for (QToolButton* b : {view.closebtn, view.menubtn, view.assetinfoexpandbtn, view.directionsbtn, view.zoomtobtn,
                           view.followbtn, view.pollbtn, view.floatframebtn, view.mapdisplaybtn, view.menuopenclosebtn,
                           view.mapmenubtn, view.rotatecamerabtn, view.playlivevideobtn, view.playallbtn}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->icon().isNull());
    }
    // Play all shows the player's play face, collapsing the buttons swaps the
    // collapse picture for the expand one.
    EXPECT_EQ(face(view.playallbtn->icon()), face(ds->videoimages16x16->icon(0)));
    const QImage collapse = face(view.menuopenclosebtn->icon());
    view.menuopenclosebtnClick();
    EXPECT_EQ(face(view.menuopenclosebtn->icon()), face(ds->PngImage16x16->icon(65)));
    EXPECT_NE(face(view.menuopenclosebtn->icon()), collapse);
}

// The asset's name runs up the narrow caption strip, cut with an ellipsis
// at the strip's end when it is longer.
TEST_F(glyphworld, TheLiveViewsAssetNameRunsUpItsStrip)
{
    options().LiveVideoMapDisplay = false;
    Tvideoliveframe view;
    view.resize(1077, 234);
    view.show();
    view.loadassetinfo();
    EXPECT_EQ(view.assetname->toolTip(), view.assetcaption());
    view.assetname->setText(QStringLiteral("Demo Vehicle With A Rather Long Fleet Name 01"));
    QApplication::processEvents();
    // The white name in the strip is a tall, narrow column of text.
    const QImage strip = view.assetname->grab().toImage();
    QRect ink;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (qGray(strip.pixel(x, y)) > 200)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.height(), 4 * ink.width()) << ink.width() << "x" << ink.height();
    EXPECT_LE(ink.width(), view.captionpanel->width());
    EXPECT_LE(ink.bottom(), strip.height() - 1);
}
