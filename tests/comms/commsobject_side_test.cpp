/*
 * Checks the frames, file names and transfers of the client's side connections, and a URL check,
 * against fake servers. The free functions are tested by value alone, while the fixture's tests
 * run real exchanges with a scripted server. Answers queued with pushPlan are used one per
 * connection in the order queued, and once they run out the server answers from the files it was
 * given. Its connection count runs from the start of a test, so expected totals grow from step to
 * step and show how many attempts each call made. Faults passed to the error procedure collect in
 * a list, which also shows when a failure was treated as routine.
 */
#include "comms/commsobject_side.h"

#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "support/fakehttp.h"
#include "support/fakehub.h"
#include "support/fakeside.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The length is passed explicitly so that a zero byte in the text would not end the array early.
QByteArray bytes(const char* text, qsizetype n) { return QByteArray(text, n); }

// A failed assertion here leaves only this helper: the test is marked as failed but its next lines
// still run. The file is closed when f goes out of scope, so the content is on disk before an
// exchange opens it.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that cannot be opened gives the same empty result as an empty file, so compare against
// non-empty content or check existence separately.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The port is read before gone is destroyed at the return, so the caller gets a number that was
// just in use and on which that server no longer listens.
quint16 deadPort()
{
    FakeHttp gone;
    return gone.port();
}

// Member order matters: side is declared last, so it is built after errors and destroyed before
// it, and its error procedure never touches a list that is already gone.
class comms_side_exchange : public ::testing::Test {
protected:
    comms_side_exchange() : side([this](const QString& text, const std::exception&) { errors << text; })
    {
        // These values come back in the assertions: 42 is 0x2A and gives the "0000002A-" start of
        // upload names, and the user and organisation travel joined as "ann@org".
        side.setsession(QStringLiteral("SESSION1"), QStringLiteral("ann"), QStringLiteral("org"), 42);
        side.connectwaitms = 1000;
        side.uploadwaitms = 1000;
        side.hosttestwaitms = 1000;
    }
    QTemporaryDir dir;
    FakeSide server;
    QStringList errors;
    zqsideconnections side;
};

} // namespace

TEST(comms_side, RequestFrameGolden)
{
    // Body: the tagged elements and their check value 0x45, 43 characters (002B).
    EXPECT_EQ(buildsiderequest({QStringLiteral("AB"), QStringLiteral("UPLOAD"), QString()}),
              QByteArray("\x01" "002B" "\x02" "<D-1>AB</D-1><D-2>UPLOAD</D-2><D-3></D-3>45"));
    // A body of 300 characters carries the length field 012C.
    const QByteArray big = buildsiderequest({QString(287, QLatin1Char('x'))});
    // The literal is split because a hex escape takes every hex digit that follows it; written in
    // one piece, the digits of the length would become part of the first byte.
    EXPECT_EQ(big.left(6), QByteArray("\x01" "012C" "\x02"));
    // 287 characters plus 11 of tags make 298, and the two check digits bring the body to 300,
    // which is 012C. The start byte, four length digits and the 0x02 add six more.
    EXPECT_EQ(big.size(), 306);
    EXPECT_EQ(big.right(2), QByteArray("71"));
    // The length field counts bytes sent: a character beyond the Basic Multilingual
    // Plane goes as one "?" (body "<D-1>?</D-1>" and its check value "0A": 14 bytes).
    EXPECT_EQ(buildsiderequest({QString::fromUtf8("\U0001F600")}),
              QByteArray("\x01" "000E" "\x02" "<D-1>?</D-1>0A"));
}

// The extension is the second dot-separated token of the last path component. Splitting the whole
// path instead would turn "/data/v1.2/archive.zip" into "2/archive".
TEST(comms_side, UploadNameAndExtension)
{
    const struct { const char* file; const char* ext; } cases[] = {
        {"/home/u/.local/report.final.zip", "final"},  // the second token, not the last
        {"/home/u/.local/plain", ""},                 // a dotted folder changes nothing
        {"/data/v1.2/archive.zip", "zip"},
        {"C:/x.y/report", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uploadextension(QString::fromLatin1(c.file)), QString::fromLatin1(c.ext)) << c.file;
    setuniqueno(0xFFFFFFFFu);  // the next id wraps to counter 1
    const QString name = makeuploadname(0x2A, QStringLiteral("zip"));
    // The name is the number as eight hex digits, a decimal part, then eight hex digits directly
    // followed by the eight-digit counter. The counter is set through a free function, so its
    // value outlasts this test; the later tests therefore compare only the start and end of a
    // name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0000002A-[0-9]+-[0-9A-F]{8}00000001\\.zip$")).match(name).hasMatch())
        << name.toStdString();
}

// Names sent by the service may use either slash, and only what follows the last one is kept. A
// name that ends in a slash or is just ".." leaves nothing.
TEST(comms_side, ServiceFileNamesStayInTheirFolder)
{
    const struct { const char* in; const char* plain; } cases[] = {
        {"map.zip", "map.zip"},
        {"../../etc/passwd", "passwd"},
        {"C:\\maps\\set1\\v2.ver", "v2.ver"},
        {"/abs/path/file.bin", "file.bin"},
        {"..", ""},
        {"dir/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(servicefilename(QString::fromLatin1(c.in)), QString::fromLatin1(c.plain)) << c.in;
    EXPECT_EQ(servicefilepath(QStringLiteral("/data/maps"), QStringLiteral("..\\..\\x.shp")),
              QStringLiteral("/data/maps/x.shp"));
    // With no plain name left the whole path is empty, not the bare folder, so a caller can tell
    // that there is no file to write.
    EXPECT_EQ(servicefilepath(QStringLiteral("/data/maps"), QStringLiteral("../")), QString());
}

TEST_F(comms_side_exchange, UploadFileSendsRequestAndDataThenDeletesSource)
{
    const QString source = dir.filePath(QStringLiteral("report.final.zip"));
    // The content starts with a zero byte, so its length must be given. The escapes and text make
    // 11 bytes, and the twelfth is the literal's own terminating zero, which matches the size of
    // 12 announced below.
    const QByteArray content("\x00\x01zip data\xff", 12);
    writeFile(source, content);
    QString servername;
    ASSERT_TRUE(side.uploadfile(server.address(), source, servername, true));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_TRUE(servername.startsWith(QStringLiteral("0000002A-")));
    EXPECT_TRUE(servername.endsWith(QStringLiteral(".final")));
    ASSERT_TRUE(server.waitForRequests(1));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].lengthOk);
    EXPECT_TRUE(reqs[0].checkOk);
    ASSERT_EQ(reqs[0].elements.size(), 5);
    // Session and user travel protected under the shared pass text, never plain.
    EXPECT_FALSE(reqs[0].elements[0].contains(QStringLiteral("SESSION1")));
    EXPECT_FALSE(reqs[0].elements[1].contains(QStringLiteral("ann")));
    bool macok = false;
    EXPECT_EQ(FakeHub::decryptProtected(reqs[0].elements[0], universalpwd(), &macok), QStringLiteral("SESSION1"));
    EXPECT_TRUE(macok);
    // Reset so that the second check cannot pass on the result left by the first.
    macok = false;
    EXPECT_EQ(FakeHub::decryptProtected(reqs[0].elements[1], universalpwd(), &macok), QStringLiteral("ann@org"));
    EXPECT_TRUE(macok);
    EXPECT_EQ(reqs[0].elements[2], QStringLiteral("UPLOAD"));
    EXPECT_EQ(reqs[0].elements[3], servername);
    // The upload size is announced in decimal, unlike the 16 hex digits that carry the size of a
    // download.
    EXPECT_EQ(reqs[0].elements[4], QStringLiteral("12"));
    EXPECT_EQ(reqs[0].uploaded, content);
}

// The moment of the refusal decides: one that comes before any data ends the upload at once, while
// one that comes after the data is tried again, up to three attempts.
TEST_F(comms_side_exchange, UploadRefusalBeforeDataStopsAfterDataRetries)
{
    const QString source = dir.filePath(QStringLiteral("a.txt"));
    writeFile(source, "abc");
    QString name;

    FakeSide::Plan refuse;
    refuse.code = 0x04;
    server.pushPlan(refuse);
    EXPECT_FALSE(side.uploadfile(server.address(), source, name, false));
    EXPECT_EQ(server.connections(), 1);

    FakeSide::Plan later;
    later.afterData = 0x04;
    // One plan for each allowed attempt. A fourth attempt would find no plan left, store the file
    // and make the call succeed, so both the result and the count would show it.
    for (int i = 0; i < 3; ++i) server.pushPlan(later);
    EXPECT_FALSE(side.uploadfile(server.address(), source, name, true));
    EXPECT_EQ(server.connections(), 4);  // three attempts in all
    // Deletion was asked for, but the source is removed only after a successful upload.
    EXPECT_TRUE(QFile::exists(source));

    server.pushPlan(later);
    EXPECT_TRUE(side.uploadfile(server.address(), source, name, false));
    EXPECT_EQ(server.connections(), 6);  // refused once after the data, then stored
}

TEST_F(comms_side_exchange, UploadWithoutSessionOrSourceMakesNoAttempt)
{
    QString name;
    EXPECT_FALSE(side.uploadfile(server.address(), dir.filePath(QStringLiteral("none.txt")), name, false));
    ASSERT_EQ(errors.size(), 1);
    // Only the start and end are compared because the path between them lies in a temporary folder
    // that differs from run to run.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("TClientCommsEngine.uploadfile : File ")));
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral(" does not exists")));

    const QString source = dir.filePath(QStringLiteral("a.txt"));
    writeFile(source, "abc");
    side.setsession(QString(), QStringLiteral("ann"), QStringLiteral("org"), 42);
    EXPECT_FALSE(side.uploadfile(server.address(), source, name, false));
    // Covers both calls above: a missing source and an empty session are each noticed before a
    // connection is made.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(comms_side_exchange, UploadStreamUsesVsfAndRefusesEmpty)
{
    QString name;
    EXPECT_FALSE(side.uploadstream(server.address(), QByteArray(), name));
    EXPECT_EQ(server.connections(), 0);
    ASSERT_TRUE(side.uploadstream(server.address(), QByteArray("stream"), name));
    // A stream has no file name to take an extension from, so a fixed one is used.
    EXPECT_TRUE(name.endsWith(QStringLiteral(".vsf")));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests().at(0).uploaded, QByteArray("stream"));
}

TEST_F(comms_side_exchange, DownloadReadsExactlyTheSizeAndAcknowledges)
{
    // 26 bytes announced, more sent behind them: only the 26 belong to the file.
    FakeSide::Plan plan;
    plan.rawAnswer = QByteArray("\x01\x05" "000000000000001A" "\x02") + QByteArray("abcdefghijklmnopqrstuvwxyz") +
                     QByteArray("EXTRA");
    server.pushPlan(plan);
    // Neither sub nor dir exists yet, so the download has to create both folders before it can
    // write.
    const QString target = dir.filePath(QStringLiteral("sub/dir/file.bin"));
    std::vector<int> percents;
    ASSERT_TRUE(side.retrievefile_ex(server.address(), QStringLiteral("pkg.zip"), target, 7,
                                     [&](std::uint64_t id, std::uint8_t p) {
                                         EXPECT_EQ(id, 7u);
                                         percents.push_back(p);
                                     },
                                     QStringLiteral("DOWNLOAD"), 2000));
    EXPECT_EQ(readFile(target), QByteArray("abcdefghijklmnopqrstuvwxyz"));
    ASSERT_TRUE(server.waitForRequests(1));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // After the last byte of the file the client sends these three bytes as its acknowledgement,
    // and the server records them as uploaded data.
    EXPECT_EQ(reqs[0].uploaded, bytes("\x01\x03\x02", 3));
    // The first two elements are the protected session and user, so the comparison starts at the
    // third.
    EXPECT_EQ(reqs[0].elements.mid(2), (QStringList{QStringLiteral("DOWNLOAD"), QStringLiteral("pkg.zip")}));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(comms_side_exchange, DownloadRefusalIsFinalBadSizeAndBrokenTransferRetried)
{
    const QString target = dir.filePath(QStringLiteral("t.bin"));
    writeFile(target, "old");
    // Refused: one attempt, and the old target is gone without a new one.
    EXPECT_FALSE(side.retrievefile(server.address(), QStringLiteral("missing"), target, QStringLiteral("DOWNLOAD"), 1000));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(QFile::exists(target));

    // Fewer than 16 size digits: every attempt is used.
    FakeSide::Plan shortsize;
    // "1A" is a readable hex number, so it is the count of digits and not their value that makes
    // the answer unusable.
    shortsize.rawAnswer = QByteArray("\x01\x05" "1A" "\x02");
    for (int i = 0; i < 3; ++i) server.pushPlan(shortsize);
    EXPECT_FALSE(side.retrievefile(server.address(), QStringLiteral("f"), target, QStringLiteral("DOWNLOAD"), 1000));
    EXPECT_EQ(server.connections(), 4);

    // A transfer broken after the size is tried again and then completes.
    server.setFile(QStringLiteral("f"), QByteArray(200000, 'q'));
    FakeSide::Plan drop;
    // The link drops after 1000 of 200000 bytes. Comparing the full content afterwards shows that
    // the second attempt left no part of the first in the file.
    drop.dropAfterBytes = 1000;
    server.pushPlan(drop);
    EXPECT_TRUE(side.retrievefile(server.address(), QStringLiteral("f"), target, QStringLiteral("MAPSETDOWNLOAD"), 1000));
    EXPECT_EQ(server.connections(), 6);
    EXPECT_EQ(readFile(target), QByteArray(200000, 'q'));
    ASSERT_TRUE(server.waitForRequests(6));
    EXPECT_TRUE(server.requests().back().acknowledged);
    // A refusal, short size digits and a dropped connection are routine: no fault entry.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // An answer line that never ends within its limit is a fault, not a dropped link:
    // it goes to the error procedure, and the next attempt is refused.
    FakeSide::Plan endless;
    endless.rawAnswer = QByteArray("\x01\x05") + QByteArray(1000, '0');
    server.pushPlan(endless);
    // The server has no file of this name, so the attempt after the endless line is refused. That
    // makes two connections, 6 to 8, but a single error entry.
    EXPECT_FALSE(side.retrievefile(server.address(), QStringLiteral("missing"), target, QStringLiteral("DOWNLOAD"), 1000));
    EXPECT_EQ(server.connections(), 8);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("TClientCommsEngine.retrievefile_ex DOWNLOAD : "))) << errors[0].toStdString();
}

TEST_F(comms_side_exchange, FailuresOutsideTheAttemptsNameTheirStep)
{
    // The target's folder cannot be made: a file stands where it should be.
    writeFile(dir.filePath(QStringLiteral("blocker")), "x");
    EXPECT_FALSE(side.retrievefile(server.address(), QStringLiteral("f"), dir.filePath(QStringLiteral("blocker/t.bin")),
                                   QStringLiteral("DOWNLOAD"), 1000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("TClientCommsEngine.retrievefile(EX) [A] : "))) << errors[0].toStdString();
    // The folder is prepared before the attempts begin, so this failure costs no connection and is
    // not retried.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(comms_side_exchange, AnnouncedStreamSizeIsNoAllocation)
{
    // 2 GiB announced, then the line closes: the size is refused at once against the
    // caller's limit, and with a limit above it the buffer holds only what came (nothing).
    FakeSide::Plan huge;
    huge.rawAnswer = QByteArray("\x01\x05" "000000007FFFFFFF" "\x02");
    server.pushPlan(huge);
    QByteArray stream("old");
    EXPECT_FALSE(side.retrievestreamfile(server.address(), QStringLiteral("s"), stream, QStringLiteral("DOWNLOAD"), 5000,
                                         1024 * 1024));
    EXPECT_EQ(server.connections(), 1);  // refused for good, no further attempt
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("TClientCommsEngine.retrievestreamfile DOWNLOAD : ")))
        << errors[0].toStdString();

    server.pushPlan(huge);
    // The limit is now 2 to the power 40, far above the announced size, so the transfer starts.
    // The 64-bit cast is needed because a plain int cannot be shifted that far.
    EXPECT_FALSE(side.retrievestreamfile(server.address(), QStringLiteral("s"), stream, QStringLiteral("DOWNLOAD"), 5000,
                                         std::uint64_t(1) << 40));
    // A buffer reserved from the announced size would hold about 2 GiB, so a capacity below 1 MiB
    // shows that it grows only with the data received.
    EXPECT_LT(stream.capacity(), 1024 * 1024);
    EXPECT_TRUE(stream.isEmpty());
    EXPECT_EQ(server.connections(), 3);  // the broken transfer was tried again, then refused
}

TEST_F(comms_side_exchange, DownloadIntoStream)
{
    server.setFile(QStringLiteral("s"), QByteArray("stream body"));
    // Longer than the new body on purpose: if the stream were overwritten without being cleared,
    // the tail of this text would remain.
    QByteArray stream("previous content that must go");
    ASSERT_TRUE(side.retrievestreamfile(server.address(), QStringLiteral("s"), stream, QStringLiteral("DOWNLOAD"), 1000));
    EXPECT_EQ(stream, QByteArray("stream body"));
    EXPECT_FALSE(side.retrievestreamfile(QStringLiteral("127.0.0.1:%1").arg(deadPort()), QStringLiteral("s"), stream,
                                         QStringLiteral("DOWNLOAD"), 1000));
}

TEST_F(comms_side_exchange, FindValidHost)
{
    const QString good = server.address();
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(deadPort());
    EXPECT_EQ(side.findvalidhost(QString()), QString());
    EXPECT_EQ(side.findvalidhost(QStringLiteral("<H1>%1</H1>").arg(good)), good);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests().back().elements.mid(2), (QStringList{QStringLiteral("CONNECTTEST"), QString()}));
    // Non-numeric ports are skipped without a connection; a dead host is passed over.
    const int before = server.connections();
    // The first arg call fills both %1 places with the port; the second then puts the dead address
    // in %2 and the good one in %3. H3 has a port but no host.
    EXPECT_EQ(side.findvalidhost(QStringLiteral("<H1>127.0.0.1:x%1</H1><H2>%2</H2><H3>:%1</H3><H4>%3</H4>")
                                     .arg(server.port())
                                     .arg(dead, good)),
              good);
    // Only H4 reached the server; an attempt on one of the skipped entries with its port would
    // have raised the count further.
    EXPECT_EQ(server.connections(), before + 1);
    // Nobody answers 01 03: empty.
    FakeSide::Plan refuse;
    refuse.code = 0x04;
    server.pushPlan(refuse);
    EXPECT_EQ(side.findvalidhost(QStringLiteral("<H1>%1</H1><H2>%2</H2>").arg(good, dead)), QString());
}

// An answer from the server, even that the page is missing, is a plain result and reports nothing.
// Only the failure to connect goes to the error procedure.
TEST(comms_side, CheckUrlAgainstLocalServer)
{
    FakeHttp http;
    QStringList errors;
    auto proc = [&](const QString& text, const std::exception&) { errors << text; };
    const QString base = QStringLiteral("127.0.0.1:%1").arg(http.port());
    EXPECT_TRUE(CheckUrl(base + QStringLiteral("/ok"), proc));  // "http://" put in front
    EXPECT_TRUE(CheckUrl(QStringLiteral("HTTP://") + base + QStringLiteral("/moved"), proc));
    EXPECT_FALSE(CheckUrl(QStringLiteral("http://") + base + QStringLiteral("/missing"), proc));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(http.requests().at(0).contains(QStringLiteral("User-Agent: InetURL:/1.0")));
    EXPECT_FALSE(CheckUrl(QStringLiteral("127.0.0.1:%1/ok").arg(deadPort()), proc));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("CheckUrl : ")));
}
