// What a stream that starts costs the recorders' ring: the frames of the
// second it starts in, not the minute around it, and for limited live only
// the key frames it sends. A hub serving several programs at once otherwise
// encodes whole minutes before the first picture of each stream goes out.
#include "demohub/videoring.h"
#include "demohub/wirebytes.h"

#include "comms/commsobject_frame.h"
#include "data/nvnetfunc.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "support/fakevideoserver.h"
#include "video/engine/videofunc_protocol.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The server's answer that a stream begins.
constexpr std::uint32_t kStreamHeader = 0x2009;

const qint64 kLiveNow = QDateTime(QDate(2026, 3, 14), QTime(10, 30, 20), QTimeZone::utc()).toMSecsSinceEpoch();

TEST(VideoRingSeconds, AFrameEncodesItsOwnSecondOnlyAndTheMinuteIsTheSameFrames)
{
    tvideoring ring([] { return kLiveNow; });
    const QString vehicle = QStringLiteral("Demo 3");
    const qint64 minute = kLiveNow / 60000 - 3;
    const qint64 origin = tvideoring::frameat(minute * 60000);

    // A frame in the middle of a second: that second, from its key frame.
    std::uint64_t before = tvideoring::encodedframes();
    tvideoringframe f;
    ASSERT_TRUE(ring.frame(vehicle, 1, origin + 17 * tvideoring::fps + 4, f));
    EXPECT_EQ(tvideoring::encodedframes() - before, std::uint64_t(tvideoring::fps)) << "its second, not its minute";
    EXPECT_FALSE(f.key);
    tvideoringframe key;
    before = tvideoring::encodedframes();
    ASSERT_TRUE(ring.frame(vehicle, 1, origin + 17 * tvideoring::fps, key));
    EXPECT_EQ(tvideoring::encodedframes(), before) << "the same second is kept";
    EXPECT_TRUE(key.key);
    ASSERT_TRUE(ring.frame(vehicle, 1, origin + 18 * tvideoring::fps, key));
    EXPECT_EQ(tvideoring::encodedframes() - before, std::uint64_t(tvideoring::fps)) << "the next second";
    EXPECT_TRUE(key.key);

    // The whole minute, as a replay reads it: the seconds kept, the rest
    // encoded, each frame where its moment is.
    before = tvideoring::encodedframes();
    const auto segment = ring.segment(vehicle, 1, minute * 60000);
    ASSERT_TRUE(segment);
    ASSERT_EQ(segment->size(), std::size_t(60 * tvideoring::fps));
    EXPECT_EQ(tvideoring::encodedframes() - before, std::uint64_t(58 * tvideoring::fps));
    for (std::size_t i = 0; i < segment->size(); ++i) {
        ASSERT_EQ((*segment)[i].ms, tvideoring::frametime(origin + qint64(i))) << i;
        ASSERT_EQ((*segment)[i].key, i % tvideoring::fps == 0) << i;
    }
    EXPECT_EQ((*segment)[17 * tvideoring::fps + 4].data, f.data);
}

// A client of the hub's video server on a plain socket: the request sent as
// the program sends it, then the server's messages read one by one.
class tliveclient
{
public:
    explicit tliveclient(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~tliveclient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const QString& request)
    {
        quint16 counter = 0;
        const QByteArray frame = packageVelmoracommsmessage(nvnetrequestwire(request), 0, false, counter);
        return ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) == frame.size();
    }
    // The type of the next message, 0 when none comes within the limit (a hang's end only).
    std::uint32_t next()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (in.size() >= 14) {
                bool ok = false;
                const qsizetype length = in.mid(5, 4).toInt(&ok, 16);
                if (!ok)
                    return 0;
                if (in.size() >= 14 + length) {
                    const nvnetenvelope e = readnvnetenvelope(in.left(14 + length));
                    in.remove(0, 14 + length);
                    return e.valid ? e.type : 0;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return 0;
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return 0;
            in.append(buf, qsizetype(n));
        }
    }
    int fd = -1;
    bool connected = false;
    QByteArray in;
};

TEST(VideoServerLive, AStreamsFirstPictureCostsItsSecondAndLimitedLiveOnlyItsKeyFrames)
{
    const nvnetrequestuser user{QStringLiteral("demo"), QStringLiteral("Demo Fleet"), 7};
    const nvnetrequestdevice device{QStringLiteral("127.0.0.1"), QStringLiteral("00:11:22:33:44:55"),
                                    QStringLiteral("60002")};
    struct tcase
    {
        const char* name;
        std::uint8_t kind;
        int lifv;
        int channel; // 0-based on the wire
        std::uint64_t encoded;
    };
    // The ring's clock stands at the start of a second that limited live
    // every 10 seconds sends: the first picture is the key frame of now.
    const tcase cases[] = {
        {"live", vcrlivevideo, 0, 0, std::uint64_t(tvideoring::fps)},
        {"limited live", vcrlimitedlive, 10, 1, 1},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVideoServer server;
        server.setring(std::make_shared<tvideoring>([] { return kLiveNow; }),
                       [](const QString& unit) -> std::optional<tvideodevice> {
                           if (unit != QLatin1String("60002"))
                               return std::nullopt;
                           tvideodevice d;
                           d.name = QStringLiteral("Demo 3");
                           return d;
                       });
        tliveclient client(server.port());
        ASSERT_TRUE(client.connected);
        const std::uint64_t before = tvideoring::encodedframes();
        ASSERT_TRUE(client.send(nvnetliverequest(c.kind, user, device, std::uint8_t(c.channel + 1), true, c.lifv,
                                                 [] { return DateTimeToTDateTime(QDateTime::fromMSecsSinceEpoch(kLiveNow, QTimeZone::utc())); })));
        ASSERT_EQ(client.next(), kStreamHeader);
        std::uint32_t type = 0;
        while ((type = client.next()) != 0 && type != demowire::kIFrame) {
        }
        ASSERT_EQ(type, demowire::kIFrame) << "no key frame came";
        EXPECT_EQ(tvideoring::encodedframes() - before, c.encoded);
    }
}

} // namespace
