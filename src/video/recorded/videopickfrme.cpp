/*
 * Shows one asset's stored-video requests one at a time and carries out the clicks made on them. A
 * pick record holds the table prefix, asset, time span and optional request; opening it fills dbq,
 * whose record number is the picker's position, and the label, buttons and row are worked out
 * again after a move. Painting reads the request from dbq and its channels through a second query.
 * Clicks run through a set of replaceable functions. Refresh notices reopen the query and return
 * to the same request, and a release asked for during a command waits for its end.
 */
#include "video/recorded/videopickfrme.h"

#include "data/commfunctions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/notifycontrol.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "tracking/assetvideobuttons.h"
#include "video/recorded/storedvideodisplayfrme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Null while there is no data system; the commands built on it then return false instead of
// acting.
anotificationcontrol* vpnotifycontrol()
{
    return datasystem ? datasystem->NotifyControl.get() : nullptr;
}

// Joins the request's fields with those of one channel. The four references are parameters because
// callers zero some of them: playing a whole request passes a request and a sync reference, a
// single channel passes 0 for both.
avideofileref vpfileref(const zqstoredvideoobject& r, const zqstoredvideochannelobject& ch, std::uint32_t deviceid,
                        std::uint32_t downloadref, std::uint32_t requestref, std::uint32_t syncref)
{
    avideofileref f;
    f.playfile = ch.filename;
    f.serveraddress = ch.serverhostinfo;
    f.serverport = ch.serverport;
    f.channel = ch.channel;
    f.starttime = r.starttime;
    f.endtime = r.endtime;
    f.unitid = r.deviceno;
    f.assetid = r.assetid;
    f.assetname = r.assetname;
    f.orgid = r.orgid;
    f.orgname = r.orgname;
    f.deviceid = deviceid;
    f.downloadref = downloadref;
    f.requestref = requestref;
    f.syncref = syncref;
    return f;
}

// Cuts white space at the end only, so "  ab " becomes "  ab"; the channel texts read further down
// are trimmed at both ends instead.
QString vprtrim(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

} // namespace

// The functions look up the main form, the data system and the notifier when they are called, so
// the set can be built before those exist. With one of them absent, an action does nothing and a
// question or request gives false.
astoredvideocommands defaultstoredvideocommands()
{
    astoredvideocommands c;
    c.play = [](const avideofileref& f) {
        if (mainform)
            mainform->PlayRemoteVideoFile(f.playfile, f.serveraddress, f.serverport, f.channel, f.starttime, f.endtime,
                                          f.unitid, f.assetid, f.assetname, f.orgid, f.orgname, f.deviceid,
                                          f.downloadref, f.requestref, f.syncref);
    };
    c.download = [](const avideofileref& f) {
        if (mainform)
            mainform->DownloadRemoteVideoFile(f.playfile, f.serveraddress, f.serverport, f.channel, f.starttime,
                                              f.endtime, f.unitid, f.assetid, f.assetname, f.orgid, f.orgname,
                                              f.deviceid, f.downloadref, 0);
    };
    c.convert = [](const avideofileref& f) {
        if (mainform)
            mainform->ConvertRemoteVideoFile(f.playfile, f.serveraddress, f.serverport, f.channel, f.starttime,
                                             f.endtime, f.unitid, f.assetid, f.assetname, f.orgid, f.orgname,
                                             f.deviceid, f.downloadref, 0);
    };
    c.addchannels = [](std::uint32_t d, std::uint32_t r, std::uint8_t m) {
        if (mainform)
            mainform->executevideoaddchanneldownload(d, r, m);
    };
    c.rerequest = [](std::uint32_t d, std::uint32_t r, bool full) {
        anotificationcontrol* n = vpnotifycontrol();
        return n && n->rerequestvideo(d, r, full);
    };
    c.resume = [](std::uint32_t d, std::uint32_t r, bool full) {
        anotificationcontrol* n = vpnotifycontrol();
        return n && n->resumevideo(d, r, full);
    };
    // The meaning of r follows full: the callers pass a request reference with true, for the whole
    // request, and a channel's download reference with false.
    c.remove = [](std::uint32_t d, std::uint32_t r, bool full) {
        anotificationcontrol* n = vpnotifycontrol();
        return n && n->removeavideo(d, r, full);
    };
    c.togglelocked = [](const QString& t, std::uint32_t d, std::uint32_t r) {
        anotificationcontrol* n = vpnotifycontrol();
        return n && n->togglevideolocked(t, d, r);
    };
    c.commentchange = [](std::uint32_t d, std::uint32_t r, const QString& comment) {
        anotificationcontrol* n = vpnotifycontrol();
        return n && n->videorequestcommentchange(d, r, comment);
    };
    c.askyesno = [](const QString& text) { return datasystem && datasystem->askyesnoMessage(text); };
    c.editcomment = [](QWidget* row, QString& comment) {
        // Placed at the row, owned by a window that outlives the row's pop-up.
        return modifyvideocomment(storedvideodialogowner(row), comment,
                                  row ? row->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0));
    };
    // The rights are read at the moment of the click, not when the set is built.
    c.mayadmin = [] {
        const aoptionsobj& o = options();
        return maystoredvideoadmin(o.userlevel, o.functionlevel, (o.userfunctions & (1u << ufadmin)) != 0);
    };
    c.post = [](const void* sender, int msgid, const QString& data) {
        if (SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(sender, snrtall, asystemnotifymsgid(msgid), data);
    };
    c.packednow = [] { return date2int(Now()); };
    return c;
}

// Without a command object the clicked control picks an action on the whole request. With one, its
// word picks the action and the low byte of its number picks a channel, except for ADDCHANNEL.
void executestoredvideocommand(const astoredvideocommands& c, astoredvideorowframe* row, QObject* control,
                               const ageneralinfoobj* command, const QString& lockedtable, const void* sender)
{
    if (!row)
        return;
    // A copy, so that whatever is sent after a dialog closes carries the values the row had at the
    // click.
    const zqstoredvideoobject rec = row->fvideorecord();
    // Capped at the size of the record's channel array, since both the loop and the range check
    // below index by this count.
    const int count = std::min<int>(rec.channelcount, 6);
    if (!command) {
        if (!control)
            return;
        if (control == row->playbtn()) {
            if (count == 0)
                return;
            // Taken once before the loop so that the channels started together share one sync
            // value. With three channels of which the second is not ready, two plays are started
            // with the same value.
            const std::uint32_t sync = c.packednow();
            for (int i = 0; i < count; ++i) {
                const zqstoredvideochannelobject& ch = rec.channels[std::size_t(i)];
                if (storedvideochannelready(ch))
                    c.play(vpfileref(rec, ch, rec.ownerviewed ? 0 : rec.deviceid, rec.ownerviewed ? 0 : ch.downloadref,
                                     rec.requestref, sync));
            }
        } else if (control == row->lockedbtn()) {
            if (rec.deviceid != 0 && rec.requestref != 0 && c.mayadmin())
                c.togglelocked(lockedtable, rec.deviceid, rec.requestref);
        } else if (control == row->DeleteVideoMenu()) {
            // The right is tested before the question, so an operator without it is not asked at
            // all.
            if (c.mayadmin() && c.askyesno(QStringLiteral("Delete Full Download Request")) && rec.deviceid != 0 &&
                rec.requestref != 0)
                c.remove(rec.deviceid, rec.requestref, true);
        } else if (control == row->ModifyCommentMenu()) {
            QString comment = rec.comment;
            // The order of the conditions matters: the dialog edits the copy of the comment in
            // place, the change is sent only after it is accepted, and the notice below goes out
            // only when the sending succeeded.
            if (c.editcomment(row, comment) && rec.deviceid != 0 && rec.requestref != 0 &&
                c.commentchange(rec.deviceid, rec.requestref, comment)) {
                QString data = addxmltag(QString(), QStringLiteral("cmd"), QString::number(vucmdcommentchange));
                data = addxmltag(data, QStringLiteral("reqref"), QString::number(rec.requestref));
                data = addxmltag(data, QStringLiteral("deviceid"), QString::number(rec.deviceid));
                data = addxmltag(data, QStringLiteral("comment"), comment);
                c.post(sender, snmidstoredvideoupdate, data);
            }
        }
        return;
    }
    const QString word = command->stringinfo;
    if (word == QLatin1String("ADDCHANNEL")) {
        // This number is handed on as it stands and is not an index into the record's channels,
        // which is why the word is handled before the range check.
        c.addchannels(rec.deviceid, rec.requestref, std::uint8_t(command->numberinfo & 0xFF));
        return;
    }
    // A position in the record counted from 0, not a channel number. Masking keeps it within 0 to
    // 255, so it cannot be negative; with four channels, 3 is the last one accepted.
    const int n = int(command->numberinfo & 0xFF);
    if (n >= count)
        return;
    const zqstoredvideochannelobject& ch = rec.channels[std::size_t(n)];
    const QString ids = QString::number(rec.deviceid) + QLatin1Char(',') + QString::number(ch.downloadref);
    if (word == QLatin1String("PLAY")) {
        // Here the channel's own viewed flag decides whether the device and download references
        // are zeroed; playing the whole request goes by the request's flag.
        c.play(vpfileref(rec, ch, ch.ownerviewed ? 0 : rec.deviceid, ch.ownerviewed ? 0 : ch.downloadref, 0, 0));
    } else if (word == QLatin1String("LOCALDOWNLOAD") || word == QLatin1String("REMOTECONVERT")) {
        if (!storedvideochannelready(ch))
            return;
        const avideofileref f = vpfileref(rec, ch, rec.deviceid, ch.downloadref, 0, 0);
        if (word == QLatin1String("LOCALDOWNLOAD"))
            c.download(f);
        else
            c.convert(f);
    } else if (word == QLatin1String("RESET") || word == QLatin1String("RESUME") || word == QLatin1String("DELETE")) {
        // The panel hides these without the right; the server decides regardless.
        if (!c.mayadmin())
            return;
        // The last case can only be DELETE, because the enclosing condition admits just these
        // three words.
        const QString verb = word == QLatin1String("RESET")    ? QStringLiteral("Reset")
                             : word == QLatin1String("RESUME") ? QStringLiteral("Resume")
                                                               : QStringLiteral("Delete");
        // The operator sees the channel number, while the command sent below identifies the
        // channel by its download reference.
        if (!c.askyesno(verb + QStringLiteral(" Channel ") + QString::number(ch.channel)))
            return;
        vo::debuglog::value(word, ids);
        if (rec.deviceid == 0 || ch.downloadref == 0)
            return;
        if (word == QLatin1String("RESET"))
            c.rerequest(rec.deviceid, ch.downloadref, false);
        else if (word == QLatin1String("RESUME"))
            c.resume(rec.deviceid, ch.downloadref, false);
        else
            c.remove(rec.deviceid, ch.downloadref, false);
    }
}

// ---------------------------------------------------------------- picker

Tvideopickframe::Tvideopickframe(QWidget* owner, vo::db::Database* db)
    : QWidget(owner), commands(defaultstoredvideocommands()),
      fdb(db ? db : (datasystem ? datasystem->systemdb : nullptr))
{
    auto* backpanel = new QWidget(this);
    auto* videopanel = new QWidget(backpanel);
    videopanel->setStyleSheet(QStringLiteral("background: #a0a0a4;"));
    videoinfopanel = new Tstoredvideodisplayframe(videopanel);
    // Clicks come back here with the row, so that the picker can count the running command before
    // it acts.
    videoinfopanel->fclickprocedure = [this](astoredvideorowframe* p, QObject* control, const ageneralinfoobj* cmd) {
        notifyitemclick(p, control, cmd);
    };
    // The row's own work also counts as busy, so a waiting release has to be tried again when the
    // row falls idle.
    videoinfopanel->fonidle = [this] { checkrelease(); };
    auto* vl = new QVBoxLayout(videopanel);
    vl->setContentsMargins(2, 2, 2, 2);
    vl->addWidget(videoinfopanel);
    sbpanel = new QWidget(backpanel);
    sbpanel->setFixedHeight(20);
    recordsdisplay = new QLabel(sbpanel);
    recordsdisplay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    priorbtn = makeflatbutton(sbpanel, "priorbtn", QStringLiteral("\u25C2"), QStringLiteral("Previous Day"));
    nextbtn = makeflatbutton(sbpanel, "nextbtn", QStringLiteral("\u25B8"), QStringLiteral("Next Day"));
    auto* bar = new QHBoxLayout(sbpanel);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->addWidget(recordsdisplay, 1);
    bar->addWidget(priorbtn);
    bar->addWidget(nextbtn);
    auto* bl = new QVBoxLayout(backpanel);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    bl->addWidget(videopanel, 1);
    bl->addWidget(sbpanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(backpanel);
    connect(priorbtn, &QToolButton::clicked, this, [this] { priorbtnClick(); });
    connect(nextbtn, &QToolButton::clicked, this, [this] { nextbtnClick(); });
    // With the bar fixed at 20, the smallest size is 338 by 82.
    resize(338, sbpanel->height() + 62);
    setMinimumSize(338, sbpanel->height() + 62);
    priorbtn->setEnabled(false);
    nextbtn->setEnabled(false);
    // Without a database the queries stay null; opening then just blanks the bar, and painting
    // returns at once.
    if (fdb) {
        dbq = std::make_unique<vo::db::Query>(fdb);
        lookupq = std::make_unique<vo::db::Query>(fdb);
    }
    // The stored-video list sends this message with its table prefix as data after rebuilding its
    // tree. The registration captures this object, so the destructor has to withdraw it.
    if (SystemNotifyEngine)
        SystemNotifyEngine->registernotifyowner(
            this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(int(id), data); },
            notifymsgids({snmidstoredvideorefresh}), snrtstorevideopanel);
}

Tvideopickframe::~Tvideopickframe()
{
    // Set first, so that handlers still reached during destruction return early.
    fstopping = true;
    if (SystemNotifyEngine)
        SystemNotifyEngine->deregisternotifyowner(this);
}

void Tvideopickframe::fault(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tvideopickframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

// A pick with the same prefix (in either case), asset, span and request is dropped, which keeps
// the record the operator has scrolled to. Any difference reopens the query.
void Tvideopickframe::setrequestrecord(const avideopickinforecord& r)
{
    const avideopickinforecord& h = fholdpickrecord;
    if (r.tableref.compare(h.tableref, Qt::CaseInsensitive) == 0 && r.assetid == h.assetid &&
        r.starttime == h.starttime && r.endtime == h.endtime && r.requestref == h.requestref)
        return;
    fholdpickrecord = r;
    openvideorequests();
}

// Has to name the table that openvideorequests selects from, as the channels are looked up here by
// the device and request found there. A prefix "abc" gives "abc_videofiles" for the position
// source and "abc_storedvideos" otherwise.
QString Tvideopickframe::channeltable() const
{
    return fholdpickrecord.tableref +
           (fvideosource == vpsposition ? QStringLiteral("_videofiles") : QStringLiteral("_storedvideos"));
}

// Counted from 1; 0 stands for no query, a closed query or an empty result, and callers test for
// it instead of checking dbq themselves.
int Tvideopickframe::currentrow() const
{
    return dbq && dbq->active() && !dbq->isEmpty() ? dbq->recNo() : 0;
}

int Tvideopickframe::rowcount() const
{
    return dbq && dbq->active() ? dbq->recordCount() : 0;
}

// The label and buttons are cleared before anything can fail, so a refused prefix or a failed
// query leaves no way to scroll.
void Tvideopickframe::openvideorequests()
{
    if (fstopping)
        return;
    recordsdisplay->setText(QStringLiteral(" "));
    priorbtn->setEnabled(false);
    nextbtn->setEnabled(false);
    if (!dbq)
        return;
    try {
        dbq->close();
        const avideopickinforecord& h = fholdpickrecord;
        // The prefix comes from the opener and names tables: a plain name only.
        if (!vo::db::isPlainIdentifier(h.tableref)) {
            logfaults(QStringLiteral("Tvideopickframe.openvideorequests : refused table prefix [") + h.tableref +
                      QLatin1Char(']'));
            // The query is already closed here, so an empty record replaces the request shown
            // before.
            videoinfopanel->setvideorecord(zqstoredvideoobject());
            return;
        }
        QString sql;
        if (fvideosource == vpsposition) {
            // The table has a row for each channel, and DISTINCT over request columns folds these
            // into one. The left join keeps files whose request has no entry in the reference
            // list. A request counts when it touches the span: for 100 to 200, one from 50 to 100
            // is in and one from 201 to 300 is out. The arg calls bind to the last literal alone,
            // so its placeholders start at %1.
            sql = QStringLiteral("SELECT DISTINCT ") + storedvideorequestcolumns(true) + QStringLiteral(" FROM ") +
                  h.tableref + QStringLiteral("_videofiles a LEFT JOIN ") + h.tableref +
                  QStringLiteral("_videoreflist b ON a.requestref=b.requestref WHERE a.assetid=%1 AND a.sdate<=%2 AND "
                                 "a.edate>=%3 ORDER BY a.sdate")
                      .arg(h.assetid)
                      .arg(h.endtime)
                      .arg(h.starttime);
        } else if (h.requestref != 0) {
            // A given request is found by its reference, and the span of the pick is not applied.
            sql = QStringLiteral("SELECT DISTINCT ") + storedvideorequestcolumns(false) + QStringLiteral(" FROM ") +
                  h.tableref +
                  QStringLiteral("_storedvideos a WHERE a.assetid=%1 AND a.requestref=%2 ORDER BY a.sdate")
                      .arg(h.assetid)
                      .arg(h.requestref);
        } else {
            sql = QStringLiteral("SELECT DISTINCT ") + storedvideorequestcolumns(false) + QStringLiteral(" FROM ") +
                  h.tableref +
                  QStringLiteral("_storedvideos a WHERE a.assetid=%1 AND a.sdate<=%2 AND a.edate>=%3 ORDER BY a.sdate")
                      .arg(h.assetid)
                      .arg(h.endtime)
                      .arg(h.starttime);
        }
        vo::debuglog::value(QStringLiteral("SELECT SQL"), sql);
        dbq->setSQL(sql);
        dbq->open();
        ++fopencount;
        // After a refresh, looks for the request that was shown before. If it is gone, the
        // position stays where opening left it; if the column is missing, the loop does not start.
        if (frefreshrefid != 0 && !dbq->isEmpty()) {
            const int c = dbq->fieldIndex(QStringLiteral("requestref"));
            for (int rec = 1; c >= 0 && rec <= dbq->recordCount(); ++rec)
                if (std::uint32_t(dbq->cell(rec, c).toLongLong()) == frefreshrefid) {
                    dbq->setRecNo(rec);
                    break;
                }
        }
        // Good for one opening, so that a later pick is not searched for an old request.
        frefreshrefid = 0;
        dbqAfterScroll();
    } catch (const std::exception& e) {
        fault("openvideorequests", e);
    }
}

// Has to be called after each change of position, since the label, buttons and row are derived
// from it here. On 2 of 3 both buttons work, on 1 of 1 neither does, and an empty result gives 0
// of 0, shown as a blank.
void Tvideopickframe::dbqAfterScroll()
{
    if (fstopping)
        return;
    const int n = currentrow(), count = rowcount();
    const QLocale l;
    recordsdisplay->setText(count > 0 ? l.toString(n) + QStringLiteral(" of ") + l.toString(count) : QStringLiteral(" "));
    priorbtn->setEnabled(n > 1);
    nextbtn->setEnabled(n >= 1 && n < count);
    paintvideopanel();
}

// The single arg fills both placeholders, giving b.comment and b.activatedate when joined. A
// column without a prefix must exist in just one of the joined tables, or SQL rejects it as
// ambiguous.
QString storedvideorequestcolumns(bool joined)
{
    return QStringLiteral("a.requestref,a.deviceid,a.sdate,a.edate,a.assetid,a.deletedate,%1comment,%1activatedate,"
                          "assetname,orgid,orgname,serialno,ownerref")
        .arg(joined ? QStringLiteral("b.") : QStringLiteral("a."));
}

// Reads row rec, counted from 1, of an open query without moving it. The channels query is closed
// and reused, so it must be a different object. The table name goes into the SQL as text, because
// names cannot be bound as parameters; the caller has to pass a plain identifier.
zqstoredvideoobject readstoredvideorequest(vo::db::Query& requests, int rec, vo::db::Query& channels,
                                           const QString& channeltable)
{
    zqstoredvideoobject r;
    // Goes through 64 bits so that values above the signed 32-bit range, such as 3000000000, are
    // kept. A missing column reads as 0.
    const auto num = [&requests, rec](const char* name) -> std::uint32_t {
        const int c = requests.fieldIndex(QLatin1String(name));
        return c >= 0 ? std::uint32_t(requests.cell(rec, c).toLongLong()) : 0;
    };
    const auto text = [&requests, rec](const char* name) {
        const int c = requests.fieldIndex(QLatin1String(name));
        return c >= 0 ? vprtrim(requests.cell(rec, c).toString()) : QString();
    };
    r.deviceid = num("deviceid");
    r.requestref = num("requestref");
    r.starttime = num("sdate");
    r.endtime = num("edate");
    r.assetid = num("assetid");
    r.assetname = text("assetname");
    r.orgid = num("orgid");
    r.orgname = text("orgname");
    r.deviceno = text("serialno");
    r.ownerref = num("ownerref");
    r.activatedate = num("activatedate");
    r.comment = text("comment");
    // Set before the channels are read, so a failure there still leaves a request that can be
    // shown.
    r.valid = true;
    try {
        channels.close();
        channels.setSQL(QStringLiteral("SELECT channel,downloadref,filename,appdata,status,resultstatus,"
                                       "lasterrorcode,lasttimestamp,deletedate FROM ") +
                        channeltable + QStringLiteral(" WHERE deviceid=?1 AND requestref=?2 ORDER BY channel"));
        // The sort by channel fixes each channel's position in the record, which is what a
        // command's number refers to.
        channels.clearParams();
        channels.setParam(1, qint64(r.deviceid));
        channels.setParam(2, qint64(r.requestref));
        channels.open();
        // The record holds six channels; rows beyond are not shown.
        for (int i = 1; i <= channels.recordCount() && r.channelcount < 6; ++i) {
            const auto cell = [&channels, i](const char* name) {
                const int c = channels.fieldIndex(QLatin1String(name));
                return c >= 0 ? channels.cell(i, c) : QVariant();
            };
            zqstoredvideochannelobject& ch = r.channels[r.channelcount];
            ch.channel = std::uint8_t(cell("channel").toUInt());
            ch.downloadref = std::uint32_t(cell("downloadref").toLongLong());
            ch.filename = cell("filename").toString().trimmed();
            const QString appdata = cell("appdata").toString().trimmed();
            ch.serverhostinfo = getxmltag(appdata, QStringLiteral("IPs"));
            bool ok = false;
            // Text that is not a number, or a number above 65535, gives port 0: "8080" is kept,
            // while "70000" and an empty tag become 0.
            const uint port = getxmltag(appdata, QStringLiteral("PORT")).trimmed().toUInt(&ok);
            ch.serverport = ok && port <= 0xFFFF ? std::uint16_t(port) : 0;
            // A status above mdsdelete is taken as mdsdelete and a result above mdrerror as
            // mdrerror, before the casts to the enumerations.
            const uint status = cell("status").toUInt();
            ch.status = nvnetdownloadstatus(std::min<uint>(status, uint(mdsdelete)));
            const uint result = cell("resultstatus").toUInt();
            ch.resultstatus = nvnetdownloadresult(std::min<uint>(result, uint(mdrerror)));
            ch.errorcode = std::uint8_t(cell("lasterrorcode").toUInt());
            ch.lasttimestamp = std::uint64_t(cell("lasttimestamp").toLongLong());
            ch.deletedate = std::uint32_t(cell("deletedate").toLongLong());
            ch.ownerviewed = false;
            // Counted last, so a row that fails halfway through is not part of the record.
            ++r.channelcount;
        }
        channels.close();
    } catch (const std::exception& e) {
        // The request shows with the channels read before the failure.
        logfaults(QStringLiteral("Tvideopickframe.paintvideopanel : ") + QString::fromUtf8(e.what()), &e);
    }
    return r;
}

void Tvideopickframe::paintvideopanel()
{
    if (fstopping || !dbq)
        return;
    try {
        const int rec = currentrow();
        // The channels go through lookupq, so dbq stays open at its position. Without a current
        // row an empty record is set, which replaces the previous request.
        const zqstoredvideoobject r =
            rec >= 1 ? readstoredvideorequest(*dbq, rec, *lookupq, channeltable()) : zqstoredvideoobject();
        // Painting is held back while the record changes, then done once and immediately by
        // repaint.
        videoinfopanel->setUpdatesEnabled(false);
        videoinfopanel->setvideorecord(r);
        videoinfopanel->setUpdatesEnabled(true);
        videoinfopanel->repaint();
    } catch (const std::exception& e) {
        fault("paintvideopanel", e);
    }
}

void Tvideopickframe::priorbtnClick()
{
    // A row above 1 also proves that dbq exists and is open, so it can be used below without a
    // check of its own.
    if (fstopping || currentrow() <= 1)
        return;
    dbq->setRecNo(currentrow() - 1);
    dbqAfterScroll();
}

void Tvideopickframe::nextbtnClick()
{
    // Row 0 is refused separately, as with an empty result there is nothing to move on from.
    if (fstopping || currentrow() < 1 || currentrow() >= rowcount())
        return;
    dbq->setRecNo(currentrow() + 1);
    dbqAfterScroll();
}

void Tvideopickframe::systemmessages(int msgid, const QString& data)
{
    if (fstopping || msgid != snmidstoredvideorefresh)
        return;
    // Queued with the picker as context, so the refresh runs on the picker's thread and is dropped
    // if the picker is destroyed first.
    QMetaObject::invokeMethod(this, [this, data] { storedvideorefresh(data); }, Qt::QueuedConnection);
}

void Tvideopickframe::storedvideorefresh(const QString& prefix)
{
    // Notices for other table prefixes are ignored; this comparison heeds case.
    if (fstopping || prefix != fholdpickrecord.tableref)
        return;
    try {
        // Notes the shown request before the query is reopened, as its record number may change.
        // If request 77 stood at 3 and now comes second, the picker ends on 2.
        if (const int rec = currentrow(); rec >= 1) {
            const int c = dbq->fieldIndex(QStringLiteral("requestref"));
            if (c >= 0)
                frefreshrefid = std::uint32_t(dbq->cell(rec, c).toLongLong());
        }
        openvideorequests();
    } catch (const std::exception& e) {
        fault("storedvideorefresh", e);
    }
}

void Tvideopickframe::notifyitemclick(astoredvideorowframe* panel, QObject* control, const ageneralinfoobj* command)
{
    if (fstopping || !dynamic_cast<Tstoredvideodisplayframe*>(panel))
        return;
    // A command may ask the operator first, in a dialog whose event loop sees
    // the pop-up close: the command works on copies, and the picker notes that
    // it is busy so that its host frees it only afterwards.
    const QPointer<Tvideopickframe> self(this);
    const astoredvideocommands c = commands;
    const QString table = channeltable();
    // A counter rather than a flag, because a dialog's event loop can let another click in before
    // the first command ends.
    ++fbusy;
    try {
        executestoredvideocommand(c, panel, control, command, table, this);
    } catch (const std::exception& e) {
        if (self)
            fault("notifyitemclick", e);
    }
    // The picker may have been destroyed while a dialog was open; from there on no member may be
    // touched, not even the counter.
    if (!self)
        return;
    --fbusy;
    checkrelease();
}

bool Tvideopickframe::busy() const
{
    return fbusy > 0 || (videoinfopanel && videoinfopanel->busy());
}

// Can be called at any time: when busy, the request is kept and tried again at the end of a
// command or when the row falls idle.
void Tvideopickframe::release()
{
    freleasepending = true;
    checkrelease();
}

void Tvideopickframe::checkrelease()
{
    // The flag is cleared first, so one release posts one deletion. The deletion waits for the
    // event loop, which lets the calls still on the stack return.
    if (freleasepending && !busy()) {
        freleasepending = false;
        deleteLater();
    }
}

void releasevideopicker(QWidget* control)
{
    if (!control)
        return;
    // Hidden at once, even if a picker's deletion has to wait for a running command. Other widgets
    // have no such wait.
    control->hide();
    if (auto* pick = dynamic_cast<Tvideopickframe*>(control))
        pick->release();
    else
        control->deleteLater();
}
