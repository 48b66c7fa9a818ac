// The video test form: the line of a received frame, dropped lines while
// "Display Data" is off, the limited GPS value applied once, a stream stopped
// by showing the form again, and a limited live stream from the fake video
// server listed as its player passes the frames, I-frames decoded into pictures.
#include "video/viewing/testvideofrm.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "data/options.h"
#include "data/videofileframe.h"
#include "foundation/CRLabel.h"
#include "foundation/strfunc_dates.h"
#include "platform/paths/apppaths.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videofunc_player.h"

#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vo::videofx;

namespace {

// The folders, the live stream manager with the engine's players, and a
// video server the form's stream connects to.
struct tvworld
{
    QTemporaryDir dir;
    FakeVideoServer server;
    std::unique_ptr<zqlivevideostreammanager> manager;
    tvworld()
    {
        vo::paths::setRoot(dir.path());
        options().tmpfilesfolder = dir.path();
        manager = std::make_unique<zqlivevideostreammanager>(avideoerrorwrite{});
        manager->setplayerfactory(zqvideostreamplayerobj::factory());
        manager->streamreconnectdelayms = 20;
        livevideomanager = manager.get();
    }
    ~tvworld() { livevideomanager = nullptr; }
    void fill(Ttestvideoform& f) const
    {
        f.Assetid = 7;
        f.AssetName = QStringLiteral("Bus 7");
        f.UnitID = QStringLiteral("060002");
        f.UnitMac = QStringLiteral("00:1A:2B:3C:00:07");
        f.UnitConnectAddress = QStringLiteral("10.20.0.8");
        f.Server = server.hosts();
        f.ServerPort = server.port();
    }
};

void tvframe(zqvideofileframe& f, std::uint8_t type, std::uint16_t serial, const QTime& at, std::uint32_t micro,
             std::uint32_t length)
{
    f.valid = true;
    f.frametype = type;
    f.frameserialno = serial;
    const auto seconds = std::uint64_t(QDateTime(QDate(2026, 3, 14), at, QTimeZone::utc()).toSecsSinceEpoch());
    f.frametimemark = (seconds << 32) | micro;
    f.MSDNTime = MSDN_2_date(std::int64_t(f.frametimemark));
    f.framelength = length;
}

QStringList tvlines(const Ttestvideoform& f)
{
    const QString text = f.framedata->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace

TEST(testvideoform, a_received_frame_is_listed_with_its_arrival_kind_serial_time_and_length)
{
    Ttestvideoform f;
    f.fclock = [] { return QDateTime(QDate(2026, 3, 14), QTime(10, 15, 30, 125)); };
    f.show();
    zqvideofileframe gps;
    tvframe(gps, 4, 17, QTime(10, 15, 29), 500000, 64);
    f.framereceive(gps);
    VO_TRY_COMPARE(tvlines(f), QStringList{QStringLiteral("10:15:30.125 : GPS, 17, 10:15:29.500000, 64")});

    // The other kinds; a type without a name leaves the kind empty.
    const struct
    {
        std::uint8_t type;
        const char* line;
    } cases[] = {
        {0, "10:15:30.125 : I-Frame, 1, 09:00:00.0, 900"}, {1, "10:15:30.125 : B-Frame, 1, 09:00:00.0, 900"},
        {2, "10:15:30.125 : P-Frame, 1, 09:00:00.0, 900"}, {3, "10:15:30.125 : Audio, 1, 09:00:00.0, 900"},
        {6, "10:15:30.125 : , 1, 09:00:00.0, 900"},
    };
    for (const auto& c : cases) {
        zqvideofileframe frame;
        tvframe(frame, c.type, 1, QTime(9, 0), 0, 900);
        EXPECT_EQ(Ttestvideoform::framelinetext(frame, QTime(10, 15, 30, 125)), QLatin1String(c.line));
    }

    // Double-clicking the list clears it.
    QTest::mouseDClick(f.framedata->viewport(), Qt::LeftButton);
    EXPECT_TRUE(f.framedata->toPlainText().isEmpty());
}

TEST(testvideoform, lines_waiting_while_display_data_is_off_are_dropped)
{
    Ttestvideoform f;
    f.fclock = [] { return QDateTime(QDate(2026, 3, 14), QTime(11, 0, 0, 5)); };
    f.show();
    f.displaydatacheck->setChecked(false);
    zqvideofileframe a, b, c;
    tvframe(a, 2, 1, QTime(11, 0), 40000, 10);
    tvframe(b, 2, 2, QTime(11, 0), 80000, 10);
    tvframe(c, 4, 3, QTime(11, 0), 120000, 64);
    f.framereceive(a);
    f.framereceive(b);
    f.displayframetext(); // the run the trigger asks for: nothing shown, both gone
    EXPECT_TRUE(f.framedata->toPlainText().isEmpty());
    f.displaydatacheck->setChecked(true);
    f.framereceive(c);
    VO_TRY_COMPARE(tvlines(f).size(), 1);
    EXPECT_EQ(tvlines(f).at(0), QLatin1String("11:00:00.005 : GPS, 3, 11:00:00.120000, 64"));
}

TEST(testvideoform, no_stream_shows_the_error_and_showing_again_stops_a_running_stream)
{
    tvworld w;
    {
        Ttestvideoform f;
        w.fill(f);
        livevideomanager = nullptr;
        f.show();
        f.requestbtnClick();
        EXPECT_EQ(f.infolabel->RText(), QLatin1String(" System Error : Unable to activate Live Stream "));
        EXPECT_EQ(f.requestbtn->text(), QLatin1String("Request"));
        livevideomanager = w.manager.get();
    }
    ttestvideoformslot slot(nullptr);
    Ttestvideoform* f = slot.form();
    w.fill(*f);
    slot.showform();
    EXPECT_EQ(f->assetnamepanel->text(), QLatin1String("Bus 7"));
    f->requestbtnClick();
    ASSERT_EQ(f->requestbtn->text(), QLatin1String("Terminate"));
    ASSERT_NE(f->VideoStreamPlayer, nullptr);
    EXPECT_EQ(w.manager->streams(), 1u);
    VO_TRY_COMPARE(w.server.requestsof(1).size(), std::size_t(1));
    EXPECT_EQ(w.server.requestsof(1).front().fields.value(5), QLatin1String("060002"));

    // "Video Frame Debug" again, for another asset: the running stream goes,
    // released under the asset it was asked for.
    f->Assetid = 8;
    slot.showform();
    EXPECT_EQ(w.manager->streams(), 0u);
    EXPECT_EQ(f->requestbtn->text(), QLatin1String("Request"));
    EXPECT_EQ(f->VideoStreamPlayer, nullptr);

    f->requestbtnClick();
    EXPECT_EQ(w.manager->streams(), 1u);
    f->hide();
    f->show();
    EXPECT_EQ(w.manager->streams(), 0u);

    // Closing (here by Escape) frees the form and its stream; the slot makes a
    // new one when asked.
    f->requestbtnClick();
    EXPECT_EQ(w.manager->streams(), 1u);
    QTest::keyClick(f, Qt::Key_Escape);
    VO_TRY_VERIFY(Ttestvideoform::current() == nullptr);
    EXPECT_EQ(w.manager->streams(), 0u);
    EXPECT_NE(slot.form(), nullptr);

    // The main window frees the manager, with its streams, before the form:
    // the form then lets go of what it held without touching it.
    Ttestvideoform* last = slot.form();
    w.fill(*last);
    last->requestbtnClick();
    ASSERT_NE(last->VideoStreamPlayer, nullptr);
    livevideomanager = nullptr;
    w.manager.reset();
    delete last;
    EXPECT_EQ(Ttestvideoform::current(), nullptr);
}

TEST(testvideoform, changes_of_the_limited_gps_value_set_the_player_once)
{
    tvworld w;
    Ttestvideoform f;
    w.fill(f);
    f.show();
    f.limitedgpstimer->setInterval(20);
    f.requestbtnClick();
    ASSERT_NE(f.VideoStreamPlayer, nullptr);
    QSignalSpy fired(f.limitedgpstimer, &QTimer::timeout);
    f.limitedgpsvalue->setValue(4);
    f.limitedgpsvalue->setValue(5);
    f.limitedgpsvalue->setValue(6);
    VO_TRY_COMPARE(fired.count(), 1);
    EXPECT_FALSE(f.limitedgpstimer->isActive());
    EXPECT_EQ(f.VideoStreamPlayer->LimitedGPSframe(), 6);
    // Above the I-frame limit the player keeps the limit, and the field shows it.
    f.limitedgpsvalue->setValue(30);
    VO_TRY_COMPARE(fired.count(), 2);
    EXPECT_EQ(f.VideoStreamPlayer->LimitedGPSframe(), 10);
    EXPECT_EQ(f.limitedgpsvalue->value(), 10);
    f.requestbtnClick();
    EXPECT_EQ(w.manager->streams(), 0u);
}

TEST(testvideoform, a_limited_live_stream_lists_what_the_player_passes_and_shows_its_i_frames)
{
    tvworld w;
    Ttestvideoform f;
    w.fill(f);
    f.show();
    f.limitediframevalue->setValue(10);
    f.requestbtnClick();
    ASSERT_NE(f.VideoStreamPlayer, nullptr);
    VO_TRY_COMPARE(w.server.requestsof(1).size(), std::size_t(1));
    const ah264clip& clip = h264clip(352, 240, 25, 2);
    const std::uint32_t day = packeddate(2026, 3, 14, 10, 30, 15);
    const std::uint32_t later = packeddate(2026, 3, 14, 10, 30, 25);
    w.server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    w.server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, day) + clip.units[0]);
    // Inside the interval: the P-frame and the next key frame are dropped.
    w.server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(40, day) + clip.units[1]);
    w.server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(500, day) + clip.units[0]);
    w.server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, later) + clip.units[0]);
    VO_TRY_COMPARE(tvlines(f).size(), 2);
    const QStringList lines = tvlines(f);
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral(" : I-Frame, 0, 10:30:15.0, "))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral(" : I-Frame, 3, 10:30:25.0, "))) << lines.at(1).toStdString();
    VO_TRY_VERIFY(!f.imagecontainer->pixmap().isNull());
    EXPECT_EQ(f.imagecontainer->pixmap().size(), QSize(352, 240));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\d$")).match(f.imagetimepanel->text()).hasMatch())
        << f.imagetimepanel->text().toStdString();
    f.requestbtnClick();
    EXPECT_EQ(w.manager->streams(), 0u);
}
