/*
 * Tests the debug log's output, a named pipe carrying one JSON object per line, and above all that
 * logging does not wait for whoever reads it. The tests act as the reader: a first message creates
 * the pipe, then they open it without blocking and parse what arrives. The log's settings are
 * shared by the process, so each test sets them up and puts them back.
 */
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dl = vo::debuglog;

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        vo::paths::setRoot(tmp.path());
        dl::setEnabled(true);
    }
    // Runs before tmp is destroyed, so the root does not go on naming a removed directory.
    void TearDown() override { vo::paths::setRoot({}); }
    QTemporaryDir tmp;
};

TEST_F(DebugLog, NoReaderNeverBlocksAndCreatesTheOwnerOnlyPipe)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 200; ++i)
        dl::error("nobody reads", "x");
    EXPECT_LT(t.elapsed(), 2000);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(dl::pipePath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugLog, ReaderGetsOneJsonLinePerEntryAndAFullPipeDrops)
{
    dl::message("first");  // creates the pipe
    const QByteArray path = QFile::encodeName(dl::pipePath());
    // Without O_NONBLOCK, opening a pipe for reading waits until a writer opens it.
    const int rd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    dl::coloredMessage(0x00FF00, "green");
    dl::value("count", qint64(42));
    dl::error("12:34.567 Tx.y : boom");
    QByteArray got;
    char buf[4096];
    // Waits about one second at most (50 polls of 20 ms), as the lines may arrive in several
    // reads.
    for (int tries = 0; tries < 50 && got.count('\n') < 3; ++tries) {
        pollfd p{rd, POLLIN, 0};
        ::poll(&p, 1, 20);
        const ssize_t n = ::read(rd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
    }
    const QList<QByteArray> lines = got.split('\n');
    ASSERT_GE(lines.size(), 3);
    // The message that created the pipe had no reader and was dropped, so the colored one is
    // first.
    const QJsonObject c = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(c["kind"].toString(), "colored");
    EXPECT_EQ(c["color"].toString(), "#00ff00");
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object()["details"].toString(), "42");
    const QJsonObject e = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_EQ(e["kind"].toString(), "error");
    EXPECT_EQ(e["title"].toString(), "12:34.567 Tx.y : boom");

    // A reader that never reads: the pipe fills and entries are dropped, not waited for.
    QElapsedTimer t;
    t.start();
    const QString big(3000, QChar('x'));
    // About 300,000 bytes in all, more than the 65,536 a Linux pipe holds by default.
    for (int i = 0; i < 100; ++i)
        dl::message(big);
    EXPECT_LT(t.elapsed(), 2000);
    ::close(rd);
    dl::message("reader gone");  // no SIGPIPE, no block
}

TEST_F(DebugLog, OverlongEntryIsCutToOnePipeWrite)
{
    dl::message("create");
    const int rd = ::open(QFile::encodeName(dl::pipePath()).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    dl::error(QString(5000, QChar(1)), QString(5000, QChar('d')));  // every character escaped
    char buf[8192];
    pollfd p{rd, POLLIN, 0};
    ::poll(&p, 1, 1000);
    const ssize_t n = ::read(rd, buf, sizeof buf);
    ::close(rd);
    ASSERT_GT(n, 0);
    // Linux writes up to 4096 bytes to a pipe in one piece, so entries of several writers cannot
    // mix.
    EXPECT_LT(n, 4096);
    const QByteArray line(buf, n);
    EXPECT_TRUE(line.endsWith('\n'));
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(o["kind"].toString(), "error");
    EXPECT_TRUE(o["title"].toString().endsWith(" ..."));
}

TEST_F(DebugLog, DisabledSendsNothingAndExtraSinkSeesEntries)
{
    QList<dl::Entry> seen;
    dl::setExtraSink([&](const dl::Entry& e) { seen.append(e); });
    dl::error("t", "d");
    dl::setEnabled(false);
    dl::message("hidden");
    dl::setEnabled(true);
    // The sink refers to the local list, so it must be removed before the test returns.
    dl::setExtraSink({});
    // The message logged while disabled did not reach the sink either.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].kind, dl::EntryKind::Error);
    EXPECT_EQ(seen[0].title, "t");
}
