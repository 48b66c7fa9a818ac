// The hub's side server takes an upload only from a session the hub holds.

#include "demohub/demohub.h"

#include "comms/commsobject.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_side.h"
#include "comms/zqsecurity.h"
#include "foundation/universal.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sends one side request to "host:port" and returns the first answer's bytes
// (up to and with the 0x02); empty when nothing comes.
QByteArray sideanswer(const QString& server, const QByteArray& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.section(QLatin1Char(':'), 1).toUShort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray got;
    // The whole request must go out in one send, or nothing is read. MSG_NOSIGNAL makes a
    // connection closed by the peer a failed send instead of a SIGPIPE that would end the test
    // program.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        while (!got.endsWith('\x02')) {
            pollfd p{fd, POLLIN, 0};
            char c = 0;
            // Reading byte by byte stops exactly at the 0x02. Each byte may take up to 10 seconds;
            // a timeout, an error or a close ends the loop, and the bytes read so far are
            // returned.
            if (::poll(&p, 1, 10000) <= 0 || ::read(fd, &c, 1) != 1)
                break;
            got.append(c);
        }
    }
    ::close(fd);
    return got;
}

QByteArray uploadrequest(const QString& sid, const QString& user)
{
    return buildsiderequest({zqEncrypt(sid, universalpwd()), zqEncrypt(user, universalpwd()),
                             QStringLiteral("UPLOAD"), QStringLiteral("00000001-1-1.zip"), QStringLiteral("5")});
}

// The two answers differ only in their middle byte. The explicit length 3 keeps the literal's
// closing zero out.
const QByteArray goahead("\x01\x05\x02", 3);
const QByteArray refused("\x01\x04\x02", 3);

} // namespace

TEST(DemoHubSide, UploadsAreTakenOnlyFromALiveSessionInAWellFormedRequest)
{
    tdemohub hub{tdemosettings()};
    ASSERT_TRUE(hub.start(nullptr));
    const QString side = hub.sideaddress();
    auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_TRUE(engine);
    // The session id is read only once the logon is accepted and the connection is active.
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->LogonStatus() == cclosaccepted && engine->CommsActive(), 10000);
    const QString sid = engine->SSID();
    ASSERT_FALSE(sid.isEmpty());
    const QString user = QStringLiteral("demo@Demo Fleet");

    // The operator's own upload goes through.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("edit.zip"));
    {
        // The inner scope closes the file, so its bytes are written out before uploadfile gets the
        // path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK\x05\x06 map edits");
    }
    QString stored;
    EXPECT_TRUE(engine->uploadfile(side, file, stored, false));
    EXPECT_FALSE(stored.isEmpty());

    QByteArray badcheck = uploadrequest(sid, user);
    // The last character is changed to one that surely differs: a final 0 becomes 1, anything else
    // becomes 0.
    badcheck[badcheck.size() - 1] = badcheck.endsWith('0') ? '1' : '0';
    // Each refused case departs from the accepted first one in a single respect, so a refusal
    // points at that field or at the check digits.
    const struct {
        const char* what;
        QByteArray request;
        QByteArray answer;
    } cases[] = {
        {"the live session", uploadrequest(sid, user), goahead},
        {"no session", buildsiderequest({QString(), zqEncrypt(user, universalpwd()), QStringLiteral("UPLOAD"),
                                         QStringLiteral("00000001-1-1.zip"), QStringLiteral("5")}),
         refused},
        {"a session the hub never gave", uploadrequest(QStringLiteral("0123456789ABCDEF"), user), refused},
        {"the plain session id", buildsiderequest({sid, zqEncrypt(user, universalpwd()), QStringLiteral("UPLOAD"),
                                                   QStringLiteral("00000001-1-1.zip"), QStringLiteral("5")}),
         refused},
        {"wrong check digits", badcheck, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Hex keeps the control bytes readable when a comparison fails.
        EXPECT_EQ(sideanswer(side, c.request).toHex(), c.answer.toHex());
    }

    // The session ends with its connection: its id no longer uploads.
    engine->stopcommunications();
    // The hub may notice the closed connection a little later, so the request is repeated on a new
    // connection until it is refused or 10 seconds pass.
    VO_TRY_COMPARE_WITH_TIMEOUT(sideanswer(side, uploadrequest(sid, user)).toHex(), refused.toHex(), 10000);
}
