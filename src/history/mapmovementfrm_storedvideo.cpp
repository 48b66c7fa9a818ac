// Stored-video changes applied to a movement package's copy of the stored
// videos. Numbers arrive as text from server notices: one that is not a number
// refuses the whole change (logged) and nothing is touched.

#include "history/mapmovementfrm_storedvideo.h"

#include "data/faultlog.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "video/recorded/storedvideonotice.h"

#include <QStringList>
#include <QVariantList>

#include <optional>

namespace movementstoredvideo {

namespace {

using vo::videolist::noticenumber;
using vo::videolist::noticetext;

// The recorder's time stamp is unsigned 64-bit (its top byte is the low byte
// of the seconds); the table's 64-bit column keeps the same bits.
constexpr std::uint64_t kmsvstampmax = 0xFFFFFFFFFFFFFFFFull;

// A number element of the change; a present element that is not a number is
// refused (logged), a missing one is simply absent.
struct msvnumber
{
    // Together the two fields tell three cases apart: a number (value set), an absent element (no
    // value, not refused) and a bad one (no value, refused). Code that needs the number can test
    // value alone; code that tolerates absence must test refused as well.
    std::optional<std::uint64_t> value;
    bool refused = false;
};

msvnumber msvread(const QString& text, const char* name, std::uint64_t max = 0xFFFFFFFFu)
{
    const QString raw = getxmltag(text, QLatin1String(name));
    // An element holding just blanks counts as absent, so it is neither logged nor marked as
    // refused.
    if (raw.trimmed().isEmpty())
        return {};
    const auto v = noticenumber(raw, max);
    if (!v) {
        logfaults(QStringLiteral("Tmapmovementframe.storedvideochange : ") + QLatin1String(name)
                  + QStringLiteral(" is not a number, change refused"));
        return {std::nullopt, true};
    }
    return {v, false};
}

// Binds the values by position: the first goes to ?1, the second to ?2 and so on, so a list must
// follow the placeholder numbers and not the order of words in the statement. Callers here do not
// look at the returned count, so a change that matches no row still counts as applied.
int msvrun(vo::db::Database& db, const QString& sql, const QVariantList& values)
{
    vo::db::Query q(&db);
    q.setSQL(sql);
    for (int i = 0; i < values.size(); ++i)
        q.setParam(i + 1, values[i]);
    return q.execSQL();
}

// The prefix is joined in as it is, which relies on storedvideoupdate having checked it first.
// "T1" and "videofiles" give "T1_videofiles".
QString msvtable(const QString& prefix, const char* name)
{
    return prefix + QLatin1Char('_') + QLatin1String(name);
}

// Adds one file row for each channel element of the notice, copying what the notice does not carry
// (asset, dates, owner, names) from a row the request already has.
aupdateresult msvaddchannels(vo::db::Database& db, const QString& files, std::uint64_t device, std::uint64_t request,
                             const QString& notifydata)
{
    QStringList elements;
    expandxml(notifydata, elements);
    struct anew
    {
        std::uint64_t downloadref, channel, status, result;
    };
    std::vector<anew> items;
    // The elements are all read before the database is touched. One element with a missing or bad
    // number therefore drops the whole notice instead of adding part of its channels.
    for (const QString& e : elements) {
        const msvnumber d = msvread(e, "RI-1"), c = msvread(e, "RI-2", 255), s = msvread(e, "RI-3", 255),
                        r = msvread(e, "RI-5", 255);
        if (!d.value || !c.value || !s.value || !r.value)
            return aupdateresult::ignored;
        items.push_back({*d.value, *c.value, *s.value, *r.value});
    }
    // An INSERT without a single value group would not be valid SQL.
    if (items.empty())
        return aupdateresult::ignored;
    // Any existing file row of the request serves as the pattern. Without one there is nothing to
    // copy the asset, dates and owner from, so the notice is ignored.
    vo::db::Query first(&db);
    first.setSQL(QStringLiteral("SELECT * FROM ") + files + QStringLiteral(" WHERE deviceid=?1 AND requestref=?2 LIMIT 1"));
    first.setParam(1, qint64(device));
    first.setParam(2, qint64(request));
    first.open();
    if (first.isEmpty())
        return aupdateresult::ignored;
    // A column the table lacks yields a null value instead of an error. Both helpers read the
    // current row of first, so they must be called before it is closed.
    const auto value = [&first](const char* name) {
        const vo::db::Field* f = first.findField(QLatin1String(name));
        return f ? f->value() : QVariant();
    };
    const auto text = [&first](const char* name) {
        const vo::db::Field* f = first.findField(QLatin1String(name));
        return QVariant(noticetext(f && !f->isNull() ? RTrim(f->asString()) : QString()));
    };
    // Each channel contributes 20 values in exactly the order of the column list below. File name,
    // error code and time stamp start out blank or zero, as vucmdvideoreset leaves them.
    QVariantList values;
    for (const anew& n : items)
        values += QVariantList{value("assetid"),      value("deviceid"),  value("requestref"), qint64(n.downloadref),
                               value("sdate"),        value("edate"),     qint64(n.channel),   QStringLiteral(" "),
                               qint64(n.status),      qint64(n.result),   0,                   value("deletedate"),
                               value("ownertype"),    value("ownerref"),  0,                   text("assetname"),
                               value("orgid"),        text("orgname"),    text("serialno"),    text("appdata")};
    first.close();
    // SQLite numbers plain question marks from left to right across the groups, which matches the
    // running index in msvrun. With three channels 60 values are bound, and the second channel's
    // assetid is number 21. A column added to the list needs this 20 changed too.
    const QString one = QLatin1Char('(') + QStringList(20, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    msvrun(db,
           QStringLiteral("INSERT INTO ") + files
               + QStringLiteral(" (assetid,deviceid,requestref,downloadref,sdate,edate,channel,filename,status,resultstatus,"
                                "lasterrorcode,deletedate,ownertype,ownerref,lasttimestamp,assetname,orgid,orgname,serialno,"
                                "appdata) VALUES ")
               + QStringList(int(items.size()), one).join(QLatin1Char(',')),
           values);
    return aupdateresult::applied;
}

// The meaning of ref depends on full: with it ref is a request number and the request goes with
// its files, without it ref is a download number and a single file is meant.
aupdateresult msvdelete(vo::db::Database& db, const QString& files, const QString& requests, std::uint64_t device,
                        std::uint64_t ref, bool full)
{
    if (full) {
        msvrun(db, QStringLiteral("DELETE FROM ") + requests + QStringLiteral(" WHERE deviceid=?1 AND requestref=?2"),
               {qint64(device), qint64(ref)});
        msvrun(db, QStringLiteral("DELETE FROM ") + files + QStringLiteral(" WHERE deviceid=?1 AND requestref=?2"),
               {qint64(device), qint64(ref)});
        return aupdateresult::applied;
    }
    // The file row is the link from the download number to its request, so the request number has
    // to be read before that row is deleted.
    vo::db::Query look(&db);
    look.setSQL(QStringLiteral("SELECT requestref FROM ") + files + QStringLiteral(" WHERE deviceid=?1 AND downloadref=?2"));
    look.setParam(1, qint64(device));
    look.setParam(2, qint64(ref));
    look.open();
    if (look.isEmpty())
        return aupdateresult::ignored;
    const qint64 request = look.field(0)->asLargeInt();
    look.close();
    msvrun(db, QStringLiteral("DELETE FROM ") + files + QStringLiteral(" WHERE deviceid=?1 AND downloadref=?2"),
           {qint64(device), qint64(ref)});
    // The request entry goes once its last file is gone. If request 12 has downloads 5 and 6,
    // deleting 5 leaves a count of 1 and keeps the entry; deleting 6 then gives 0 and removes it.
    look.setSQL(QStringLiteral("SELECT count(*) AS rcnt FROM ") + files + QStringLiteral(" WHERE deviceid=?1 AND requestref=?2"));
    // The second parameter was the download number and is the request number from here on.
    look.clearParams();
    look.setParam(1, qint64(device));
    look.setParam(2, request);
    look.open();
    const qint64 left = look.isEmpty() ? 0 : look.field(0)->asLargeInt();
    look.close();
    if (left == 0)
        msvrun(db, QStringLiteral("DELETE FROM ") + requests + QStringLiteral(" WHERE deviceid=?1 AND requestref=?2"),
               {qint64(device), request});
    return aupdateresult::applied;
}

} // namespace

aupdateresult storedvideoupdate(vo::db::Database& db, const QString& prefix, const QString& text, std::uint32_t userid)
{
    // The prefix goes into the statements.
    if (!vo::db::isPlainIdentifier(prefix))
        return aupdateresult::ignored;
    const QString files = msvtable(prefix, "videofiles");
    const QString requests = msvtable(prefix, "videoreflist");
    const char* step = nullptr;
    try {
        const msvnumber cmd = msvread(text, "cmd", 255);
        if (!cmd.value)
            return aupdateresult::ignored;
        const msvnumber device = msvread(text, "deviceid");
        const msvnumber request = msvread(text, "reqref");
        // A bad number ends the change for every command, but an absent one does not:
        // vucmdstatusupdate works without reqref. The cases that need both numbers test both
        // themselves.
        if (device.refused || request.refused)
            return aupdateresult::ignored;
        // For a reset or a delete this flag decides whether reqref is compared with requestref or
        // with downloadref.
        const bool full = txt2bool(getxmltag(text, QStringLiteral("fullreset")));
        const bool both = device.value && request.value;
        switch (*cmd.value) {
        case vucmdcommentchange:
        case vucmdlockedchange: {
            if (!both)
                return aupdateresult::ignored;
            const bool comment = *cmd.value == vucmdcommentchange;
            // Set before the inner try so that its handler can name the statement that failed. The
            // other commands report through the outer handler.
            step = comment ? "storedvideochange vucmdcommentchange SQL" : "storedvideochange vucmdlockedchange SQL";
            try {
                // The comment belongs to the request entry. The lock is kept as deletedate on the
                // files, so this one update reaches each file row of the request.
                if (comment)
                    msvrun(db, QStringLiteral("UPDATE ") + requests + QStringLiteral(" SET comment=?1 WHERE requestref=?2 AND deviceid=?3"),
                           {noticetext(getxmltag(text, QStringLiteral("comment"))), qint64(*request.value), qint64(*device.value)});
                else
                    msvrun(db, QStringLiteral("UPDATE ") + files + QStringLiteral(" SET deletedate=?1 WHERE requestref=?2 AND deviceid=?3"),
                           {noticetext(getxmltag(text, QStringLiteral("deldate"))), qint64(*request.value), qint64(*device.value)});
            } catch (const std::exception& e) {
                logfaults(QStringLiteral("Tmapmovementframe.") + QLatin1String(step) + QStringLiteral(" : ")
                              + QString::fromUtf8(e.what()),
                          &e);
                return aupdateresult::failed;
            }
            return aupdateresult::applied;
        }
        case vucmdvideoreset:
            if (!both)
                return aupdateresult::ignored;
            // The rows stay and lose just their download results. With full set, each file of the
            // request is reset; otherwise the number in reqref picks the row by its downloadref.
            msvrun(db,
                   QStringLiteral("UPDATE ") + files
                       + QStringLiteral(" SET filename=' ',status=0,resultstatus=0,lasterrorcode=0,lasttimestamp=0,appdata=' '")
                       + (full ? QStringLiteral(" WHERE deviceid=?1 AND requestref=?2")
                               : QStringLiteral(" WHERE deviceid=?1 AND downloadref=?2")),
                   {qint64(*device.value), qint64(*request.value)});
            return aupdateresult::applied;
        case vucmdaddchannels: {
            const msvnumber ownertype = msvread(text, "ownertype", 255);
            const msvnumber ownerref = msvread(text, "ownerref");
            // New channels are accepted for owner type 1 with the logged-on user as owner. A
            // refused owner number has no value, so it fails this test as well.
            if (!both || !ownertype.value || !ownerref.value || *ownertype.value != 1 || *ownerref.value != userid)
                return aupdateresult::ignored;
            return msvaddchannels(db, files, *device.value, *request.value, getxmltag(text, QStringLiteral("notifydata")));
        }
        case vucmddeletevideo:
            if (!both)
                return aupdateresult::ignored;
            return msvdelete(db, files, requests, *device.value, *request.value, full);
        case vucmdstatusupdate: {
            // The new state is nested inside notifydata, while the device and download numbers
            // that select the row sit at the outer level.
            const QString data = getxmltag(text, QStringLiteral("notifydata"));
            const msvnumber downloadref = msvread(text, "downloadref");
            const msvnumber status = msvread(data, "status", 255), result = msvread(data, "resultstatus", 255),
                            error = msvread(data, "lasterrorcode"), stamp = msvread(data, "lasttimestamp", kmsvstampmax);
            // One missing or bad number stops the update, so a row never gets a mixture of new and
            // old state.
            if (!device.value || !downloadref.value || !status.value || !result.value || !error.value || !stamp.value)
                return aupdateresult::ignored;
            // The unsigned stamp is cast to the signed column type bit for bit: 0xFFFFFFFFFFFFFFFF
            // is stored as -1, and a reader has to cast it back before comparing stamps.
            msvrun(db,
                   QStringLiteral("UPDATE ") + files
                       + QStringLiteral(" SET filename=?1,status=?2,resultstatus=?3,lasterrorcode=?4,lasttimestamp=?5,"
                                        "appdata=?6 WHERE deviceid=?7 AND downloadref=?8"),
                   {noticetext(getxmltag(data, QStringLiteral("filename"))), qint64(*status.value), qint64(*result.value),
                    qint64(*error.value), qint64(*stamp.value), noticetext(getxmltag(data, QStringLiteral("appdata"))),
                    qint64(*device.value), qint64(*downloadref.value)});
            return aupdateresult::applied;
        }
        default: return aupdateresult::ignored;
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapmovementframe.storedvideochange : ") + QString::fromUtf8(e.what()), &e);
        return aupdateresult::failed;
    }
}

} // namespace movementstoredvideo
