/*
 * Keeps log-on events, video access lists and event set-ups in an SQLite store and answers five
 * administration requests from it, three with a published package of tables, one with a text and
 * one by replacing a list. answersiteadminhistory and recordsiteadminconnection are the ways in;
 * historyofstore gives them one prepared tsiteadminhistory per store file. answer recognises the
 * request, checks the asker's rights and takes flock, so the handlers of one store run one at a
 * time. Each handler opens the store afresh and checks the asker's reach before it answers. The
 * user, organisation and agent tables are expected in the same store and are not created here.
 */
#include "demohub/siteadminhistory.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QVariant>

#include <map>
#include <vector>
#include <memory>

namespace {

// Dates and times are kept as decimal numbers that sort in time order: 5 March 2024 07:55:12 is
// dateid 20240305 and timeid 75512. action is 1 for a log-on and 0 for a log-off, and connecttype
// holds the program number given to record.
constexpr const char* klog =
    "CREATE TABLE IF NOT EXISTS SA_connectlog (userid INTEGER, machineid INTEGER, connecttype INTEGER, "
    "dateid INTEGER, timeid INTEGER, action INTEGER)";
// linktype says what clientid means: 1 an agent, 2 an organisation. storelist writes the rows for
// an account and clients reads them back.
constexpr const char* kaccess =
    "CREATE TABLE IF NOT EXISTS SA_videoaccess (userid INTEGER, linktype INTEGER, clientid INTEGER)";
// These column lists serve twice, for the store's tables and for the tables in orgsetup's package,
// which is why SELECT * fits there. Rows are inserted by position, so order matters. Changing a
// list does not alter a table that already exists in a store, and the two would then no longer
// match.
constexpr const char* kprofilecolumns = "profileid INTEGER, orgid INTEGER, profilename VARCHAR(30)";
constexpr const char* keventcolumns =
    "profileid INTEGER, eventid INTEGER, eventdescription VARCHAR(40), triggermode INTEGER, endstatusbit INTEGER, "
    "endtriggerstate INTEGER, startstatusbit INTEGER, starttriggerstate INTEGER, downloadvideo INTEGER, "
    "videochannels INTEGER, videstartgap INTEGER, videoendgap INTEGER, videodownloadtype INTEGER";
constexpr const char* kusercolumns = "eventid INTEGER, userid INTEGER, username VARCHAR(50), blocked INTEGER";

// Binds the values to the ? marks in order; SQLite numbers them from 1, hence i + 1. Rows that
// come back are dropped.
void hrun(vo::db::Database& db, const QString& sql, const QVariantList& values)
{
    vo::db::Statement st(db, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    while (st.step()) {
    }
}

// Gives the first column of the first row. No row and a stored NULL both come back as a null
// QVariant, which callers either test with isNull or read as 0.
QVariant hvalue(vo::db::Database& db, const QString& sql, const QVariantList& values)
{
    vo::db::Statement st(db, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    return st.step() ? st.column(0) : QVariant();
}

// Accepts 1 to 40 ASCII letters and digits, since the prefix becomes part of table and file names.
// "TMP12" passes; "", "a_b" and "a/b" do not. The test against 128 is needed because
// isLetterOrNumber also accepts letters such as é.
bool hplainname(const QString& prefix)
{
    bool ok = !prefix.isEmpty() && prefix.size() <= 40;
    for (QChar c : prefix)
        ok = ok && c.isLetterOrNumber() && c.unicode() < 128;
    return ok;
}

// A packed UTC value from a request as yyyymmddhhnnss; false when it is none.
bool hstamp(const QString& text, qint64& stamp)
{
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok);
    // Checked before the cast to 32 bits, which would otherwise drop the high bits and read
    // 4294967297 as 1.
    if (!ok || n == 0 || n > 0xFFFFFFFFull)
        return false;
    const TDateTime t = int2date(std::uint32_t(n));
    const QDate d = DateOf(t);
    const QTime tm = TimeOf(t);
    if (!d.isValid() || !tm.isValid())
        return false;
    // 5 March 2024 07:55:12 becomes 20240305075512, the form that dateid*1000000+timeid gives in
    // SQL. The LL factors keep the sum in 64 bits.
    stamp = qint64(d.year()) * 10000000000LL + qint64(d.month()) * 100000000LL + qint64(d.day()) * 1000000LL +
            tm.hour() * 10000 + tm.minute() * 100 + tm.second();
    return true;
}

// The way back from a stored pair to the packed value: 20240305 splits into 2024, 3 and 5, and
// 75512 into 7, 55 and 12.
std::uint32_t hpacked(qint64 dateid, qint64 timeid)
{
    const QDate d(int(dateid / 10000), int(dateid / 100 % 100), int(dateid % 100));
    const QTime t(int(timeid / 10000), int(timeid / 100 % 100), int(timeid % 100));
    return date2int(EncodeDateTime(d, t));
}

// The user is one the asker may see: system all; agent its own agent's users
// and those of its organisations; organisation its own.
bool hreach(vo::db::Database& db, const tsiteadminasker& asker, std::uint32_t userid)
{
    // Read first, so that an unknown user is refused even to a system asker.
    const QVariant level = hvalue(db, QStringLiteral("SELECT leveltype FROM SA_user WHERE userid=?"), {qint64(userid)});
    if (level.isNull())
        return false;
    if (asker.userlevel == ulsystem)
        return true;
    const qint64 levelid = hvalue(db, QStringLiteral("SELECT levelid FROM SA_user WHERE userid=?"), {qint64(userid)}).toLongLong();
    // For a user with leveltype 0, levelid is an agent's id; for other users it is taken as an
    // organisation's id, whose agent is then looked up.
    if (asker.userlevel == ulagent) {
        if (level.toInt() == 0)
            return levelid == asker.agentid;
        return hvalue(db, QStringLiteral("SELECT agentid FROM SA_organisation WHERE orgid=?"), {levelid}).toLongLong() ==
               asker.agentid;
    }
    // Reached by askers of all remaining levels: they see only users of leveltype 1 in their own
    // organisation.
    return level.toInt() == 1 && levelid == asker.orgid;
}

// One table of a package: its name after the prefix, its columns, and the
// store's rows for it.
struct htable
{
    // select must give its columns in the order of columns, as rows are copied by position; values
    // fill the ? marks of select in order.
    QString name, columns, select;
    QVariantList values;
};

// Copies each table's rows from the store into a scratch database, packages
// them under the prefix and publishes the package: the reply 20 text naming
// it, empty when it cannot be published.
QString hpublishtables(vo::db::Database& store, const QString& scratchfile, const QString& prefix,
                       const std::vector<htable>& tables, const tsiteadminservice::apublish& publish, const QString& file)
{
    // A file left behind by an interrupted run would already hold a table t1 and make CREATE TABLE
    // fail.
    QFile::remove(scratchfile);
    vo::db::Database out;
    out.setFileName(scratchfile);
    out.open();
    adbpackager pack(nullptr, addxmltag(addxmltag(QString(), QStringLiteral("PFN"), prefix), QStringLiteral("DBtype"),
                                        QStringLiteral("0")));
    int n = 0;
    for (const htable& t : tables) {
        // The scratch tables are plainly t1, t2 and so on; the name the receiver sees is passed to
        // addtable together with the prefix.
        const QString local = QStringLiteral("t%1").arg(++n);
        out.execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(local, t.columns));
        vo::db::Statement st(store, t.select);
        for (int i = 0; i < t.values.size(); ++i)
            st.bind(i + 1, t.values[i]);
        // One mark per result column: a select of three columns gives VALUES (?,?,?).
        QStringList marks;
        for (int i = 0; i < st.columnCount(); ++i)
            marks << QStringLiteral("?");
        // One transaction for the whole copy; without it SQLite would commit each row separately,
        // which is much slower.
        out.execute(QStringLiteral("BEGIN"));
        {
            // The inner block ends the insert statement before COMMIT and before the table is read
            // for the package.
            vo::db::Statement ins(out, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(local, marks.join(QLatin1Char(','))));
            while (st.step()) {
                for (int i = 0; i < st.columnCount(); ++i)
                    ins.bind(i + 1, st.column(i));
                ins.step();
                // A stepped statement must be reset before it can take the next row's values.
                ins.reset();
            }
        }
        out.execute(QStringLiteral("COMMIT"));
        vo::db::Table table(&out);
        table.setTableName(local);
        table.open();
        pack.addtable(&table, prefix, QString(), t.name);
    }
    // The package is closed before its data is taken, and the scratch database before its file is
    // removed.
    pack.closepackage();
    out.close();
    QFile::remove(scratchfile);
    // Without a publisher the server stays empty, the same as a failed publication, and the
    // handlers answer both with an error. The two texts are filled in by a single arg call, so a
    // percent sign in the first is not taken for a place mark.
    const QString server = publish ? publish(file, pack.packagedata()) : QString();
    return server.isEmpty() ? QString() : QStringLiteral("<A>0</A><B>%1</B><C>%2</C><D></D>").arg(server, file);
}

void hseed(vo::db::Database& db, const QDateTime& now)
{
    // The demo user (2001) over the last three weeks: office hours on one
    // machine with the desktop program, evenings on a second one with another,
    // overlapping now and then, and a log-on today that is still open.
    db.execute(QStringLiteral("BEGIN"));
    const QString insert = QStringLiteral("INSERT INTO SA_connectlog VALUES (2001,?,?,?,?,?)");
    // Splits the time into the same decimal dateid and timeid as record does. The closing action
    // is 1 for a log-on and 0 for a log-off.
    const auto add = [&](qint64 machine, int program, const QDateTime& at, int action) {
        hrun(db, insert,
             {machine, program, at.date().year() * 10000 + at.date().month() * 100 + at.date().day(),
              at.time().hour() * 10000 + at.time().minute() * 100 + at.time().second(), action});
    };
    const QDate today = now.date();
    // Counts back from now, so the demo history is recent whenever the store is created. Today is
    // left to the open log-on below.
    for (int back = 21; back >= 1; --back) {
        const QDate day = today.addDays(-back);
        // Qt numbers Monday 1 and Sunday 7, so this keeps working days.
        if (day.dayOfWeek() <= 5) {
            add(0x4D41434831, 8195, QDateTime(day, QTime(7, 55, 12), QTimeZone::utc()), 1);
            add(0x4D41434831, 8195, QDateTime(day, QTime(12, 2, 40), QTimeZone::utc()), 0);
            add(0x4D41434831, 8195, QDateTime(day, QTime(13, 1, 5), QTimeZone::utc()), 1);
            add(0x4D41434831, 8195, QDateTime(day, QTime(16, 48, 30), QTimeZone::utc()), 0);
        }
        // Takes the days 21, 18, 15, 12, 9, 6 and 3 back, weekends included. On a working day the
        // 16:20:00 log-on comes before the other machine's 16:48:30 log-off, which makes the
        // overlap.
        if (back % 3 == 0) {
            add(0x4D41434832, 8196, QDateTime(day, QTime(16, 20, 0), QTimeZone::utc()), 1);
            add(0x4D41434832, 8196, QDateTime(day, QTime(19, 5, 45), QTimeZone::utc()), 0);
        }
    }
    // An hour ago, unless that falls on yesterday: at 00:30 the hour before is 23:30, a later time
    // of day than now, so 00:00:05 today is used instead.
    const QDateTime logon = now.addSecs(-3600).time() < now.time() ? now.addSecs(-3600) : QDateTime(today, QTime(0, 0, 5), QTimeZone::utc());
    add(0x4D41434831, 8195, logon, 1);
    db.execute(QStringLiteral("COMMIT"));
}

} // namespace

tsiteadminhistory::tsiteadminhistory(QString storefile, QString scratch, std::function<QDateTime()> now)
    : fstore(std::move(storefile)), fscratch(std::move(scratch)), fnow(std::move(now))
{
    // Without a clock the system's UTC time is used. The clock only sets the dates of the demo
    // history in open; record is handed its time.
    if (!fnow)
        fnow = [] { return QDateTime::currentDateTimeUtc(); };
}

// Creates whatever tables are missing and fills in demo rows. It can be repeated: on a store that
// already has its rows it changes nothing.
bool tsiteadminhistory::open(QString* error)
{
    try {
        std::lock_guard g(flock);
        vo::db::Database db;
        db.setFileName(fstore);
        db.open();
        db.execute(QString::fromLatin1(klog));
        db.execute(QString::fromLatin1(kaccess));
        // Must be asked before the CREATE below, after which the table is there in any case. The
        // demo profiles are thus added once and do not return if someone deletes them all.
        const bool seedsetup = !db.tableExists(QStringLiteral("SA_eventprofiles"));
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS SA_eventprofiles (%1)").arg(QLatin1String(kprofilecolumns)));
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS SA_triggerevents (%1)").arg(QLatin1String(keventcolumns)));
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS SA_eventusers (%1)").arg(QLatin1String(kusercolumns)));
        if (seedsetup) {
            // Demo Fleet's alerting: two profiles, their events and who is told.
            for (const char* row : {"4001, 1001, 'IGNITION ALERTS'", "4002, 1001, 'PANIC'"})
                db.execute(QStringLiteral("INSERT INTO SA_eventprofiles VALUES (%1)").arg(QLatin1String(row)));
            // The values follow keventcolumns. The first two numbers tie an event to its profile:
            // 5001 and 5002 belong to 4001, and 5003 to 4002. In the last row, 3, 30 and 60 are
            // videochannels and the two gaps.
            for (const char* row : {"4001, 5001, 'Ignition on', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0",
                                    "4001, 5002, 'Ignition off', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0",
                                    "4002, 5003, 'Panic button', 2, 4, 0, 4, 1, 1, 3, 30, 60, 1"})
                db.execute(QStringLiteral("INSERT INTO SA_triggerevents VALUES (%1)").arg(QLatin1String(row)));
            // The first number is the eventid. Event 5002 is left without users, while 5003 has
            // two.
            for (const char* row : {"5001, 2003, 'orgadmin', 0", "5003, 2001, 'demo', 0", "5003, 2003, 'orgadmin', 0"})
                db.execute(QStringLiteral("INSERT INTO SA_eventusers VALUES (%1)").arg(QLatin1String(row)));
        }
        // Goes by the rows and not by the table, so unlike the profiles an emptied log is filled
        // again at the next open.
        if (hvalue(db, QStringLiteral("SELECT COUNT(*) FROM SA_connectlog"), {}).toInt() == 0)
            hseed(db, fnow());
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QStringLiteral("The connection history in %1 cannot be opened: %2").arg(fstore, QString::fromUtf8(e.what()));
        return false;
    }
}

void tsiteadminhistory::record(std::uint32_t userid, std::uint64_t machineid, std::uint32_t program, bool connect,
                               const QDateTime& utc)
{
    try {
        std::lock_guard g(flock);
        vo::db::Database db;
        db.setFileName(fstore);
        db.open();
        // The log is kept in UTC, because the times in requests are compared with it as UTC.
        const QDateTime t = utc.toUTC();
        // SQLite integers are signed 64-bit, so a machineid of 2^63 or more is stored as a
        // negative number with the same bits.
        hrun(db, QStringLiteral("INSERT INTO SA_connectlog VALUES (?,?,?,?,?,?)"),
             {qint64(userid), qint64(machineid), qint64(program),
              t.date().year() * 10000 + t.date().month() * 100 + t.date().day(),
              t.time().hour() * 10000 + t.time().minute() * 100 + t.time().second(), connect ? 1 : 0});
    } catch (const std::exception&) {
        // A history that cannot be written loses one event; the session goes on.
    }
}

// Gives nullopt for a request that is not one of the five handled here, so the caller can tell it
// from a refusal; a recognised request gets a list with one reply element.
std::optional<QStringList> tsiteadminhistory::answer(const thubserver::Received& r, const tsiteadminasker& asker,
                                                     const apublish& publish)
{
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    // The first two characters of mdata are the message id. Name and kind must agree: CONNECTTIMES
    // counts only in a table request, NEXTUSERCONNECTDATE only in a function request.
    const bool table = command == packmsgid(ccgentablerequest);
    const bool func = command == packmsgid(ccfuncrequest);
    if (!(table && (dataid == QLatin1String("CONNECTTIMES") || dataid == QLatin1String("VIDEOCLIENTACCESS") ||
                    dataid == QLatin1String("ORGSETUP"))) &&
        !(func && (dataid == QLatin1String("NEXTUSERCONNECTDATE") || dataid == QLatin1String("VIDEOACCESSLIST"))))
        return std::nullopt;
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString body = thubserver::requestData(mdata);
    // Tested after the request is recognised, so that requests of other services still come out as
    // nullopt and not as an error.
    if (!asker.agentrights)
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("Site administration needs agent rights"))};
    try {
        // Held until the reply is ready, publishing included; it also guards the fpackages counter
        // that the handlers raise.
        std::lock_guard g(flock);
        if (dataid == QLatin1String("CONNECTTIMES"))
            return connecttimes(rid, rno, body, asker, publish);
        if (dataid == QLatin1String("NEXTUSERCONNECTDATE"))
            return nextdate(rid, rno, body, asker);
        if (dataid == QLatin1String("VIDEOCLIENTACCESS"))
            return clients(rid, rno, body, asker, publish);
        if (dataid == QLatin1String("ORGSETUP"))
            return orgsetup(rid, rno, body, asker, publish);
        // VIDEOACCESSLIST is what remains. A new DATAID added to the test at the top needs its own
        // branch above this line, or it would be handled as an access list.
        return storelist(rid, rno, body, asker);
    } catch (const std::exception& e) {
        // A failure in any handler, in the database for instance, becomes an error reply, so the
        // requester still hears back.
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("The request failed: ") + QString::fromUtf8(e.what()))};
    }
}

QStringList tsiteadminhistory::connecttimes(const QString& rid, quint16 rno, const QString& body,
                                            const tsiteadminasker& asker, const apublish& publish)
{
    const QString prefix = getxmltag(body, QStringLiteral("PFN"));
    const QString query = getxmltag(body, QStringLiteral("QUERY"));
    const auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), data)};
    };
    if (!hplainname(prefix))
        return reply(crerror, QStringLiteral("The request has no valid table prefix"));
    bool okuser = false;
    const std::uint32_t userid = getxmltag(query, QStringLiteral("userid")).toUInt(&okuser);
    qint64 from = 0, to = 0;
    // A bad user or period is answered inside a table reply, in an ERROR tag, while the other
    // refusals use the error message. Equal start and end are allowed.
    if (!okuser || !hstamp(getxmltag(query, QStringLiteral("sdate")), from) ||
        !hstamp(getxmltag(query, QStringLiteral("edate")), to) || to < from)
        return reply(crtablereqmsg, addxmltag(QString(), QStringLiteral("ERROR"), QStringLiteral("Invalid connection times query")));
    vo::db::Database store;
    store.setFileName(fstore);
    store.open();
    if (!hreach(store, asker, userid))
        return reply(crerror, QStringLiteral("That user is outside your reach"));

    // Shared by the three package handlers, so scratch and published names do not repeat within
    // this object. With prefix AB the third package is built in connecttimes3.db and published as
    // connecttimes-AB-3.zip.
    ++fpackages;
    // dateid*1000000+timeid turns 20240305 and 75512 into 20240305075512, the form hstamp gave
    // from and to. BETWEEN includes both ends. The rows come without a promised order.
    const QString ready = hpublishtables(
        store, QDir(fscratch).filePath(QStringLiteral("connecttimes%1.db").arg(fpackages)), prefix,
        {{QStringLiteral("CONNECTTIMES"),
          QStringLiteral("machineid INTEGER, connecttype INTEGER, dateid INTEGER, timeid INTEGER, action INTEGER"),
          QStringLiteral("SELECT machineid, connecttype, dateid, timeid, action FROM SA_connectlog "
                         "WHERE userid=? AND dateid*1000000+timeid BETWEEN ? AND ?"),
          {qint64(userid), from, to}}},
        publish, QStringLiteral("connecttimes-%1-%2.zip").arg(prefix).arg(fpackages));
    if (ready.isEmpty())
        return reply(crerror, QStringLiteral("The connection times could not be published"));
    return reply(crtablereqmsg, ready);
}

// Finds the nearest other day on which the user has events and replies with the packed time of one
// event, or with an empty text when there is no such day. With events on 4 March at 07:55:12 and
// 16:48:30, going back from 5 March gives 16:48:30 on the 4th.
QStringList tsiteadminhistory::nextdate(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker)
{
    const QString& payload = body;
    const auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), data)};
    };
    bool okuser = false;
    const std::uint32_t userid = getxmltag(payload, QStringLiteral("userid")).toUInt(&okuser);
    qint64 at = 0;
    if (!okuser || !hstamp(getxmltag(payload, QStringLiteral("date")), at))
        return reply(crerror, QStringLiteral("Invalid next date request"));
    // Anything but "true", in capitals or not, searches forward, and so does a missing tag.
    const bool prior = getxmltag(payload, QStringLiteral("prior")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    vo::db::Database store;
    store.setFileName(fstore);
    store.open();
    if (!hreach(store, asker, userid))
        return reply(crerror, QStringLiteral("That user is outside your reach"));
    // Cuts off the time: 20240305075512 becomes 20240305. Comparing whole days keeps other events
    // of the same day from being found.
    const qint64 day = at / 1000000;
    // The nearest other day with events: its last event going back, its first going forward.
    vo::db::Statement st(store, prior ? QStringLiteral("SELECT dateid, timeid FROM SA_connectlog WHERE userid=? AND dateid<? "
                                                       "ORDER BY dateid DESC, timeid DESC LIMIT 1")
                                      : QStringLiteral("SELECT dateid, timeid FROM SA_connectlog WHERE userid=? AND dateid>? "
                                                       "ORDER BY dateid, timeid LIMIT 1"));
    st.bind(1, qint64(userid));
    st.bind(2, day);
    const QString found = st.step() ? QString::number(hpacked(st.column(0).toLongLong(), st.column(1).toLongLong())) : QString();
    return reply(crtextresult, found);
}

// Packages the access list of the user named by rd-1 as one table "clients", giving each entry
// with its parent agent so that the receiver need not look up names.
QStringList tsiteadminhistory::clients(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker,
                                       const apublish& publish)
{
    const QString prefix = getxmltag(body, QStringLiteral("PFN"));
    const QString query = getxmltag(body, QStringLiteral("QUERY"));
    const auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), data)};
    };
    if (!hplainname(prefix))
        return reply(crerror, QStringLiteral("The request has no valid table prefix"));
    bool ok = false;
    const std::uint32_t userid = getxmltag(query, QStringLiteral("rd-1")).toUInt(&ok);
    vo::db::Database store;
    store.setFileName(fstore);
    store.open();
    // A number that cannot be read gets the same answer as a user out of reach.
    if (!ok || !hreach(store, asker, userid))
        return reply(crerror, QStringLiteral("That user is outside your reach"));
    ++fpackages;
    // An organisation (linktype 2) is listed under its agent; an agent (1) is its own parent;
    // other types get parent 0. Organisation 1001 of an agent 7 gives 2, 7, the agent's name, 1001
    // and the organisation's name. The LEFT JOINs keep an entry whose organisation or agent no
    // longer exists.
    const QString ready = hpublishtables(
        store, QDir(fscratch).filePath(QStringLiteral("videoclients%1.db").arg(fpackages)), prefix,
        {{QStringLiteral("clients"),
        QStringLiteral("linktype INTEGER, parentid INTEGER, parentname VARCHAR(50), clientid INTEGER, "
                       "clientname VARCHAR(50)"),
        QStringLiteral("SELECT v.linktype, CASE v.linktype WHEN 2 THEN o.agentid WHEN 1 THEN v.clientid ELSE 0 END, "
                       "COALESCE(a.descript, ''), v.clientid, "
                       "CASE v.linktype WHEN 2 THEN o.descript ELSE COALESCE(a.descript, '') END "
                       "FROM SA_videoaccess v LEFT JOIN SA_organisation o ON v.linktype=2 AND o.orgid=v.clientid "
                       "LEFT JOIN SA_agents a ON a.agentid = CASE v.linktype WHEN 2 THEN o.agentid ELSE v.clientid END "
                       "WHERE v.userid=?"),
        {qint64(userid)}}},
        publish, QStringLiteral("videoclients-%1-%2.zip").arg(prefix).arg(fpackages));
    if (ready.isEmpty())
        return reply(crerror, QStringLiteral("The access list could not be published"));
    return reply(crtablereqmsg, ready);
}

// Replaces the whole access list of the account I-1 with the entries in I-2. All entries are read
// and checked before the store is touched, so one refused entry leaves the old list as it was. An
// empty list clears it.
QStringList tsiteadminhistory::storelist(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker)
{
    const QString& payload = body;
    const auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), data)};
    };
    bool ok = false;
    const std::uint32_t userid = getxmltag(payload, QStringLiteral("I-1")).toUInt(&ok);
    vo::db::Database store;
    store.setFileName(fstore);
    store.open();
    if (!ok || !hreach(store, asker, userid))
        return reply(crerror, QStringLiteral("That user is outside your reach"));
    // What the video server's account may be given: at system level anything,
    // at agent level only organisations of its agent; the asker's own reach
    // bounds it further.
    const int level = hvalue(store, QStringLiteral("SELECT leveltype FROM SA_user WHERE userid=?"), {qint64(userid)}).toInt();
    const qint64 levelid = hvalue(store, QStringLiteral("SELECT levelid FROM SA_user WHERE userid=?"), {qint64(userid)}).toLongLong();
    // Accounts of the SYSTEM agent (1) are at system level; an organisation's
    // account has no list of its own here.
    const bool orgaccount = level != 0;
    // 0 means no limit. An account of agent 7 is limited to agent 7, whoever asks. An account of
    // agent 1 is unlimited for a system asker and limited to the asker's own agent for an agent
    // asker.
    const std::uint32_t limitagent = level == 0 && levelid != 1 ? std::uint32_t(levelid)
                                     : asker.userlevel == ulagent ? asker.agentid : 0;
    QStringList elements;
    expandxml(getxmltag(payload, QStringLiteral("I-2")), elements);
    QList<std::pair<int, qint64>> pairs;
    // Each element holds the linktype in D-1 and the id in D-2; both must be numbers.
    for (const QString& e : elements) {
        bool okk = false, oki = false;
        const int kind = getxmltag(e, QStringLiteral("D-1")).toInt(&okk);
        const qint64 id = getxmltag(e, QStringLiteral("D-2")).toLongLong(&oki);
        if (!okk || !oki)
            return reply(crerror, QStringLiteral("The access list is not readable"));
        // Stands inside the loop, so an organisation's account is refused any entry but may still
        // send an empty list.
        if (orgaccount)
            return reply(crerror, QStringLiteral("Video Server on Organisation level can only be accessed by the organisation"));
        // The agent an entry belongs to: looked up for an organisation, the id itself otherwise.
        // An unknown organisation gives 0, which the test below refuses.
        const qint64 agentof = kind == 2 ? hvalue(store, QStringLiteral("SELECT agentid FROM SA_organisation WHERE orgid=?"), {id}).toLongLong()
                                         : id;
        // With a limit of 7, agent 7 and its organisations pass, while agent 8 and its
        // organisations fail. Kind 0 needs a system asker and no limit. Kinds other than 0, 1 and
        // 2 match no line and are refused.
        const bool allowed = (kind == 0 && limitagent == 0 && asker.userlevel == ulsystem) ||
                             (kind == 1 && (limitagent == 0 || id == limitagent)) ||
                             (kind == 2 && agentof != 0 && (limitagent == 0 || agentof == limitagent));
        if (!allowed)
            return reply(crerror, QStringLiteral("The access list holds an entry outside your reach"));
        pairs << std::pair<int, qint64>{kind, id};
    }
    // Deleting and inserting form one transaction: if an insert fails before COMMIT, SQLite does
    // not keep the deletion, and the old list survives.
    store.execute(QStringLiteral("BEGIN"));
    hrun(store, QStringLiteral("DELETE FROM SA_videoaccess WHERE userid=?"), {qint64(userid)});
    for (const auto& [kind, id] : pairs)
        hrun(store, QStringLiteral("INSERT INTO SA_videoaccess VALUES (?,?,?)"), {qint64(userid), kind, id});
    store.execute(QStringLiteral("COMMIT"));
    return reply(crcmdok, QString());
}

namespace {
// One history per store, opened (and seeded) on first use.
tsiteadminhistory* historyofstore(const QString& storefile, const QString& scratch)
{
    // Held through open as well, so two threads asking for a new store at once do not both create
    // and seed it.
    static std::mutex lock;
    static std::map<QString, std::unique_ptr<tsiteadminhistory>> histories;
    std::lock_guard g(lock);
    // The store file alone is the key, so the scratch directory of the first successful call stays
    // in use for that store.
    auto& slot = histories[storefile];
    if (!slot) {
        auto made = std::make_unique<tsiteadminhistory>(storefile, scratch);
        // The slot stays empty on failure, so the next call tries to open the store again.
        if (!made->open(nullptr))
            return nullptr;
        slot = std::move(made);
    }
    // The pointer stays valid after the lock is released, since entries are not removed from the
    // map.
    return slot.get();
}
} // namespace

// A store that cannot be opened gives nullopt, which the caller cannot tell from a request that is
// not handled here.
std::optional<QStringList> answersiteadminhistory(const QString& storefile, const QString& scratch,
                                                  const thubserver::Received& r, const tsiteadminasker& asker,
                                                  const tsiteadminservice::apublish& publish)
{
    tsiteadminhistory* history = historyofstore(storefile, scratch);
    if (!history)
        return std::nullopt;
    return history->answer(r, asker, publish);
}

// Stamps the event with the current UTC time. If the store cannot be opened the event is dropped
// without a message, as in record.
void recordsiteadminconnection(const QString& storefile, const QString& scratch, std::uint32_t userid,
                               std::uint64_t machineid, std::uint32_t program, bool connect)
{
    if (tsiteadminhistory* history = historyofstore(storefile, scratch))
        history->record(userid, machineid, program, connect, QDateTime::currentDateTimeUtc());
}

QStringList tsiteadminhistory::orgsetup(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker,
                                        const apublish& publish)
{
    const QString prefix = getxmltag(body, QStringLiteral("PFN"));
    const auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), data)};
    };
    if (!hplainname(prefix))
        return reply(crerror, QStringLiteral("The request has no valid table prefix"));
    bool ok = false;
    const std::uint32_t orgid = getxmltag(getxmltag(body, QStringLiteral("QUERY")), QStringLiteral("rd-1")).toUInt(&ok);
    vo::db::Database store;
    store.setFileName(fstore);
    store.open();
    // Null when the organisation does not exist, which refuses the request even for a system
    // asker.
    const QVariant agent = hvalue(store, QStringLiteral("SELECT agentid FROM SA_organisation WHERE orgid=?"), {qint64(orgid)});
    // A system asker reaches every existing organisation, an agent those whose agentid is its own,
    // and askers of other levels only their own organisation.
    const bool reach = ok && !agent.isNull() &&
                       (asker.userlevel == ulsystem || (asker.userlevel == ulagent && agent.toUInt() == asker.agentid) ||
                        (asker.userlevel != ulagent && asker.userlevel != ulsystem && orgid == asker.orgid));
    if (!reach)
        return reply(crerror, QStringLiteral("That organisation is outside your reach"));
    ++fpackages;
    // Follows the links from organisation to profiles, from profiles to events and from events to
    // users. For the demo organisation 1001, as seeded, that is profiles 4001 and 4002, events
    // 5001 to 5003 and three user rows.
    const QString ready = hpublishtables(
        store, QDir(fscratch).filePath(QStringLiteral("orgsetup%1.db").arg(fpackages)), prefix,
        {{QStringLiteral("eventprofiles"), QLatin1String(kprofilecolumns),
          QStringLiteral("SELECT * FROM SA_eventprofiles WHERE orgid=?"), {qint64(orgid)}},
         {QStringLiteral("triggerevents"), QLatin1String(keventcolumns),
          QStringLiteral("SELECT * FROM SA_triggerevents WHERE profileid IN (SELECT profileid FROM SA_eventprofiles "
                         "WHERE orgid=?)"),
          {qint64(orgid)}},
         {QStringLiteral("eventusers"), QLatin1String(kusercolumns),
          QStringLiteral("SELECT * FROM SA_eventusers WHERE eventid IN (SELECT eventid FROM SA_triggerevents WHERE "
                         "profileid IN (SELECT profileid FROM SA_eventprofiles WHERE orgid=?))"),
          {qint64(orgid)}}},
        publish, QStringLiteral("orgsetup-%1-%2.zip").arg(prefix).arg(fpackages));
    // Only a failed publication ends here; an organisation without profiles still gets a package,
    // with three empty tables.
    if (ready.isEmpty())
        return reply(crerror, QStringLiteral("The organisation set-up could not be published"));
    return reply(crtablereqmsg, ready);
}
