// Stored-video change notices applied to a local stored-video table.
//
// Notices come from server pushes, so every value is bound: the texts keep the
// trimming and the one blank for an empty text that stored rows rely on, and
// are stored as written (an apostrophe stays one apostrophe).

#include "video/recorded/storedvideonotice.h"

#include "data/faultlog.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"

#include <QStringList>
#include <QVariantList>

namespace vo::videolist {

// Builds the number digit by digit and gives up at the first character outside 0 to 9, so a sign,
// a decimal point, an inner blank or a digit of another script yields none. An empty text also
// yields none rather than zero, which lets callers tell a missing tag from a real 0. Since max -
// digit is unsigned, max has to be at least 9.
std::optional<std::uint64_t> noticenumber(const QString& text, std::uint64_t max)
{
    const QString t = text.trimmed();
    // The largest unsigned 64-bit value has 20 digits. Leading zeros count towards the length too.
    if (t.isEmpty() || t.size() > 20)
        return std::nullopt;
    std::uint64_t v = 0;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c.unicode() - '0');
        // Tests before multiplying, so v can neither pass max nor wrap round. With max 255, "256"
        // reaches v = 25 and digit 6: (255 - 6) / 10 is 24, and 25 > 24 refuses it. For "255" the
        // last test is (255 - 5) / 10 = 25, which lets it through.
        if (v > (max - digit) / 10)
            return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

// A null text or one of blanks alone also comes back as the single blank, so a column filled
// through here is never an empty string.
QString noticetext(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral(" ") : t;
}

namespace {

// The recorder's time stamp is an unsigned 64-bit value (the byte-swapped
// time structure: its top byte is the low byte of the seconds), kept in the
// table's 64-bit column with the same bits.
constexpr std::uint64_t kvnstampmax = 0xFFFFFFFFFFFFFFFFull;

// Keeps the bits and changes only the sign reading: values from 2^63 up are stored as negative
// numbers, so kvnstampmax goes in as -1. Comparing or sorting such a column in SQL therefore
// follows signed order; convert back to unsigned first.
qint64 vnint(std::uint64_t v)
{
    return qint64(v);
}

// Binds values[0] to parameter 1, values[1] to parameter 2 and so on, so the list must follow the
// statement's parameter numbers. Exceptions pass through to applystoredvideonotice, which logs
// them.
void vnrun(vo::db::Database& db, const QString& sql, const QVariantList& values)
{
    vo::db::Query q(&db);
    q.setSQL(sql);
    for (int i = 0; i < values.size(); ++i)
        q.setParam(i + 1, values[i]);
    q.execSQL();
}

// Adds channel rows to a request that the table already holds. What the request's rows share is
// copied from one existing row, while download reference, channel, status and result come from the
// notice. The notice is ignored when the request has no row to copy from or when no channel
// element is found.
anoticeresult vnaddchannels(vo::db::Database& db, const QString& table, std::uint64_t device, std::uint64_t request,
                            const QString& notifydata)
{
    vo::db::Query first(&db);
    first.setSQL(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE deviceid=?1 AND requestref=?2 LIMIT 1"));
    first.setParam(1, vnint(device));
    first.setParam(2, vnint(request));
    first.open();
    if (first.isEmpty())
        return anoticeresult::ignored;
    // Both lambdas read the current row of the query, so it has to stay open until the last row is
    // built. A column the table lacks gives an empty variant here instead of a fault.
    const auto value = [&first](const char* name) {
        const vo::db::Field* f = first.findField(QLatin1String(name));
        return f ? f->value() : QVariant();
    };
    const auto text = [&first](const char* name) {
        const vo::db::Field* f = first.findField(QLatin1String(name));
        return QVariant(noticetext(f && !f->isNull() ? f->asString() : QString()));
    };
    QStringList elements;
    expandxml(notifydata, elements);
    QList<QVariantList> rows;
    for (const QString& e : elements) {
        const auto downloadref = noticenumber(getxmltag(e, QStringLiteral("RI-1")));
        const auto channel = noticenumber(getxmltag(e, QStringLiteral("RI-2")), 255);
        const auto status = noticenumber(getxmltag(e, QStringLiteral("RI-3")), 255);
        const auto result = noticenumber(getxmltag(e, QStringLiteral("RI-5")), 255);
        // One unreadable element rejects the whole notice. Nothing has been written yet, because
        // the insert runs only after every element has been parsed.
        if (!downloadref || !channel || !status || !result)
            return anoticeresult::ignored;
        // The order must match the column list of the INSERT below, as values are bound by
        // position alone. A new channel starts with a blank file name, no error, not viewed by the
        // owner and a time stamp of 0.
        rows.push_back({value("deviceid"), value("requestref"), vnint(*downloadref), value("sdate"), value("edate"),
                        vnint(*channel), QStringLiteral(" "), vnint(*status), vnint(*result), 0, value("assetid"),
                        false, value("deletedate"), text("comment"), value("activatedate"), value("ownertype"),
                        value("ownerref"), 0, text("assetname"), value("orgid"), text("orgname"), text("serialno"),
                        value("reqday"), value("reqseconds"), text("appdata")});
    }
    first.close();
    if (rows.isEmpty())
        return anoticeresult::ignored;
    QString sql = QStringLiteral("INSERT INTO ") + table +
                  QStringLiteral(" (deviceid,requestref,downloadref,sdate,edate,channel,filename,status,resultstatus,"
                                 "lasterrorcode,assetid,ownerviewed,deletedate,comment,activatedate,ownertype,ownerref,"
                                 "lasttimestamp,assetname,orgid,orgname,serialno,reqday,reqseconds,appdata) VALUES ");
    // One group of 25 placeholders, one for each column named above. Adding a column means
    // changing the list, this count and the row built in the loop together.
    const QString one = QLatin1Char('(') + QStringList(25, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    // All channels go in with one statement. Two rows give 50 placeholders, and the channel of the
    // second row, sixth in its group, is parameter 31.
    sql += QStringList(rows.size(), one).join(QLatin1Char(','));
    QVariantList values;
    for (const QVariantList& r : rows)
        values += r;
    vnrun(db, sql, values);
    return anoticeresult::applied;
}

} // namespace

// The cmd tag picks the branch, and each branch checks just the numbers it needs before running
// its statement. The result applied means that the statement ran without an exception, not that a
// row matched it.
anoticeresult applystoredvideonotice(vo::db::Database& db, const QString& table, const QString& text)
{
    // Names the work for the fault log. Branches set it just before their database work, so a
    // logged fault tells which command failed.
    const char* step = "storedvideochange";
    // The table's name goes into the statements.
    if (!vo::db::isPlainIdentifier(table))
        return anoticeresult::ignored;
    try {
        const auto cmd = noticenumber(getxmltag(text, QStringLiteral("cmd")), 255);
        if (!cmd)
            return anoticeresult::ignored;
        // Parsed here but checked inside the branches, because a status update is addressed by
        // downloadref and carries on without a reqref.
        const auto device = noticenumber(getxmltag(text, QStringLiteral("deviceid")));
        const auto request = noticenumber(getxmltag(text, QStringLiteral("reqref")));
        const bool full = txt2bool(getxmltag(text, QStringLiteral("fullreset")));
        switch (*cmd) {
        case vucmdcommentchange:
        case vucmdlockedchange: {
            if (!device || !request)
                return anoticeresult::ignored;
            const bool comment = *cmd == vucmdcommentchange;
            QVariant v;
            if (comment) {
                v = noticetext(getxmltag(text, QStringLiteral("comment")));
            } else {
                const auto deldate = noticenumber(getxmltag(text, QStringLiteral("deldate")));
                if (!deldate)
                    return anoticeresult::ignored;
                v = vnint(*deldate);
            }
            step = comment ? "storedvideochange vucmdcommentchange" : "storedvideochange vucmdlockedchange";
            // Matches on the request, so the new comment or delete date reaches all its channel
            // rows at once.
            vnrun(db,
                  QStringLiteral("UPDATE ") + table + (comment ? QStringLiteral(" SET comment=?1") : QStringLiteral(" SET deletedate=?1")) +
                      QStringLiteral(" WHERE requestref=?2 AND deviceid=?3"),
                  {v, vnint(*request), vnint(*device)});
            return anoticeresult::applied;
        }
        case vucmdvideoreset:
        case vucmddeletevideo: {
            if (!device || !request)
                return anoticeresult::ignored;
            step = *cmd == vucmdvideoreset ? "storedvideochange vucmdvideoreset" : "storedvideochange vucmddeletevideo";
            // The reqref tag has two meanings. With fullreset set, 70 selects every row of request
            // 70; without it, 70 is taken as a download reference and selects that one download of
            // the device.
            const QString where = full ? QStringLiteral(" WHERE deviceid=?1 AND requestref=?2")
                                       : QStringLiteral(" WHERE deviceid=?1 AND downloadref=?2");
            // A reset keeps the row with its comment and delete date and clears only the download
            // state, using the same single blank as noticetext. Both statements share the where
            // text, so one pair of values fits either.
            vnrun(db,
                  (*cmd == vucmdvideoreset ? QStringLiteral("UPDATE ") + table +
                                                 QStringLiteral(" SET filename=' ',status=0,resultstatus=0,"
                                                                "lasterrorcode=0,lasttimestamp=0,appdata=' '")
                                           : QStringLiteral("DELETE FROM ") + table) +
                      where,
                  {vnint(*device), vnint(*request)});
            return anoticeresult::applied;
        }
        case vucmdaddchannels:
            if (!device || !request)
                return anoticeresult::ignored;
            step = "storedvideochange vucmdaddchannels";
            return vnaddchannels(db, table, *device, *request, getxmltag(text, QStringLiteral("notifydata")));
        case vucmdstatusupdate: {
            const auto downloadref = noticenumber(getxmltag(text, QStringLiteral("downloadref")));
            // The new state sits in tags nested inside notifydata, whereas deviceid and
            // downloadref are read from the outer text.
            const QString data = getxmltag(text, QStringLiteral("notifydata"));
            const auto status = noticenumber(getxmltag(data, QStringLiteral("status")), 255);
            const auto result = noticenumber(getxmltag(data, QStringLiteral("resultstatus")), 255);
            const auto error = noticenumber(getxmltag(data, QStringLiteral("lasterrorcode")), 255);
            const auto stamp = noticenumber(getxmltag(data, QStringLiteral("lasttimestamp")), kvnstampmax);
            if (!device || !downloadref || !status || !result || !error || !stamp)
                return anoticeresult::ignored;
            step = "storedvideochange vucmdstatusupdate";
            vnrun(db,
                  QStringLiteral("UPDATE ") + table +
                      QStringLiteral(" SET filename=?1,status=?2,resultstatus=?3,lasterrorcode=?4,lasttimestamp=?5,"
                                     "appdata=?6 WHERE deviceid=?7 AND downloadref=?8"),
                  {noticetext(getxmltag(data, QStringLiteral("filename"))), vnint(*status), vnint(*result),
                   vnint(*error), vnint(*stamp), noticetext(getxmltag(data, QStringLiteral("appdata"))), vnint(*device),
                   vnint(*downloadref)});
            return anoticeresult::applied;
        }
        default: // unknown, seen: nothing changes
            return anoticeresult::ignored;
        }
    } catch (const std::exception& e) {
        // A fault ends here: it is logged and reported as failed, which keeps it apart from a
        // notice that was merely ignored.
        logfaults(QStringLiteral("Tvideolistframe.") + QLatin1String(step) + QStringLiteral(" : ") +
                      QString::fromUtf8(e.what()),
                  &e);
        return anoticeresult::failed;
    }
}

} // namespace vo::videolist
