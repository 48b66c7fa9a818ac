/*
 * Runs the record spool in a temporary folder and checks both its results and the files it leaves.
 * saverec appends to a .dhq file until the next record would pass 5120 bytes, and reading hands
 * back a whole file at a time, oldest first. The file that was read stays on disk until
 * clearlastread deletes it or another read takes it as sent, while resetlastread offers it again.
 * The fixture supplies the clock, so file names are known in advance.
 */
#include "comms/filespool.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace {

class comms_filespool : public ::testing::Test {
protected:
    comms_filespool() : spool(dir.filePath(QStringLiteral("spool")))
    {
        // A clock that moves on 1 ms per call, so file names follow each other.
        spool.clock = [this] { return base.addMSecs(ticks++); };
    }
    QStringList files() const
    {
        // Names are timestamps of equal width, so sorting by name also sorts by age.
        return QDir(spool.workdir).entryList({QStringLiteral("*.dhq")}, QDir::Files, QDir::Name);
    }
    QByteArray fileBytes(const QString& name) const
    {
        QFile f(QDir(spool.workdir).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Plants a file without going through the spool, whose folder may not exist yet. A failed open
    // ends this helper but not the calling test.
    void writeRaw(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(spool.workdir);
        QFile f(QDir(spool.workdir).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString errorLog() const
    {
        QFile f(QDir(spool.workdir).filePath(QStringLiteral("DHQError.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // Must stay above spool: the constructor builds the spool path from it, and reverse
    // destruction keeps the folder until the spool is gone.
    QTemporaryDir dir;
    QDateTime base{QDate(2026, 3, 4), QTime(5, 6, 7, 8)};
    int ticks = 0;
    tfilespool spool;
};

} // namespace

TEST_F(comms_filespool, FileLayoutGolden)
{
    ASSERT_TRUE(spool.saverec(QByteArray("AB")));
    ASSERT_TRUE(spool.saverec(QByteArray("xyz")));
    ASSERT_EQ(files(), QStringList{QStringLiteral("20260304050607008.dhq")});
    // The record count takes two bytes, low byte first, and each record follows its own 4-byte
    // length: 2 + (4 + 2) + (4 + 3) = 15. Passing 15 keeps the NUL bytes from ending the literal
    // early.
    EXPECT_EQ(fileBytes(files().first()),
              QByteArray("\x02\x00" "\x02\x00\x00\x00" "AB" "\x03\x00\x00\x00" "xyz", 15));
}

TEST_F(comms_filespool, RollsOverAtMaxSize)
{
    // 2 + (4 + 2000) * 2 = 4010; a third record of 2000 would pass 5120.
    const QByteArray rec(2000, 'r');
    spool.saverec(rec);
    spool.saverec(rec);
    EXPECT_EQ(files().size(), 1);
    spool.saverec(rec);
    EXPECT_EQ(files().size(), 2);
    // Exactly up to the limit still fits: 2 + 4 + 2000 + 4 + 3110 = 5120.
    spool.saverec(QByteArray(3110, 's'));
    EXPECT_EQ(files().size(), 2);
    // A record above the limit stands alone in a new file; the next starts another.
    spool.saverec(QByteArray(6000, 'b'));
    spool.saverec(QByteArray("n"));
    const QStringList names = files();
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(fileBytes(names[1]).size(), 5120);
    EXPECT_EQ(fileBytes(names[2]).size(), 2 + 4 + 6000);
    EXPECT_EQ(fileBytes(names[3]).size(), 2 + 4 + 1);
    const tfilespooltotals t = spool.totalofqueues();
    EXPECT_EQ(t.files, 4);
    EXPECT_EQ(t.records, 6);
    EXPECT_EQ(t.bytes, 4010 + 5120 + 6006 + 7);
}

TEST_F(comms_filespool, TakesTheTimeAgainWhileTheNameExists)
{
    writeRaw(QStringLiteral("20260304050607008.dhq"), QByteArray("\x01\x00\x01\x00\x00\x00X", 7));
    writeRaw(QStringLiteral("20260304050607009.dhq"), QByteArray("\x01\x00\x01\x00\x00\x00Y", 7));
    // Ticks 0 and 1 give the two planted names, so the third clock reading, ending in 010, is the
    // first free one.
    ASSERT_TRUE(spool.saverec(QByteArray("Z")));
    EXPECT_TRUE(files().contains(QStringLiteral("20260304050607010.dhq")));
    EXPECT_EQ(fileBytes(QStringLiteral("20260304050607008.dhq")).size(), 7);  // untouched
}

TEST_F(comms_filespool, HandsOutOldestFirstAndConfirmOrReset)
{
    EXPECT_EQ(spool.getnextsize(), -1);
    spool.saverec(QByteArray(3000, 'a'));
    spool.saverec(QByteArray(3000, 'b'));  // second file
    // The size covers the whole file including its count, whereas the stream below starts at the
    // first record length, 3000 = 0x0BB8 with the low byte first.
    EXPECT_EQ(spool.getnextsize(), 2 + 4 + 3000);

    int count = 0;
    QByteArray stream;
    spool.getnextrecords(count, stream);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(stream, QByteArray("\xB8\x0B\x00\x00", 4) + QByteArray(3000, 'a'));

    spool.resetlastread();  // not sent: the same file again
    spool.getnextrecords(count, stream);
    EXPECT_EQ(stream.right(1), QByteArray("a"));

    spool.clearlastread();  // sent: deleted
    EXPECT_EQ(files().size(), 1);
    QString text;
    spool.getnext(count, text);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(text.right(3), QStringLiteral("bbb"));
    // Reading the file being written stops appends to it.
    spool.saverec(QByteArray("c"));
    // At 3006 + 5 bytes the record would have fitted, so the new file comes from the read and not
    // from the size limit.
    EXPECT_EQ(files().size(), 2);
    spool.clearlastread();
    spool.getnextrecords(count, stream);
    EXPECT_EQ(stream, QByteArray("\x01\x00\x00\x00" "c", 5));
    spool.clearlastread();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(spool.getnextsize(), -1);
}

TEST_F(comms_filespool, UnconfirmedFileIsTakenAsSentOnNextRead)
{
    spool.saverec(QByteArray(3000, 'a'));
    spool.saverec(QByteArray(3000, 'b'));
    int count = 0;
    QByteArray stream;
    spool.getnextrecords(count, stream);
    spool.getnextrecords(count, stream);  // neither confirmed nor reset before
    EXPECT_EQ(stream.right(1), QByteArray("b"));
    EXPECT_EQ(files().size(), 1);
}

TEST_F(comms_filespool, FaultyFileSetAsideAndNextHandedOut)
{
    writeRaw(QStringLiteral("20200101000000000.dhq"), QByteArray("\x01", 1));  // cut short
    writeRaw(QStringLiteral("20200101000000001.dhq"), QByteArray("\x01\x00\x01\x00\x00\x00Q", 7));
    int count = 0;
    QByteArray stream;
    // A single byte cannot hold the 2-byte count, so this one call has to log the first file, drop
    // it from the queue and go on to the second.
    spool.getnextrecords(count, stream);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(stream, QByteArray("\x01\x00\x00\x00Q", 5));
    EXPECT_EQ(files(), QStringList{QStringLiteral("20200101000000001.dhq")});
    EXPECT_TRUE(errorLog().contains(QStringLiteral("tfilespool.getnextrecords")));
}

TEST_F(comms_filespool, ZeroLengthFileReportedNotHandedOut)
{
    writeRaw(QStringLiteral("20200101000000000.dhq"), QByteArray());
    // 0 reports a waiting file without content, as distinct from -1 for an empty queue.
    EXPECT_EQ(spool.getnextsize(), 0);
    // Both outputs start with other values to show that the call resets them even when it hands
    // out nothing.
    int count = 7;
    QByteArray stream("x");
    spool.getnextrecords(count, stream);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(stream.isEmpty());
    EXPECT_TRUE(errorLog().contains(QStringLiteral("File Exists with zero size")));
    EXPECT_EQ(files().size(), 1);
}

TEST_F(comms_filespool, RemoveQueueAndErrorLogLine)
{
    spool.saverec(QByteArray("a"));
    spool.writeerror(QStringLiteral("  some text  "));
    const QStringList lines = errorLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8},\\d{6},some text$")).match(lines[0]).hasMatch());
    spool.removequeue();
    EXPECT_TRUE(files().isEmpty());
    // The log keeps the folder; without it the folder goes too.
    QFile::remove(QDir(spool.workdir).filePath(QStringLiteral("DHQError.txt")));
    spool.removequeue();
    EXPECT_FALSE(QDir(spool.workdir).exists());
    EXPECT_TRUE(spool.saverec(QByteArray("b")));  // the folder is made again
}
