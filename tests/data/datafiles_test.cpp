/*
 * Checks the table packager and the generic table manager without any network. The packager test
 * mixes usable, empty and missing inputs, then reads the finished zip back to compare its header
 * and entries. The manager tests put fakes on both sides: one records outgoing messages and hands
 * out request numbers, the other returns a prepared package as the download. Replies are fed in by
 * calling processresultmessage directly, after which the test polls an atomic counter until the
 * completion callback has run.
 */
#include "data/datafiles.h"
#include "data/datasystem.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/zipfile/zipfile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vo::db;

TEST(DataFilesPackager, HeaderListsTablesFilesAndErrors)
{
    QTemporaryDir dir;
    Database db;
    db.setFileName(dir.filePath(QStringLiteral("p.db")));
    db.open();
    db.execute(QStringLiteral("CREATE TABLE t (id INTEGER)"));
    Table t(&db);
    t.setTableName(QStringLiteral("t"));
    t.open();
    QFile f(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    // A file that exists but has no bytes is a separate case from a missing one: both are left
    // out, with different log texts.
    QFile empty(dir.filePath(QStringLiteral("empty.txt")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    QStringList logged;
    // The sink holds a reference to the local list, so it is taken off again before the list goes
    // out of scope.
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) { logged << e.title; });
    adbpackager p(nullptr, QStringLiteral("<PFN>P1</PFN>"));
    // The same open table is packed twice, without and with a prefix, so the two CREATE statements
    // can be compared below.
    p.addtable(&t, QString(), QString(), QStringLiteral("one"));
    p.addtable(&t, QStringLiteral("P1"), QString(), QStringLiteral("two"));
    // A null table becomes an error entry in the package header instead of a log line, and packing
    // carries on.
    p.addtable(nullptr, QString(), QString(), QStringLiteral("bad"));
    p.addfile(dir.path(), QStringLiteral("a.txt"));
    p.addfile(dir.path(), QStringLiteral("empty.txt"));
    p.addfile(dir.path(), QStringLiteral("missing.txt"));
    p.addstream(QByteArray("s"), QStringLiteral("s.bin"));
    p.addstream(QByteArray(), QStringLiteral("none.bin"));
    p.adderror(QStringLiteral("second"));
    p.closepackage();
    vo::debuglog::setExtraSink({});
    // What is left out is logged, and only that.
    EXPECT_EQ(logged, (QStringList{QStringLiteral("adbpackager.addfilefile empty.txt size=0"),
                                   QStringLiteral("adbpackager.addfilefile ") + dir.filePath(QStringLiteral("missing.txt")) +
                                       QStringLiteral(" not found"),
                                   QStringLiteral("adbpackager.addstream none.bin size=0")}));

    vo::zipfile::ZipReader r;
    ASSERT_TRUE(r.openData(p.packagedata()));
    const QString header = QString::fromLatin1(r.read(QStringLiteral("headerfile")));
    const QString firstError = QStringLiteral("<E0>Error Loading table bad. Notify System Administrator</E0>");
    // An error's tag number is the length of the error text gathered before it, not a running
    // count. The first gets E0; its whole element is 61 characters long, so the second becomes
    // E61. Items left out take no number, so a.txt and s.bin are each F1 in their own list.
    EXPECT_EQ(header, QStringLiteral("<UserData><PFN>P1</PFN></UserData><ErrorData>") + firstError
                          + QStringLiteral("<E%1>second</E%1></ErrorData><FileData><F1>one</F1><F2>two</F2></FileData>"
                                           "<FileNames><F1>a.txt</F1></FileNames><StreamNames><F1>s.bin</F1></StreamNames>")
                                .arg(firstError.size()));
    // The prefix goes into the table name inside the statement, joined by an underscore, while the
    // zip entry keeps the plain name.
    EXPECT_EQ(QString::fromLatin1(r.read(QStringLiteral("two.hdr"))), QStringLiteral("CREATE TABLE IF NOT EXISTS P1_two (id INTEGER)"));
    EXPECT_EQ(QString::fromLatin1(r.read(QStringLiteral("one.hdr"))), QStringLiteral("CREATE TABLE IF NOT EXISTS one (id INTEGER)"));
    // The entry was added as a.txt, so this lookup also shows that the reader ignores case.
    EXPECT_EQ(r.read(QStringLiteral("A.TXT")), QByteArray("abc"));
    EXPECT_FALSE(r.contains(QStringLiteral("empty.txt")));
}

namespace {

// Stands in for the comms side: it keeps accepted messages, counts cancellations and can be told
// to refuse.
struct FakeChannel : agenerictablechannel {
    QStringList sent;
    // Raised before it is read, so the first accepted message is awaited as 42 and the next as 43.
    std::uint16_t nextid = 41;
    bool refuse = false;
    int cancelled = 0;
    bool sendmessage(const QString& m, bool wait, std::uint32_t, int, int timeoutms) override
    {
        // A refused message is neither recorded nor given a number, and the manager then takes its
        // error text from lasterror().
        if (refuse)
            return false;
        EXPECT_TRUE(wait);
        EXPECT_EQ(timeoutms, 60000);
        sent << m;
        ++nextid;
        return true;
    }
    std::uint16_t awaitedresponseid() const override { return nextid; }
    void cancelrequest(std::uint16_t) override { ++cancelled; }
    QString lasterror() const override { return QStringLiteral("engine down"); }
};

struct FakeDownload : adownloadchannel {
    QByteArray package;
    QString asked;
    bool retrievestreamfile(const QString& host, int port, const QString& command, const QString& ref, QByteArray& data,
                            int waitms) override
    {
        // Folds all the arguments into one string, so that a test can check the whole call with a
        // single comparison.
        asked = QStringLiteral("%1:%2 %3 %4 %5").arg(host).arg(port).arg(command, ref).arg(waitms);
        data = package;
        // An empty package counts as a failed download.
        return !package.isEmpty();
    }
};

class GenericTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        // A pointer to a fixture member is registered here, so TearDown must clear it before the
        // fixture is destroyed.
        registerdownloadchannel(&download);
        m = std::make_unique<agenerictablemanager>();
        m->fdatasystem = &ds;
    }
    void TearDown() override
    {
        // The manager goes first, because freeing it drops tables through ds.
        m.reset();
        registerdownloadchannel(nullptr);
    }
    QTemporaryDir dir;
    Tdatasystem ds;
    FakeChannel channel;
    FakeDownload download;
    std::unique_ptr<agenerictablemanager> m;
};

} // namespace

// Walks through the refusals in the order the manager meets them: no channel, no prefix, a channel
// that refuses, and a request already active. Each must leave its own error text, and none may add
// a sent message.
TEST_F(GenericTables, RefusalsSendNothing)
{
    EXPECT_EQ(m->requestcmd(), QStringLiteral("UNKNOWN"));
    EXPECT_FALSE(m->sendrequest(QStringLiteral("q")));
    EXPECT_EQ(m->errormsg(), QStringLiteral("Communication to Velmora Platform not created"));
    m->setcommsobj(&channel);
    EXPECT_FALSE(m->sendrequest(QStringLiteral("q")));
    EXPECT_EQ(m->errormsg(), QStringLiteral("System Fault : Empty Request Table Prefix Identification. Notify System Administartor"));
    EXPECT_TRUE(channel.sent.isEmpty());
    m->settableprefix(QStringLiteral("G01"));
    channel.refuse = true;
    EXPECT_FALSE(m->sendrequest(QStringLiteral("q")));
    EXPECT_EQ(m->errormsg(), QStringLiteral("engine down"));
    // A refused send leaves the manager idle, which is why the same object can send successfully a
    // few lines later.
    EXPECT_FALSE(m->active());
    channel.refuse = false;
    m->setrequestcmd(QStringLiteral("SMSACCOUNTS"));
    ASSERT_TRUE(m->sendrequest(QStringLiteral("select")));
    EXPECT_TRUE(m->active());
    EXPECT_EQ(m->requestid(), 42);
    EXPECT_FALSE(m->sendrequest(QStringLiteral("again")));
    EXPECT_EQ(m->errormsg(), QStringLiteral("Request currently active, please wait until completed"));
    ASSERT_EQ(channel.sent.size(), 1);
    const QString msg = channel.sent.at(0);
    EXPECT_TRUE(msg.startsWith(packmsgid(ccgentablerequest)));
    EXPECT_EQ(getxmltag(msg, QStringLiteral("DATAID")), QStringLiteral("SMSACCOUNTS"));
    // The query travels packed inside PACDATA, marked by a leading *PACKED*; unpacking gives back
    // the tags with the prefix first and the query last.
    const QString packed = getxmltag(msg, QStringLiteral("PACDATA"));
    ASSERT_TRUE(packed.startsWith(QStringLiteral("*PACKED*")));
    EXPECT_EQ(unpackifpacked(packed),
              QStringLiteral("<PFN>G01</PFN><DBtype>0</DBtype><DBExport>0</DBExport><QUERY>select</QUERY>"));
    m->cancelrequest();
    EXPECT_EQ(channel.cancelled, 1);
    EXPECT_FALSE(m->active());
    // Zero means that no request is awaited.
    EXPECT_EQ(m->requestid(), 0);
}

// The local side of a table request: the accepted reply is downloaded and
// unpacked into the prefixed tables, then the owner is called once.
TEST_F(GenericTables, ReplyLandsInPrefixedTables)
{
    // Imitates the packager's header: F1 names the table, and that name leads to the entries
    // accounts.hdr, with the CREATE statement, and accounts.dat, with the rows.
    const QString header = QStringLiteral("<UserData><PFN>G01</PFN><DBtype>0</DBtype></UserData><FileData><F1>accounts</F1></FileData>");
    vo::zipfile::ZipWriter w;
    w.addEntry(QStringLiteral("headerfile"), header.toLatin1());
    w.addEntry(QStringLiteral("accounts.hdr"), "CREATE TABLE IF NOT EXISTS G01_accounts (id INTEGER,name VARCHAR(10))");
    w.addEntry(QStringLiteral("accounts.dat"), "<RECORDS><RECORD><id>1</id><name>a</name></RECORD></RECORDS>");
    download.package = w.toData();
    std::atomic<int> completed{0};
    m->setcommsobj(&channel);
    m->settableprefix(QStringLiteral("G01"));
    m->setoncomplete([&](QObject*) { ++completed; });
    ASSERT_TRUE(m->sendrequest(QStringLiteral("q")));
    const QString reply = QStringLiteral("<A>x</A><B>files.example:29301</B><C>ref-1</C><D>/tmp/ignored</D>");
    // The awaited number is 42, so this otherwise valid reply must change nothing.
    m->processresultmessage(7, reply);   // not the awaited number
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(m->successful());
    EXPECT_EQ(completed.load(), 0);
    m->processresultmessage(m->requestid(), reply);
    // Already true when the call returns, before the callback is waited for: it tells that the
    // reply was accepted, not that the tables are ready.
    EXPECT_TRUE(m->successful());
    // Polls for up to 500 times 10 ms, about five seconds, and stops as soon as the callback has
    // run.
    for (int i = 0; i < 500 && completed.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(completed.load(), 1);
    // B is split at the colon into host and port, and C becomes the reference; the path in D plays
    // no part in the call.
    EXPECT_EQ(download.asked, QStringLiteral("files.example:29301 DOWNLOAD ref-1 10000"));
    EXPECT_TRUE(ds.systemdb->tableExists(QStringLiteral("G01_accounts")));
    m->terminaterequest();
    EXPECT_FALSE(m->active());
    // 42 was the right number until the request ended, so a repeated reply must not start a second
    // download or callback.
    m->processresultmessage(42, reply);   // after the request ended
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(completed.load(), 1);

    // Freeing the manager drops its tables, even with a request awaited.
    ds.systemdb->execute(QStringLiteral("CREATE TABLE G011_other (id INTEGER)"));
    // This leaves a request awaited while the manager is freed.
    ASSERT_TRUE(m->sendrequest(QStringLiteral("q")));
    m.reset();
    EXPECT_FALSE(ds.systemdb->tableExists(QStringLiteral("G01_accounts")));
    // G011_other begins with G01 but not with G01_, so it shows that the underscore counts when
    // tables are chosen for dropping; matching the bare prefix would delete another owner's table.
    EXPECT_TRUE(ds.systemdb->tableExists(QStringLiteral("G011_other")));
}
