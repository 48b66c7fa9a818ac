// What the demonstration hub publishes on its side server is the asking
// session's alone: each package a reply or notice names is served to that
// session's side requests only, once, and refused to a request without that
// session (none, a guessed one, or another user's).

#include "demohub/demohub.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/commsobject_side.h"
#include "comms/zqsecurity.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "support/demorequestlogon.h"
#include "support/qtwait.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace {

// The first answer of the side server to a download of the name with the
// session given (as the client scrambles it): its bytes up to 0x02.
QByteArray sideanswer(const QString& server, const QString& ssid, const QString& name)
{
    // The server text has the form host:port, and the parts are counted from 1.
    const QString host = tokenvalue(server, QStringLiteral(":"), 1);
    const auto port = quint16(tokenvalue(server, QStringLiteral(":"), 2).toUInt());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // An empty answer differs from the three bytes the tests expect for a refusal, so a socket or
    // connection that fails shows up as a test failure and is not taken for a refusal.
    if (fd < 0)
        return {};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr);
    QByteArray got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // The user name is the same in every call, so the session is the only credential that
        // varies between the attempts. Session and user are scrambled, while the command and the
        // file name are sent as they are.
        const QByteArray req = buildsiderequest({zqEncrypt(ssid, universalpwd()),
                                                 zqEncrypt(QStringLiteral("stranger@Demo Fleet"), universalpwd()),
                                                 QStringLiteral("DOWNLOAD"), name});
        (void)!::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL);
        // One byte at a time, so that reading stops exactly at 0x02 and nothing of a file that
        // might follow is taken in. Five seconds without data, a closed connection or an error
        // also end the loop, and what had arrived by then is returned.
        while (!got.contains('\x02')) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            char buf[64];
            const ssize_t n = ::read(fd, buf, 1);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
    }
    ::close(fd);
    return got;
}

// A real engine logged on to the hub, with one request object that also takes
// the notices sent to its queue.
struct apublishlogon : ademorequestlogon
{
    // The queue name must equal the nqueue value in the report and movement requests below, or
    // their notices would not reach this object's texts.
    apublishlogon() : ademorequestlogon(QStringLiteral("PUBLISHED")) {}
    // The first text, from the request on, that names a side file: server and name.
    bool published(const QString& mdata, QString& server, QString& name)
    {
        {
            // Cleared before sending, so that a file named in the answer to an earlier request is
            // not taken for this one's. The inner block gives the lock up before the send and the
            // wait, during which new texts have to be added.
            std::lock_guard g(lock);
            texts.clear();
        }
        if (!obj->sendmessage(mdata, false, 60000, true, 0))
            return false;
        // The lock is taken anew for each look and released between looks, so texts can arrive
        // while this waits. On success server and name hold the pair just found; after a timeout
        // they hold only what the last look left in them.
        return QTest::qWaitFor([&] {
            std::lock_guard g(lock);
            for (const QString& t : std::as_const(texts)) {
                // A file is named by one of two tag pairs, B with C or SRV with FN. Both tags of a
                // pair must be filled, so a text with only one of them is passed over.
                for (const auto& [s, n] : {std::pair<const char*, const char*>{"B", "C"}, {"SRV", "FN"}}) {
                    server = getxmltag(t, QLatin1String(s));
                    name = getxmltag(t, QLatin1String(n));
                    if (!server.isEmpty() && !name.isEmpty())
                        return true;
                }
            }
            return false;
        }, 20000);
    }
};

// The marker in front tells the receiver that the rest went through packagemsg.
QString packed(const QString& body)
{
    return QStringLiteral("*PACKED*") + packagemsg(body);
}

// The test is for a null body, not an empty one: left out, as for SITEADMIN, the message has no
// PACDATA tag, while an empty but non-null text would still give one.
QString request(std::uint32_t command, const char* dataid, const QString& body = QString())
{
    QString m = addxmltag(packmsgid(command), QStringLiteral("DATAID"), QLatin1String(dataid));
    return body.isNull() ? m : addxmltag(m, QStringLiteral("PACDATA"), packed(body));
}

// The body shared by the table requests; only the prefix and the query differ between them.
QString tablequery(const QString& prefix, const QString& query)
{
    QString b = addxmltag(QString(), QStringLiteral("PFN"), prefix);
    b = addxmltag(b, QStringLiteral("DBtype"), QStringLiteral("0"));
    b = addxmltag(b, QStringLiteral("DBExport"), QStringLiteral("0"));
    return addxmltag(b, QStringLiteral("QUERY"), query);
}

} // namespace

// Logs on two users and has the supervisor ask for each kind of package. The order within a round
// matters: the refused attempts come before the download, so the download also shows that they did
// not use the file up, and the attempts after it show that it is served once.
TEST(DemoHubPublished, EachPublishedFileIsServedOnceToTheSessionThatAskedAndRefusedToAnyOther)
{
    QTemporaryDir dir;
    tdemosettings settings;
    settings.vehicles = 3;
    settings.siteadminstore = dir.filePath(QStringLiteral("siteadmin.db"));
    tdemohub hub(settings);
    QString error;
    ASSERT_TRUE(hub.start(&error)) << error.toStdString();
    // The demo user asks for nothing; it is there to supply a session that is valid but not the
    // one that asked.
    apublishlogon supervisor, demo;
    ASSERT_TRUE(supervisor.logon(hub.port(), QStringLiteral("supervisor")));
    ASSERT_TRUE(demo.logon(hub.port(), QStringLiteral("demo")));

    const std::uint32_t now = date2int(GMTNow());
    const std::uint32_t dayago = date2int(GMTNow() - 1.0);
    // Despite its name, span holds only the start of the range, a day ago; end holds the other
    // limit.
    const QString span = QString::number(dayago), end = QString::number(now);
    const QString assets = addxmltag(QString(), QStringLiteral("A0"), QStringLiteral("101"));
    // The reqid and nqueue tags say where the notice for this request goes, in the same way as in
    // the movement request below.
    QString report = addxmltag(QString(), QStringLiteral("reqid"), QStringLiteral("R7"));
    report = addxmltag(report, QStringLiteral("nqueue"), QStringLiteral("PUBLISHED"));
    report = addxmltag(report, QStringLiteral("PFN"), QStringLiteral("REPT1"));
    {
        QString data = addxmltag(QString(), QStringLiteral("R-Reports"), QStringLiteral("1"));
        data = addxmltag(data, QStringLiteral("R-Assets"),
                         addxmltag(QString(), QStringLiteral("A0"),
                                   buildxmlstr({QStringLiteral("0"), QStringLiteral("101")}, QStringLiteral("AD"))));
        data = addxmltag(data, QStringLiteral("TimeValues"),
                         addxmltag(addxmltag(QString(), QStringLiteral("Start"), span), QStringLiteral("End"), end));
        report = addxmltag(report, QStringLiteral("ReportData"), data);
    }
    QString movement = addxmltag(QString(), QStringLiteral("reqid"), QStringLiteral("M7"));
    movement = addxmltag(movement, QStringLiteral("nqueue"), QStringLiteral("PUBLISHED"));
    movement = addxmltag(movement, QStringLiteral("PFN"), QStringLiteral("TRACK1"));
    movement = addxmltag(movement, QStringLiteral("startdate"), span);
    movement = addxmltag(movement, QStringLiteral("enddate"), end);
    movement = addxmltag(movement, QStringLiteral("assets"), assets);
    QString map = addxmltag(QString(), QStringLiteral("reqid"), QStringLiteral("G7"));
    map = addxmltag(map, QStringLiteral("PFN"), QStringLiteral("MAPED1"));
    map = addxmltag(map, QStringLiteral("OWNERID"), QString::number(tdemohub::orgid));
    const QString connect = addxmltag(addxmltag(addxmltag(addxmltag(QString(), QStringLiteral("ct"), QStringLiteral("0")),
                                                          QStringLiteral("userid"), QStringLiteral("2001")),
                                                QStringLiteral("sdate"), span),
                                      QStringLiteral("edate"), end);
    // The label appears in failure messages, and mdata is the complete message, ready to send.
    struct akind
    {
        const char* what;
        QString mdata;
    };
    // One entry for each kind of package tried. The report structure entry is put together by hand
    // because its PACDATA is a plain 0, which request() would have packed.
    const akind kinds[] = {
        {"site administration tables", request(ccgetdbtable, "SITEADMIN")},
        {"connection times", request(ccgentablerequest, "CONNECTTIMES", tablequery(QStringLiteral("MEM1"), connect))},
        {"organisation set-up",
         request(ccgentablerequest, "ORGSETUP", tablequery(QStringLiteral("OS1"), QStringLiteral("<rd-1>1001</rd-1>")))},
        {"video server access",
         request(ccgentablerequest, "VIDEOCLIENTACCESS", tablequery(QStringLiteral("VA1"), QStringLiteral("<rd-1>2015</rd-1>")))},
        {"movements", request(ccmaprequest, "MOVEMENTDATA", movement)},
        {"report", request(ccreportrequest, "REPORTREQUEST", report)},
        {"report structure", addxmltag(addxmltag(packmsgid(ccreportrequest), QStringLiteral("DATAID"),
                                                 QStringLiteral("DOWNLOADREPORTSTRUCTURE")),
                                       QStringLiteral("PACDATA"), QStringLiteral("0"))},
        {"map", request(ccmaprequest, "GETOWNERMAPDATA", map)},
        {"set-up",
         request(ccgentablerequest, "ASSETSETUP",
                 tablequery(QStringLiteral("SET1"), QStringLiteral("<rd-1>0</rd-1><rd-2>1001</rd-2><rd-3>0</rd-3><rd-4>0</rd-4>")))},
        {"assets", request(cctablesrequest, "ASSETTABLE",
                           addxmltag(addxmltag(addxmltag(QString(), QStringLiteral("Type"), QString::number(aotorg)),
                                               QStringLiteral("ID"), QString::number(tdemohub::orgid)),
                                     QStringLiteral("PFN"), QStringLiteral("ASSET1")))},
        {"stored videos",
         request(ccgentablerequest, "STOREDVIDEOLISTREQUEST",
                 tablequery(QStringLiteral("SV1"), QStringLiteral("<rd-1>1</rd-1><rd-2>0</rd-2><rd-3>0</rd-3><rd-4>4294967295</rd-4>")))},
        {"video requests", request(ccvideodownloads, "PRIMARYTABLE")},
    };
    int n = 0;
    for (const akind& k : kinds) {
        QString server, name;
        // Fatal on failure, since the rest of the round has no use without a server and a name.
        ASSERT_TRUE(supervisor.published(k.mdata, server, name)) << k.what;
        // Without the session, with a guessed one or with another user's: refused.
        for (const QString& ssid : {QString(), QStringLiteral("guess"), demo.engine->SSID()})
            EXPECT_EQ(sideanswer(server, ssid, name), QByteArray("\x01\x04\x02")) << k.what << " " << ssid.toStdString();
        // The session that asked downloads it the client's way, once.
        const QString target = dir.filePath(QStringLiteral("got%1").arg(++n));
        // Goes through the engine that asked, which supplies its own session.
        EXPECT_TRUE(supervisor.engine->retrievefile(server, name, target, QStringLiteral("DOWNLOAD"), 10000)) << k.what;
        EXPECT_GT(QFileInfo(target).size(), 0) << k.what;
        // Written under another name, so that a second attempt cannot touch the file just checked.
        EXPECT_FALSE(supervisor.engine->retrievefile(server, name, target + QStringLiteral("again"),
                                                      QStringLiteral("DOWNLOAD"), 10000))
            << k.what;
        // The same question over a bare socket, with the right session this time. It shows that
        // the refusal comes from the server and not from something the client engine remembers.
        EXPECT_EQ(sideanswer(server, supervisor.engine->SSID(), name), QByteArray("\x01\x04\x02")) << k.what;
    }
}

// A session's files that were never downloaded go with the session.
TEST(DemoHubPublished, FilesOfASessionThatEndedAreGone)
{
    QTemporaryDir dir;
    tdemosettings settings;
    settings.vehicles = 2;
    settings.siteadminstore = dir.filePath(QStringLiteral("siteadmin.db"));
    tdemohub hub(settings);
    ASSERT_TRUE(hub.start(nullptr));
    // Declared outside the block because they are needed after the session is gone.
    QString server, name, ssid;
    {
        // The block ends the session by destroying the log-on, and the file it was offered is left
        // without a download.
        apublishlogon supervisor;
        ASSERT_TRUE(supervisor.logon(hub.port(), QStringLiteral("supervisor")));
        ASSERT_TRUE(supervisor.published(request(ccgetdbtable, "SITEADMIN"), server, name));
        // Copied while the engine still exists; the check after the block asks with the ended
        // session's own id.
        ssid = supervisor.engine->SSID();
    }
    VO_TRY_COMPARE(sideanswer(server, ssid, name), QByteArray("\x01\x04\x02"));
}
