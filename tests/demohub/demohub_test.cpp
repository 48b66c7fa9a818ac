/*
 * Tests the demonstration hub at three levels: as the built program in a process of its own, as a
 * tdemohub object inside the test, and as the bare tdemofleet that moves the vehicles. Most hub
 * tests log on with the real client engine and collect its replies in a locked list. Where the
 * exact order of messages or the moment of closing matters, rawclient writes and reads frames on a
 * plain socket instead. Hub and clients work side by side, so results are waited for with a time
 * limit before they are compared.
 */
#include "demohub/demofleet.h"
#include "demohub/demohub.h"

#include "comms/commsobject.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/demohubprocess.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

namespace {

// The built vo-demohub on a free loopback port, fast position messages.
struct demohubprocess : tdemohubprocess {
    // The short interval keeps the waits for positions brief and the seed makes the drive
    // repeatable. The extra arguments go after the fixed ones.
    bool start(const QStringList& extra = {})
    {
        return tdemohubprocess::start(QStringLiteral(VO_DEMOHUB_PATH),
                                      QStringList{QStringLiteral("--interval-ms"), QStringLiteral("100"),
                                                  QStringLiteral("--seed"), QStringLiteral("7")} +
                                          extra);
    }
};

// Replies of a request object, in arrival order.
struct replies {
    std::mutex lock;
    QStringList texts;
    void add(const QString& t)
    {
        std::lock_guard g(lock);
        texts << t;
    }
    // Finds the nth text with the given id, counted from 0. The count goes down only when the id
    // matches, because && skips its right side otherwise: for texts 16a, 00b, 16c and nth 1, the
    // first match lowers nth to 0, 00b leaves it alone and 16c is returned. An empty result means
    // that it has not arrived yet.
    QString withid(const QString& id, int nth = 0)
    {
        std::lock_guard g(lock);
        for (const QString& t : std::as_const(texts))
            if (t.startsWith(id) && nth-- == 0)
                return t;
        return QString();
    }
};

// The inner message only. The engine adds the session and request number when it sends it, and
// profilerequestwith adds them by hand for the bare client.
QString profilerequest()
{
    const QString data = addxmltag(addxmltag(QString(), QStringLiteral("APP"), QStringLiteral("2002")),
                                   QStringLiteral("VER"), QStringLiteral("1.0.0.1"));
    return packmsgid(ccfuncrequest) + addxmltag(addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("USERPROFILEDATA")),
                                                QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(data));
}

} // namespace

// The program as the run command starts it: the operator logs on, gets the profile
// with the demonstration map set and the layout it saved, the fleet's tables and
// positions that move.
TEST(DemoHubProgram, OperatorGetsProfileFleetAndMovingPositions)
{
    QTemporaryDir dir;
    // Both roots point into the temporary folder, so the test works on files of its own.
    vo::paths::setRoot(dir.path());
    vo::sysinfo::setRoot(dir.path());
    demohubprocess hub;
    const QString clientini = dir.filePath(QStringLiteral("Vidadev Oruz.ini"));
    {
        // An entry from before the hub ran, checked again further down: the hub has to add its
        // settings to the file and leave the others there. The block ends the writer's life before
        // the hub opens the same file.
        vo::ini::IniFile before(clientini);
        ASSERT_TRUE(before.WriteString(QStringLiteral("Logins"), QStringLiteral("login-0"), QStringLiteral("kept")));
    }
    ASSERT_TRUE(hub.start({QStringLiteral("--client-settings"), clientini}))
        << hub.process.readAllStandardError().toStdString();
    // The client's settings name the hub as the log-on dialog reads them.
    vo::ini::IniFile ini(clientini);
    bool portok = false;
    // The port is stored in packed form, unlike the host name, and portok tells whether it could
    // be unpacked.
    EXPECT_EQ(asciunpack(ini.ReadString(QStringLiteral("Connection"), QStringLiteral("PortNo"), QString()), &portok),
              QString::number(hub.port));
    EXPECT_TRUE(portok);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connection"), QStringLiteral("HostName"), QString()), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Login"), QStringLiteral("User"), QString()), QStringLiteral("demo"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Login"), QStringLiteral("Orginisation"), QString()), QStringLiteral("Demo Fleet"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Logins"), QStringLiteral("login-0"), QString()), QStringLiteral("kept"));

    auto engine = startdemologon(hub.port, QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_NE(engine, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
    EXPECT_TRUE(hextobit(engine->UserAttrib()).startsWith(QLatin1String("0101")));  // organisation operator
    EXPECT_EQ(engine->OrgID(), tdemohub::orgid);

    replies general;
    zqClientRequestObject* obj = engine->addRequestObject(
        QStringLiteral("GENERAL"), [&](const QString& t) { general.add(t); }, {}, {});
    ASSERT_NE(obj, nullptr);
    // The first request this object sends that waits for a reply, which the check on rno below
    // relies on.
    ASSERT_TRUE(obj->sendmessage(profilerequest(), true, 60000, true, 0));
    VO_TRY_VERIFY_WITH_TIMEOUT(!general.withid(QStringLiteral("16")).isEmpty(), 10000);
    const QString profile = general.withid(QStringLiteral("16"));
    EXPECT_EQ(getxmltag(profile, QStringLiteral("rno")), QStringLiteral("1"));  // the first awaited request
    // The map list is packed once more inside the profile. A number in place of a tag name picks
    // the tag by its position, so the first map is taken here and then its fields one by one.
    const QString maps = unpackagemsg(getxmltag(profile, QStringLiteral("MAINMAPS")));
    const QString map = getxmltag(maps, 1);
    EXPECT_EQ(getxmltag(map, 1), QStringLiteral("2"));
    EXPECT_EQ(SQLUnstrip(getxmltag(map, 2)), QStringLiteral("DemoFleet"));
    // The program was given no map date, so the default must come back.
    EXPECT_EQ(getxmltag(map, 3).toUInt(), tdemosettings::defaultmapdate());
    EXPECT_EQ(getxmltag(map, 5), QStringLiteral("True"));
    const QString extent = getxmltag(profile, QStringLiteral("MAPEXTENT"));
    EXPECT_LT(getxmltag(extent, QStringLiteral("left")).toDouble(), getxmltag(extent, QStringLiteral("right")).toDouble());
    // Nothing has been saved yet in this run, so the tag must be absent. That makes sure the
    // layout found later is the one sent below.
    EXPECT_FALSE(xmltagexists(profile, QStringLiteral("USERLAYOUT")));

    // The layout it is sent comes back, escaped, in the next profile.
    const QString layout = QStringLiteral("<SITEREC>it's \"mine\"\\</SITEREC><MONITOR></MONITOR>");
    // The layout travels as plain text, without the packed marker. Its tags, both kinds of quote
    // and the backslash would show a character lost or doubled by the escaping on the way back.
    ASSERT_TRUE(obj->sendmessage(packmsgid(ccfuncrequest) +
                                     addxmltag(addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("USERLAYOUT")),
                                               QStringLiteral("PACDATA"), layout),
                                 false, 60000, true, 0));
    ASSERT_TRUE(obj->sendmessage(profilerequest(), true, 60000, true, 0));
    // The first profile is still in the list, so the second one is asked for with index 1.
    VO_TRY_VERIFY_WITH_TIMEOUT(!general.withid(QStringLiteral("16"), 1).isEmpty(), 10000);
    EXPECT_EQ(SQLUnstrip(getxmltag(general.withid(QStringLiteral("16"), 1), QStringLiteral("USERLAYOUT"))), layout);

    // The organisation's asset tables through the data layer, then positions.
    Tdatasystem ds;
    // The folder and the error handler are set before the database is opened.
    ds.fdatafolder = dir.filePath(QStringLiteral("data"));
    ds.ferrorproc = [](const QString&, const std::exception*) {};
    ds.opensystemdatabase();
    {
        // The manager uses the engine through a plain pointer, so this block must end before the
        // engine is reset.
        aassettablemanager manager(&ds, dir.filePath(QStringLiteral("positions")), engine.get());
        QObject panel;
        // Atomic because the callback may run on another thread than the one that waits.
        std::atomic<int> answered{0};
        manager.requestassets(&panel, aotorg, tdemohub::orgid, [&](QObject*) { ++answered; }, false, true);
        VO_TRY_VERIFY_WITH_TIMEOUT(answered.load() == 1, 15000);
        // Vehicles are numbered from 101, so a fleet of 50 ends at 150 and 151 must be unknown.
        // Checking both sides of the end catches a fleet that is one too small or too large.
        EXPECT_TRUE(manager.getassetdetails(101).valid);
        EXPECT_TRUE(manager.getassetdetails(150).valid);
        EXPECT_FALSE(manager.getassetdetails(151).valid);
        EXPECT_EQ(manager.getassetdetails(101).orgname, QStringLiteral("Demo Fleet"));

        VO_TRY_VERIFY_WITH_TIMEOUT(manager.getassetposition(150).posrecordvalid, 10000);
        // A copy, so that reports arriving later do not change it and the last check can compare
        // against it.
        const auipositionrecord first = manager.getassetposition(150);
        EXPECT_GE(first.speed, 30);
        EXPECT_LE(first.speed, 90);
        // Each report names the map set, which the maps open at their first report.
        EXPECT_TRUE(first.mapvalid);
        EXPECT_EQ(getxmltag(first.mapids, 1), QStringLiteral("2"));
        EXPECT_EQ(first.maporg, tdemohub::orgid);
        // The link: every third vehicle over WiFi, the others over the mobile network.
        VO_TRY_VERIFY_WITH_TIMEOUT(manager.getassetposition(101).connectvalid, 10000);
        // The value is 1 for WiFi and 2 for the mobile network, so one vehicle of each sort is
        // checked.
        EXPECT_EQ(manager.getassetposition(101).connected, 1u);
        EXPECT_EQ(manager.getassetposition(150).connected, 2u);
        // The recorder's sensor: always a little up and down (bit 15: positive).
        EXPECT_EQ(first.gtopbottom & 0x8000, 0x8000);
        // The low 15 bits hold the size without the sign bit: 0x8005 gives 5, the least that
        // passes.
        EXPECT_GE(first.gtopbottom & 0x7FFF, 5);
        // Either coordinate will do, since a vehicle on a road running due north changes only its
        // latitude.
        VO_TRY_VERIFY_WITH_TIMEOUT(manager.getassetposition(150).longitude != first.longitude ||
                                       manager.getassetposition(150).latitude != first.latitude,
                                   10000);
        // Withdrawn while panel still exists, as the request was made in its name.
        manager.removerequest(&panel, aotorg, tdemohub::orgid);
    }
    engine->removeRequestObject(QStringLiteral("GENERAL"));
    engine.reset();
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}

// The addresses are the IPv4 wildcard, a private network address and the IPv6 wildcard, each of
// which would make the hub reachable from outside the machine.
TEST(DemoHubProgram, RefusesAnAddressThatIsNotLoopback)
{
    for (const char* address : {"0.0.0.0", "10.1.2.3", "::"}) {
        QProcess p;
        p.start(QStringLiteral(VO_DEMOHUB_PATH), {QStringLiteral("--address"), QLatin1String(address)});
        // A hub that accepted the address would keep running, so the time limit here is itself
        // part of the check.
        ASSERT_TRUE(p.waitForFinished(10000)) << address;
        EXPECT_EQ(p.exitCode(), 1) << address;
        EXPECT_TRUE(p.readAllStandardError().contains("loopback")) << address;
    }
}

// Credentials are checked: a wrong password or organisation is refused with the
// hub's text, and the data channel does not bind on them either.
TEST(DemoHub, WrongCredentialsAreRefused)
{
    // Another password than the usual one, so that demo counts as wrong too. S3CRET differs from
    // the right one only in case.
    tdemosettings settings;
    settings.demopassword = QStringLiteral("s3cret");
    tdemohub hub(settings);
    ASSERT_TRUE(hub.start(nullptr));
    for (const char* password : {"demo", "S3CRET", ""}) {
        auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QLatin1String(password));
        ASSERT_NE(engine, nullptr);
        // Waits for the refusal itself. Checking only that the connection is not active would also
        // pass before the hub had answered.
        VO_TRY_VERIFY_WITH_TIMEOUT(engine->LogonStatus() == cclosdenied, 10000);
        EXPECT_TRUE(engine->CommsStatusInfo().contains(QLatin1String("Invalid User Name"))) << password;
        EXPECT_FALSE(engine->CommsActive());
    }
    // The right password on the same hub shows that the refusals above came from the credentials.
    auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("s3cret"));
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
}

TEST(DemoHub, SettingsFileSetsPasswordsAndMapDate)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demohub.ini"));
    {
        // The block closes the file, which writes out its buffer, before load reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Users]\ndemo=north\n[Map]\nDate=12345\n");
    }
    tdemosettings s;
    ASSERT_TRUE(s.load(file, nullptr));
    EXPECT_EQ(s.demopassword, QStringLiteral("north"));
    // The file names only the demo user, so the supervisor keeps the default password.
    EXPECT_EQ(s.supervisorpassword, QStringLiteral("demo"));
    EXPECT_EQ(s.mapdate, 12345u);
    QString error;
    // A missing file is an error with a text, not an empty set of settings.
    EXPECT_FALSE(s.load(dir.filePath(QStringLiteral("missing.ini")), &error));
    EXPECT_FALSE(error.isEmpty());
}

namespace {

// Metres from a point to the nearest road of the demonstration map.
double offroad(double lon, double lat)
{
    // Larger than any distance on the map, so the first segment always replaces it.
    double best = 1e12;
    // Metres in a degree of latitude. A degree of longitude shrinks with the cosine of the
    // latitude, to half as much at 60 degrees. Treating the ground as flat is close enough over
    // the short distances measured here.
    const double k = 111320.0, c = std::cos(lat * M_PI / 180.0);
    for (const auto& road : demoroads())
        for (std::size_t i = 0; i + 1 < road.points.size(); ++i) {
            const double ax = road.points[i].lon * k * c, ay = road.points[i].lat * k;
            const double bx = road.points[i + 1].lon * k * c, by = road.points[i + 1].lat * k;
            const double px = lon * k * c, py = lat * k;
            const double l2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
            // How far along the segment the nearest point lies, held between its two ends. For a
            // segment from (0,0) to (10,0) and a point (13,4), t comes to 1.3 and is cut to 1,
            // which gives a distance of 5 from the end. A segment of no length takes t as 0 and
            // avoids a division by zero.
            const double t = l2 > 0 ? std::clamp(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / l2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay))));
        }
    return best;
}

} // namespace

// Over a long drive (past road ends and round the ring) every vehicle stays on a
// road at 30-90 km/h and covers the distance its speed gives; a seed repeats.
TEST(DemoFleet, DrivesOnTheRoadsAtFleetSpeedsAndRepeatsBySeed)
{
    // Two fleets with the same seed and one with another, advanced in step so that their ends can
    // be compared.
    tdemofleet fleet(7, 50), same(7, 50), other(8, 50);
    ASSERT_EQ(fleet.vehicles().size(), 50u);
    // 400 steps of 5 seconds are 2000 seconds, in which even the slowest allowed speed of 30 km/h
    // covers about 16.7 km.
    for (int step = 0; step < 400; ++step) {
        // A copy of the whole list, since advance changes the fleet's own vehicles.
        const auto before = fleet.vehicles();
        fleet.advance(5);
        same.advance(5);
        other.advance(5);
        for (std::size_t i = 0; i < fleet.vehicles().size(); ++i) {
            const auto& v = fleet.vehicles()[i];
            ASSERT_LT(offroad(v.lon, v.lat), 0.5) << v.assetid << " step " << step;
            ASSERT_GE(v.speedkmh, 30.0);
            ASSERT_LE(v.speedkmh, 90.0);
            ASSERT_GE(v.heading, 0.0);
            // North is 0 and never 360, so the upper limit is excluded.
            ASSERT_LT(v.heading, 360.0);
            // The straight line between the two positions in metres. At 90 km/h a step covers 25
            // m/s times 5 s, or 125 m, and half a metre is allowed on top.
            const double moved = std::hypot((v.lon - before[i].lon) * 111320.0 * std::cos(v.lat * M_PI / 180.0),
                                            (v.lat - before[i].lat) * 111320.0);
            // Never further than the fastest speed allows; a turn can make it less.
            ASSERT_LE(moved, 90 / 3.6 * 5 + 0.5);
            // The sensor feels the change of speed over the step, within 1.8 g.
            ASSERT_NEAR(v.gfrontback, (v.speedkmh - before[i].speedkmh) / 3.6 / 5 / 9.81, 1e-9);
            // Sideways only the limit is checked, while front to back the value is worked out
            // again from the speeds: going from 36 to 54 km/h in a step is 1 m/s², or about 0.102
            // g.
            ASSERT_LE(std::abs(v.gleftright), 1.8);
        }
    }
    // Compared exactly, without a tolerance: the same seed and the same steps must lead to the
    // very same numbers.
    for (std::size_t i = 0; i < fleet.vehicles().size(); ++i) {
        EXPECT_EQ(fleet.vehicles()[i].lon, same.vehicles()[i].lon);
        EXPECT_EQ(fleet.vehicles()[i].lat, same.vehicles()[i].lat);
    }
    // Counts the vehicles whose longitude differs. One is enough, as two seeds may by chance put
    // some vehicles in the same place.
    int differ = 0;
    for (std::size_t i = 0; i < fleet.vehicles().size(); ++i)
        differ += fleet.vehicles()[i].lon != other.vehicles()[i].lon;
    EXPECT_GT(differ, 0);
}

namespace {

// A bare client of the hub: writes frames, reads the payloads of the frames the
// hub sends back (version 1, as the hub sends short replies).
struct rawclient {
    // Stays at -1 when there is no connection, which the tests check and the destructor relies on
    // to close only a real socket.
    int fd = -1;
    quint16 msgno = 0;
    explicit rawclient(quint16 port)
    {
        // Close-on-exec keeps the socket out of child processes. A copy held by one of them would
        // keep the connection open after this client has closed it.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~rawclient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Uses the hub's own framing, with message numbers starting at 1. MSG_NOSIGNAL turns a write
    // to a closed connection into an error, where a signal would end the whole test program. A
    // failed assertion leaves only this method, not the test that called it.
    void send(const QString& payload)
    {
        const QByteArray f = thubserver::frame(vo::codepage::toBytes(payload), ++msgno);
        ASSERT_EQ(::send(fd, f.constData(), size_t(f.size()), MSG_NOSIGNAL), f.size());
    }
    // Collects exactly n bytes, however the network splits them. It never asks for more than is
    // still missing, so the start of the next frame stays in the socket for the next call. Ten
    // seconds of silence, a closed connection or an error give false, and n of 0 succeeds without
    // reading.
    bool readn(QByteArray& out, qsizetype n)
    {
        while (out.size() < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return false;
            char buf[4096];
            const ssize_t got = ::recv(fd, buf, size_t(std::min<qsizetype>(sizeof buf, n - out.size())), 0);
            if (got <= 0)
                return false;
            out.append(buf, got);
        }
        return true;
    }
    // Reads a 14-byte head, then as many payload bytes as the four hex digits at offset 5 say:
    // 001A means 26. A head that does not arrive gives the text <closed>, even when the hub was
    // merely silent, and a payload that breaks off gives an empty text.
    QString next()
    {
        QByteArray head;
        if (!readn(head, 14))
            return QStringLiteral("<closed>");
        QByteArray payload;
        return readn(payload, head.mid(5, 4).toInt(nullptr, 16)) ? vo::codepage::toText(payload) : QString();
    }
};

// Wraps the profile request in the outer message the engine would build, so that a test can put in
// any session it likes.
QString profilerequestwith(const QString& ssid)
{
    QString r = addxmltag(QString(), QStringLiteral("ssid"), ssid);
    r = addxmltag(r, QStringLiteral("rid"), QStringLiteral("GENERAL"));
    r = addxmltag(r, QStringLiteral("rno"), QStringLiteral("1"));
    return QStringLiteral("05") + addxmltag(r, QStringLiteral("mdata"), profilerequest());
}

} // namespace

// A request is answered only on a connection that logged on and only with that
// log-on's session: otherwise it is dropped, and the next message's answer is the
// first thing the client gets.
namespace {
// The bind of demo's main connection, from the given machine.
QString demobind(const QString& machine = {})
{
    // The machine tag is left out altogether when none is given, and the history test passes one
    // to find its own rows again.
    QString bind = addxmltag(QString(), QStringLiteral("p1"), QStringLiteral("2002"));
    bind = addxmltag(bind, QStringLiteral("p2"), QStringLiteral("demo"));
    bind = addxmltag(bind, QStringLiteral("p3"), QStringLiteral("Demo Fleet"));
    if (!machine.isEmpty())
        bind = addxmltag(bind, QStringLiteral("p4"), machine);
    bind = addxmltag(bind, QStringLiteral("p5"), QStringLiteral("0"));
    bind = addxmltag(bind, QStringLiteral("p8"), QStringLiteral("demo"));
    return QStringLiteral("01") + packagemsg(bind, true, false);
}
} // namespace

// Tries three cases in turn: no log-on, a log-on with a guessed session, and a log-on with the
// right one. The 00 message sent after a bad request is answered with 06, so getting 06 first
// shows that the request was dropped without having to sit out a time limit.
TEST(DemoHub, RequestsNeedTheConnectionsOwnSession)
{
    tdemohub hub{tdemosettings()};
    ASSERT_TRUE(hub.start(nullptr));
    rawclient stranger(hub.port());
    ASSERT_GE(stranger.fd, 0);
    stranger.send(profilerequestwith(QStringLiteral("guess")));
    stranger.send(QStringLiteral("00"));
    EXPECT_TRUE(stranger.next().startsWith(QLatin1String("06")));

    rawclient client(hub.port());
    client.send(demobind());
    // Log-on takes two exchanges: the bind is answered with 14, then 02 with 04, which carries the
    // session.
    ASSERT_EQ(client.next(), QStringLiteral("14"));
    client.send(QStringLiteral("02"));
    const QString logon = client.next();
    ASSERT_TRUE(logon.startsWith(QLatin1String("04")));
    // The first two characters are the message id. The flags must match those used to pack the
    // bind.
    QString ssid = getxmltag(unpackagemsg(logon.mid(2), true, false), QStringLiteral("sid"));
    client.send(profilerequestwith(QStringLiteral("guess")));
    client.send(QStringLiteral("00"));
    EXPECT_TRUE(client.next().startsWith(QLatin1String("06")));
    // Scrambles the text in place, as a session is sent in that form and the plain one would not
    // match.
    EncryptString(ssid);
    client.send(profilerequestwith(ssid));
    EXPECT_TRUE(client.next().startsWith(QLatin1String("00")));
}

// A live session's log-on and log-off reach the connection history of the
// administration store, with the machine and program the bind named.
TEST(DemoHub, LogOnAndLogOffOfASessionAreKeptInTheConnectionHistory)
{
    QTemporaryDir dir;
    tdemosettings settings;
    settings.siteadminstore = dir.filePath(QStringLiteral("siteadmin.db"));
    tdemohub hub(settings);
    ASSERT_TRUE(hub.start(nullptr));
    // Opens the store anew on each call, so a repeated call sees what the hub has written since.
    // It returns the rows as type:action, with 1 for log-on and 0 for log-off.
    const auto actions = [&] {
        vo::db::Database db;
        db.setFileName(settings.siteadminstore);
        db.open();
        vo::db::Query q(&db);
        // The action is the last sort key, in falling order, so that a log-on and log-off within
        // the same time unit still come out in that order.
        q.setSQL(QStringLiteral("SELECT connecttype, action FROM SA_connectlog WHERE userid=2001 AND machineid=? "
                                "ORDER BY dateid, timeid, action DESC"));
        // The same hex digits as the machine in the bind, passed as a 64-bit number because they
        // do not fit in 32 bits.
        q.setParam(1, qint64(0x4D41434833));
        q.open();
        QStringList out;
        // Rows are counted from 1 and columns from 0.
        for (int r = 1; r <= q.recordCount(); ++r)
            out << q.cell(r, 0).toString() + QLatin1Char(':') + q.cell(r, 1).toString();
        return out;
    };
    {
        // Closing this socket at the end of the block is the log-off; no message announces it.
        rawclient client(hub.port());
        ASSERT_GE(client.fd, 0);
        client.send(demobind(QStringLiteral("4D41434833")));
        ASSERT_EQ(client.next(), QStringLiteral("14"));
        client.send(QStringLiteral("02"));
        ASSERT_TRUE(client.next().startsWith(QLatin1String("04")));
        // While the connection is open only the log-on may be there.
        EXPECT_EQ(actions(), QStringList{QStringLiteral("8194:1")});
    }
    // The hub notices the closed connection in its own time, so the history is read again until
    // the second row appears.
    VO_TRY_COMPARE(actions(), (QStringList{QStringLiteral("8194:1"), QStringLiteral("8194:0")}));
}

// The program's map web service usage reports are kept by user and kind; the
// counts a saved layout carries are not added, as the report brings them too.
TEST(DemoHub, MapServiceUsageReportsAreSummedByUserAndKind)
{
    tdemohub hub{tdemosettings()};
    ASSERT_TRUE(hub.start(nullptr));
    auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_NE(engine, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
    replies general;
    zqClientRequestObject* obj = engine->addRequestObject(
        QStringLiteral("GENERAL"), [&](const QString& t) { general.add(t); }, {}, {});
    ASSERT_NE(obj, nullptr);
    // A count of 9 for kind 4, which must not be added: if it were, the sum for that kind would be
    // 10 and not 1.
    const QString layout = addxmltag(QString(), QStringLiteral("GOOGLEBILLING"), QStringLiteral("<4>9</4>"));
    ASSERT_TRUE(obj->sendmessage(packmsgid(ccfuncrequest) +
                                     addxmltag(addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("USERLAYOUT")),
                                               QStringLiteral("PACDATA"), layout),
                                 false, 60000, true, 0));
    ASSERT_TRUE(obj->sendmessage(buildgooglebillingmsg(QStringLiteral("<0>3</0><4>1</4>")), false, 60000, true, 0));
    // The second report adds 1 to kind 2. Its x is no number and kind 9 lies outside the seven
    // slots, so both are ignored, and together with the 3 and the 1 of the first report the sums
    // are 3, 0, 1, 0, 1, 0, 0.
    ASSERT_TRUE(obj->sendmessage(buildgooglebillingmsg(QStringLiteral("<2>1</2><4>x</4><9>5</9>")), false, 60000, true, 0));
    const std::array<std::uint64_t, 7> expected{3, 0, 1, 0, 1, 0, 0};
    // The messages expect no reply, so the hub's own sums are polled until both reports are in.
    VO_TRY_VERIFY_WITH_TIMEOUT(hub.mapserviceusage(QStringLiteral("demo")) == expected, 10000);
    // A user who sent nothing has zeros throughout, so the sums are not shared between users.
    EXPECT_EQ(hub.mapserviceusage(QStringLiteral("supervisor")), (std::array<std::uint64_t, 7>{}));
    engine->removeRequestObject(QStringLiteral("GENERAL"));
}
