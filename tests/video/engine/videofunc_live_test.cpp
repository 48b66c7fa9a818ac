// The live stream manager: one stream per asset, channel and I-frame limit,
// late windows, positions passed on once, the last window's leave.
#include "video/engine/videofunc_live.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how a live stream manager shares streams between windows, with players that do nothing,
// so that no picture is decoded and no surface is needed. lmmanager owns the manager and the
// directory for its buffers, and its add registers a window with fixed account values while asset,
// channel, limit and server vary. lmwindow stands for the window and gathers the status texts sent
// to it. A test registers windows, starts the stream or sends positions where it needs to, and
// then reads the manager's counts as the windows leave.
class lmplayer : public avideostreamplayer
{
public:
    using avideostreamplayer::avideostreamplayer;
    void startstreaming() override {}
    void stop(bool) override {}
    void ShutDown() override {}
    bool waitfornotbusy() override { return true; }
};

struct lmwindow
{
    QObject object;
    QStringList texts;
    // The callback holds this window's address, so an lmwindow has to stay where it is once proc
    // has been handed out.
    zqvideostatusproc proc() { return {&object, [this](const QString& t) { texts << t; }}; }
};

struct lmmanager
{
    // Declared before the manager, so the directory is removed after the manager and its streams
    // are gone.
    QTemporaryDir dir;
    zqlivevideostreammanager m{{}};
    lmmanager()
    {
        m.setplayerfactory([](const avideostreamplayer::creation& c) { return std::make_unique<lmplayer>(c); });
        m.streamreconnectdelayms = 20;
    }
    zqvideostreamobj* add(quintptr window, lmwindow& w, std::uint32_t asset, std::uint8_t channel, std::uint16_t limit,
                          const QString& hosts = QStringLiteral("<D-1>127.0.0.1</D-1>"), quint16 port = 1)
    {
        return m.registerlivestream(window, w.proc(), asset, QStringLiteral("60002"), QStringLiteral("10.0.0.5"),
                                    QStringLiteral("00:11"), channel, limit, QStringLiteral("demo"),
                                    QStringLiteral("Demo Fleet"), 2001, hosts, port, dir.path(), QString(), QString());
    }
};

} // namespace

TEST(LiveStreamManager, StreamsAreSharedByAssetChannelAndLimit)
{
    // 1234 is 4D2 in hexadecimal, padded to eight digits; the channel and the limit follow after
    // underscores.
    EXPECT_EQ(zqlivevideostreammanager::streamkey(1234, 2, 0), QLatin1String("000004D2_2_0"));
    lmmanager lm;
    lmwindow a, b, c;
    zqvideostreamobj* first = lm.add(1, a, 7, 1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lm.add(2, b, 7, 1, 0), first);
    // Only the limit differs from the first registration, and that is enough for a second stream.
    zqvideostreamobj* limited = lm.add(3, c, 7, 1, 5);
    EXPECT_NE(limited, first);
    EXPECT_EQ(lm.m.streams(), std::size_t(2));
    EXPECT_EQ(first->NoOfClients(), 2);
    EXPECT_EQ(first->Channel.load(), 0); // the window's channel 1, 0-based
    EXPECT_EQ(limited->LimitedIframe, 5);
    // The position entry belongs to the asset, not to a stream: two windows on one stream and one
    // on the other make 3.
    EXPECT_EQ(lm.m.positionclient(7).streamcount, 3);

    // Unknown keys and windows that never registered change nothing.
    lm.m.deregisterlivestream(9, 7, 1, 0);
    // Window 1 is registered, but for asset 7, so the key built from asset 8 finds nothing to
    // leave.
    lm.m.deregisterlivestream(1, 8, 1, 0);
    EXPECT_EQ(first->NoOfClients(), 2);
    EXPECT_EQ(lm.m.positionclient(7).streamcount, 3);

    lm.m.deregisterlivestream(3, 7, 1, 5);
    EXPECT_EQ(lm.m.streams(), std::size_t(1));
    EXPECT_EQ(lm.m.positionclient(7).streamcount, 2);
}

TEST(LiveStreamManager, AWindowRegisteredTwiceCountsOnce)
{
    lmmanager lm;
    lmwindow a;
    zqvideostreamobj* s = lm.add(1, a, 7, 1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(lm.add(1, a, 7, 1, 0), s);
    EXPECT_EQ(s->NoOfClients(), 1);
    EXPECT_EQ(lm.m.positionclient(7).streamcount, 1);
    // Gives the asset's entry a time, so that the 0 checked at the end shows a reset entry and not
    // one that was never written.
    lm.m.sendliveGPSpositions(7, 1000, QStringLiteral("first"));
    // Its one leave ends the asset's position entry: the next position passes whatever its time.
    lm.m.deregisterlivestream(1, 7, 1, 0);
    EXPECT_EQ(lm.m.streams(), std::size_t(0));
    EXPECT_EQ(lm.m.positionclient(7).streamcount, 0);
    EXPECT_EQ(lm.m.positionclient(7).lastposdate, 0u);
}

TEST(LiveStreamManager, ALateWindowGetsTheStatusShownToTheOthers)
{
    lmmanager lm;
    lmwindow a, b;
    zqvideostreamobj* s = lm.add(1, a, 7, 1, 0); // nothing listens on port 1: it stays connecting
    ASSERT_TRUE(s->startplay());
    lm.add(2, b, 7, 1, 0);
    VO_TRY_COMPARE(b.texts.size(), qsizetype(1));
    EXPECT_EQ(b.texts.front(), QLatin1String("<cmd>3</cmd><msg>Connecting ...</msg>"));
    EXPECT_EQ(a.texts, b.texts);
    s->stopplay();
}

TEST(LiveStreamManager, PositionsPassOncePerAssetAndTime)
{
    lmmanager lm;
    QStringList passed;
    lm.m.setlivepositionrxproc([&](const QString& p) { passed << p; });
    lmwindow a, b;
    lm.add(1, a, 7, 1, 0);
    lm.add(2, b, 7, 2, 0);
    // The two channels deliver the same moment, then an older one, then a newer one.
    lm.m.sendliveGPSpositions(7, 1000, QStringLiteral("ch1"));
    lm.m.sendliveGPSpositions(7, 1000, QStringLiteral("ch2"));
    lm.m.sendliveGPSpositions(7, 999, QStringLiteral("old"));
    lm.m.sendliveGPSpositions(7, 1001, QStringLiteral("new"));
    // An asset without registrations always passes.
    lm.m.sendliveGPSpositions(8, 5, QStringLiteral("other"));
    lm.m.sendliveGPSpositions(8, 5, QStringLiteral("other"));
    // For asset 7 a time must be newer than the last one passed: after 1000 a second 1000 and 999
    // are dropped and 1001 passes.
    EXPECT_EQ(passed, (QStringList{QStringLiteral("ch1"), QStringLiteral("new"), QStringLiteral("other"),
                                   QStringLiteral("other")}));
}

TEST(LiveStreamManager, TheLastWindowStopsTheStreamAndDeletesItsBuffer)
{
    FakeVideoServer server;
    lmmanager lm;
    lmwindow a, b;
    zqvideostreamobj* s = lm.add(1, a, 7, 1, 0, server.hosts(), server.port());
    lm.add(2, b, 7, 1, 0, server.hosts(), server.port());
    ASSERT_TRUE(s->startplay());
    // Starting again succeeds too, but must not send the server a second request.
    ASSERT_TRUE(s->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    VO_TRY_VERIFY(QFile::exists(s->bufferfilepath()));
    // The paths are copied now because s must not be used after the last window has left.
    const QString buffer = s->bufferfilepath(), index = s->indexfilepath();
    lm.m.deregisterlivestream(1, 7, 1, 0);
    EXPECT_EQ(lm.m.streams(), std::size_t(1));
    lm.m.deregisterlivestream(2, 7, 1, 0);
    EXPECT_EQ(lm.m.streams(), std::size_t(0));
    EXPECT_FALSE(QFile::exists(buffer));
    EXPECT_FALSE(QFile::exists(index));
    EXPECT_EQ(lm.m.positionclient(7).streamcount, 0);
}
