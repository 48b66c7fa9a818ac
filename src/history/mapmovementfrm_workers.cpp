/*
 * Fills in two kinds of derived text in a movement package's tables: location descriptions for
 * trips and stops, and status codes for positions. Descriptions are looked up row by row, gathered
 * as UPDATE statements and written once reading is over, one transaction for each list. Status
 * codes are worked out in one ordered pass over the positions and written in batches through a
 * second connection while the read continues. Both runs poll the same two stop flags between rows.
 * Faults are logged here and not passed on to the caller.
 */
#include "history/mapmovementfrm_workers.h"

#include "data/DBFuncs.h"
#include "data/dataservices.h"
#include "data/datafiles_positions.h"
#include "data/faultlog.h"
#include "data/unitfunc.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "gis/tatukgisfunc_search.h"
#include "history/tripdbfunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QHash>
#include <QPair>
#include <QTime>

#include <array>

namespace {

// Ties a map engine's search object to the lifetime of this describer. The object goes back to the
// engine in the destructor, so the engine has to outlive the describer.
class asearchobjectdescriber : public amovementdescriber
{
public:
    asearchobjectdescriber(adatamapengine* engine, ttatukmapsearchobject* search) : fengine(engine), fsearch(search) {}
    ~asearchobjectdescriber() override { fengine->deletesearchobject(fsearch); }
    void addvalidmaplist(const QString& maplist) override { fsearch->addvalidmaplist(maplist, false); }
    QString describe(const afloatpoint& position, const QString& previous, std::uint32_t orgid) override
    {
        bool found = false;
        // The found flag is required by the call but not used: the returned text is taken whether
        // or not a place was found.
        return fsearch->getposition_ex(position, found, dprtfinal, previous, mfmetric, cfdegree, false, QString(),
                                       QString(), orgid, false, 0);
    }

private:
    adatamapengine* fengine;
    ttatukmapsearchobject* fsearch;
};

QString errortext(const std::exception& e)
{
    // A database error carries its message as a QString, so it is taken directly instead of being
    // converted from the bytes of what().
    if (const auto* db = dynamic_cast<const vo::db::DbError*>(&e))
        return db->message();
    return QString::fromUtf8(e.what());
}

QString timestamp()
{
    // The hour is left out: 13:07:42.015 gives "07.42.015".
    return QTime::currentTime().toString(QStringLiteral("mm.ss.zzz"));
}

// A description as stored: at most 512 characters, safe inside quotes.
QString storable(const QString& text)
{
    // The text is cut first, so nothing that checkstring adds can be cut in two. The result goes
    // straight between the quotes of the UPDATE statements.
    return checkstring(snip(text, tmovementworkers::maxdescription));
}

// Status codes as stored: two hexadecimal digits each, trailing blanks and
// NULs left off; anything else reads as none.
QByteArrayView statuscodesof(QByteArrayView text)
{
    // "0A1F" followed by blanks becomes "0A1F", while "0A1" (odd length) and "0G" (not
    // hexadecimal) give nothing. The result is a view into the caller's bytes, so it must be
    // copied before they go away.
    qsizetype e = text.size();
    while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\0'))
        --e;
    text = text.first(e);
    if (text.size() % 2 != 0)
        return {};
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return {};
    return text;
}

// What the status text adds after a position's own codes depends only on the
// device type, the ignition bit before, the status bits now and whether the
// position moves: it is worked out once for each such case of a run.
class astatuscodes
{
public:
    // As UTF-8, the form the batch is built in.
    const QByteArray& after(adevicetype devtype, std::uint64_t previous, std::uint64_t flags, std::uint16_t speed)
    {
        // The small part of the key packs three facts: the device type from bit 2 upwards, the
        // previous ignition in bit 1 and movement in bit 0. Type 3 with ignition on before and
        // speed 40 gives 12 + 2 + 1 = 15. Anything further that buildstatuscodestring is made to
        // depend on must join the key, or cases would share a wrong text.
        const QPair<quint64, quint32> key(flags, (quint32(devtype) << 2) | ((previous & 1) << 1) | (speed != 0));
        auto it = fcases.find(key);
        if (it == fcases.end())
            it = fcases.insert(key, buildstatuscodestring(devtype, previous & 1, flags, QString(), speed != 0, true).toUtf8());
        // The reference points into the hash and may become invalid at the next insertion, so the
        // caller has to finish with it before calling again.
        return it.value();
    }

private:
    QHash<QPair<quint64, quint32>, QByteArray> fcases;
};

} // namespace

// Returns null if no engine is registered or the engine gives no search object. A null describer
// makes populatedescpositions return before it reads anything.
std::unique_ptr<amovementdescriber> mapenginedescriber()
{
    adatamapengine* engine = registeredmapengine();
    if (!engine)
        return nullptr;
    ttatukmapsearchobject* search = engine->createsearchobject();
    if (!search)
        return nullptr;
    return std::make_unique<asearchobjectdescriber>(engine, search);
}

bool tmovementworkers::halted() const
{
    // Either flag ends the work: the one of this object's owner, which may not be set at all, or
    // the global one for the threads.
    return (stopping && stopping->load()) || cancelthreads.load();
}

QString tmovementworkers::findlocation(amovementdescriber& search, const afloatpoint& position, const QString& stored)
{
    // The coordinate label is made first so that a failing search still leaves a text to return.
    // That fallback is not put into the cache, so the same point is searched again next time.
    QString result = geoposlabel(position, cfdegree, 5);
    try {
        // The key is the position alone. A trip that starts where another ended is searched once,
        // and the stored text passed with the first of them is the one that counts.
        const QString key = longlat2hex(position.x, true) + longlat2hex(position.y, false);
        const auto cached = fcache.constFind(key);
        if (cached != fcache.constEnd())
            return cached.value();
        result = search.describe(position, stored, assetorgid);
        fcache.insert(key, result);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("populatedescpositions.findlocation  : ") + errortext(e), &e);
    }
    return result;
}

// Runs a list as one transaction, so its statements take effect together or not at all. True means
// committed or nothing to do; false tells the caller to leave out the lists that follow.
bool tmovementworkers::runupdates(vo::db::Database* db, vo::db::Query* query, const QStringList& statements)
{
    // An empty list counts as success, so a package without trips still gets its stops updated.
    if (statements.isEmpty())
        return true;
    if (halted())
        return false;
    QString current;
    try {
        db->execute(QStringLiteral("BEGIN"));
        for (const QString& statement : statements) {
            if (halted()) {
                db->execute(QStringLiteral("ROLLBACK"));
                return false;
            }
            // Kept for the handler below, which logs the statement that was running when the fault
            // came.
            current = statement;
            executeSQL(query, statement);
        }
        db->execute(QStringLiteral("COMMIT"));
        return true;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapmovementframe.populatedescpositions Update Trips : ") + errortext(e), &e);
        logfaults(QStringLiteral("SQL : ") + current);
        // The rollback can fail too, for instance when BEGIN was what failed and no transaction is
        // open. The fault that matters is already logged.
        try {
            db->execute(QStringLiteral("ROLLBACK"));
        } catch (const std::exception&) {
        }
        return false;
    }
}

void tmovementworkers::populatedescpositions()
{
    try {
        const QString mapids = getxmltag(assetmapinfo, 1);
        const QString filters = getxmltag(assetmapinfo, 2);
        std::unique_ptr<amovementdescriber> search = describerfactory ? describerfactory() : nullptr;
        if (!search || !database)
            return;
        if (!assetmapinfo.isEmpty()) {
            search->addvalidmaplist(mapids);
            if (fonclientfilters)
                fonclientfilters(assetorgid, filters);
        }
        // The descriptions depend on the organisation, the map list and the filters, so none may
        // be carried over from an earlier run.
        fcache.clear();
        athreadabsdataset ds(database, 0, 1, [](const QString& t, const std::exception* e) { logfaults(t, e); });
        if (!ds.factive)
            return;
        vo::db::Query* q = ds.getsql(0);
        const QString prefix = htableref;
        // Statements are gathered while reading and run after the query is closed, because the
        // same query object executes them and the tables read are the ones being changed.
        QStringList tripupdates, stopupdates, summaryupdates;

        try {
            q->setSQL(QStringLiteral("SELECT uid,stime,etime,slocationlong,slocationlat,elocationlong,elocationlat,"
                                     "slocationdesc,elocationdesc FROM ")
                      + tripdbfunc::tablename(prefix, QStringLiteral("maptrips")));
            q->open();
            int row = 0;
            for (q->first(); !q->eof(); q->next()) {
                if (fontriprow)
                    fontriprow(row++);
                // Leaving the loop here leads to the return below, and the statements gathered so
                // far are dropped unwritten.
                if (halted())
                    break;
                const QString uid = QString::number(tripdbfunc::fieldint(*q, "uid"));
                const afloatpoint spos{tripdbfunc::fielddouble(*q, "slocationlong"),
                                       tripdbfunc::fielddouble(*q, "slocationlat")};
                const afloatpoint epos{tripdbfunc::fielddouble(*q, "elocationlong"),
                                       tripdbfunc::fielddouble(*q, "elocationlat")};
                const QString sdesc = findlocation(*search, spos, RTrim(tripdbfunc::fieldtext(*q, "slocationdesc")));
                if (stopping && stopping->load())
                    break;
                const QString edesc = findlocation(*search, epos, RTrim(tripdbfunc::fieldtext(*q, "elocationdesc")));
                if (stopping && stopping->load())
                    break;
                const QString s = storable(sdesc);
                const QString e = storable(edesc);
                // This part already ends in its WHERE clause, so the summary statements can extend
                // it with a further AND.
                const QString set = QStringLiteral(" SET slocationdesc='") + s + QStringLiteral("',elocationdesc='") + e
                                    + QStringLiteral("' ") + QStringLiteral("WHERE UID=") + uid;
                tripupdates << QStringLiteral("UPDATE ") + prefix + QStringLiteral("_maptrips") + set;
                // The summary holds a trip's end and start as separate entries under the trip's
                // uid, told apart by tripobjtype. Both get both descriptions.
                summaryupdates << QStringLiteral("UPDATE ") + prefix + QStringLiteral("_mapmovesummary") + set
                                      + QStringLiteral(" AND tripobjtype=") + QString::number(motendtrip);
                summaryupdates << QStringLiteral("UPDATE ") + prefix + QStringLiteral("_mapmovesummary") + set
                                      + QStringLiteral(" AND tripobjtype=") + QString::number(motstarttrip);
            }
        } catch (const std::exception& e) {
            // A fault in the trips does not end the run: the stops are still read, and the trips
            // gathered before it are still written.
            logfaults(QStringLiteral("Tmapmovementframe.populatedescpositions Process Trips : ") + errortext(e), &e);
        }
        if (halted())
            return;

        try {
            // The query may still be open after a fault in the trip loop, and it is reused for the
            // stops.
            q->close();
            q->setSQL(QStringLiteral("SELECT uid,stime,etime,stoptype,locationlong,locationlat,locationdesc FROM ")
                      + tripdbfunc::tablename(prefix, QStringLiteral("mapstationary")));
            q->open();
            for (q->first(); !q->eof(); q->next()) {
                if (halted())
                    break;
                const QString uid = QString::number(tripdbfunc::fieldint(*q, "uid"));
                const QString stime = QString::number(tripdbfunc::fieldint(*q, "stime"));
                const QString stoptype = QString::number(tripdbfunc::fieldint(*q, "stoptype"));
                const afloatpoint pos{tripdbfunc::fielddouble(*q, "locationlong"),
                                      tripdbfunc::fielddouble(*q, "locationlat")};
                const QString d = storable(findlocation(*search, pos, RTrim(tripdbfunc::fieldtext(*q, "locationdesc"))));
                stopupdates << QStringLiteral("UPDATE ") + prefix + QStringLiteral("_mapstationary")
                                   + QStringLiteral(" SET locationdesc='") + d + QStringLiteral("' ")
                                   + QStringLiteral("WHERE UID=") + uid + QStringLiteral(" AND stime=") + stime;
                // A stop has one place, so its text fills both the start and the end column. The
                // summary entry is found by uid, stop type and start time together.
                summaryupdates << QStringLiteral("UPDATE ") + prefix + QStringLiteral("_mapmovesummary")
                                      + QStringLiteral(" SET slocationdesc='") + d + QStringLiteral("',elocationdesc='")
                                      + d + QStringLiteral("' ") + QStringLiteral("WHERE UID=") + uid
                                      + QStringLiteral(" AND tripobjtype=") + stoptype
                                      + QStringLiteral(" AND timeref=") + stime;
            }
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tmapmovementframe.populatedescpositions Process Trips : ") + errortext(e), &e);
        }
        q->close();
        if (halted())
            return;

        // The summary is written last and only if trips and stops both went through, so it does
        // not run ahead of the tables it repeats. Two trips and three stops give lists of 2, 3 and
        // 2 * 2 + 3 = 7 statements.
        if (runupdates(ds.fsystemdb, q, tripupdates) && runupdates(ds.fsystemdb, q, stopupdates))
            runupdates(ds.fsystemdb, q, summaryupdates);
        // Once the updates have been tried the callback runs even if a list failed; a set stopping
        // flag holds it back.
        if (!(stopping && stopping->load()) && fondescriptionsdone)
            fondescriptionsdone();
        fcache.clear();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapmovementframe.populatedescpositions : ") + errortext(e), &e);
    }
}

// Writes one batch in a transaction of its own and empties it in every case, also when halted or
// after a fault. The reader can then go on filling it, and a batch that failed is not tried again.
void tmovementworkers::saveupdates(vo::db::Database* db, std::vector<astatusrow>& batch, int& count)
{
    try {
        if (!halted() && !batch.empty()) {
            // A duplicate position in the package must not cost the whole batch
            // its statuses: the later row wins.
            const QString sql = QStringLiteral("INSERT OR REPLACE INTO ") + htableref
                                + QStringLiteral("_posstatus (assetid,dateid,statusbytes) VALUES (?1,?2,?3)");
            vo::debuglog::value(QStringLiteral("Tmapmovementframe.populatestatusbytes saveupdates SQL"), sql);
            db->execute(QStringLiteral("BEGIN"));
            try {
                // The statement lives inside the inner try, so it is destroyed before either
                // COMMIT or ROLLBACK runs.
                vo::db::Statement insert(*db, sql);
                for (const astatusrow& r : batch) {
                    insert.bind(1, qint64(r.assetid));
                    insert.bind(2, qint64(r.dateid));
                    // An empty status is written as an empty text, not as none.
                    insert.bind(3, r.statusbytes.isEmpty() ? QStringLiteral("") : QString::fromUtf8(r.statusbytes));
                    insert.step();
                    // SQLite refuses new bindings on a statement that has been stepped and not
                    // reset. Old bindings survive a reset, but all three are set again for each
                    // row.
                    insert.reset();
                }
            } catch (...) {
                // A fault in the rollback is swallowed so that the rethrow below passes on the
                // original one.
                try {
                    db->execute(QStringLiteral("ROLLBACK"));
                } catch (const std::exception&) {
                }
                throw;
            }
            db->execute(QStringLiteral("COMMIT"));
            // Called after the commit, so the rows it counts can already be read by other
            // connections.
            if (fonbatchwritten)
                fonbatchwritten(count);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapmovementframe.populatestatusbytes saveupdates : ") + errortext(e), &e);
    }
    batch.clear();
    count = 0;
}

// Builds each position's status text from its own codes plus what astatuscodes derives from the
// change since the device's previous position. That makes the row order part of the result.
void tmovementworkers::populatestatusbytes()
{
    try {
        vo::debuglog::message(timestamp() + QStringLiteral(" populatestatusbytes Start"));
        if (!database)
            return;
        // The read and the writes have connections of their own: the writes
        // commit while the read is still going on.
        athreadabsdataset ds(database, 0, 0, [](const QString& t, const std::exception* e) { logfaults(t, e); });
        athreadabsdataset wds(database, 0, 0, [](const QString& t, const std::exception* e) { logfaults(t, e); });
        if (!ds.factive || !wds.factive)
            return;
        vo::db::Database* writedb = wds.fsystemdb;
        const QString prefix = htableref;
        std::vector<astatusrow> batch;
        int count = 0;
        try {
            // Sorting by device and then dateid is what makes the previous row the previous state
            // of the same device. The LEFT JOIN keeps positions whose device has no info row;
            // their devtype is NULL and reads as 0. The code below addresses the columns by
            // number, so their order is fixed.
            const QString sql = QStringLiteral("SELECT a.assetid,a.deviceid,a.dateid,a.longitude,a.latitude,a.speed,"
                                               "a.statuscodes,a.statusflag,a.ignstatus,b.devtype FROM ")
                                + tripdbfunc::tablename(prefix, QStringLiteral("positions")) + QStringLiteral(" a ")
                                + QStringLiteral("LEFT JOIN ") + tripdbfunc::tablename(prefix, QStringLiteral("mapdeviceinfo"))
                                + QStringLiteral(" b ON b.deviceid=a.deviceid ") + QStringLiteral("ORDER BY a.deviceid,a.dateid");
            vo::debuglog::value(QStringLiteral("Tmapmovementframe.populatestatusbytes Open SQL"), sql);
            // The positions are read row by row on the worker's own connection,
            // so a large package is never held in memory at once; each row's
            // values are read in place, once.
            vo::db::Statement read(*ds.fsystemdb, sql);
            using avalue = vo::db::Statement::Value;
            using atype = vo::db::Statement::Type;
            // Indexed by the column's place in the SELECT, with room for its ten columns. Only the
            // columns listed in the loop are filled, so using another one means adding it to that
            // list first.
            std::array<avalue, 10> row;
            // Whole numbers as the data sets read them: a text by its digits.
            const auto number = [&read, &row](int column) -> std::int64_t {
                const avalue& v = row[column];
                if (v.type == atype::Integer)
                    return v.integer;
                if (v.type == atype::Null)
                    return 0;
                // Values that are neither integer nor NULL take this slower route. The text " 42 "
                // gives 42, and "4x" gives 0.
                const QVariant value = read.column(column);
                if (value.typeId() == QMetaType::QString) {
                    bool ok = false;
                    const qint64 n = value.toString().trimmed().toLongLong(&ok);
                    return ok ? n : 0;
                }
                return value.toLongLong();
            };
            std::int64_t device = 0;
            bool havedevice = false;
            std::uint64_t previous = 0;
            astatuscodes statuses;
            batch.reserve(batchrows);
            while (read.step()) {
                if (halted())
                    break;
                // The worker needs neither the position nor the ignition.
                read.columns(row.data(), {0, 1, 2, 5, 6, 7, 9});
                const std::int64_t deviceid = number(1);
                // The first row of a device starts from a previous state of 0. If device 7 has
                // flags 1 and then 0, its second row sees 1 before it, while the first row of
                // device 9 sees 0. Rows with a negative device number are not treated as one
                // device, so each of them starts afresh.
                if (!havedevice || deviceid < 0 || deviceid != device) {
                    device = deviceid;
                    havedevice = true;
                    previous = 0;
                }
                const auto flags = static_cast<std::uint64_t>(number(7));
                const auto devtype = static_cast<adevicetype>(number(9));
                const auto speed = static_cast<std::uint16_t>(number(5));
                const QByteArray& after = statuses.after(devtype, previous, flags, speed);
                // Moved on only after the lookup above, which needs the flags of the row before.
                previous = flags;
                astatusrow& out = batch.emplace_back();
                out.assetid = number(0);
                out.dateid = number(2);
                // Hexadecimal digits only (the codes are refused otherwise).
                const avalue& codes = row[6];
                // Text and blob bytes are used in place and hold just until the next step, so
                // append copies them at once. Other types are turned into text first: the integer
                // 12 becomes the code "12".
                if (codes.type == atype::Text || codes.type == atype::Blob)
                    out.statusbytes.append(statuscodesof(codes.bytes));
                else if (codes.type != atype::Null)
                    out.statusbytes.append(statuscodesof(read.column(6).toString().toUtf8()));
                // The derived codes follow the position's own. If those were refused, the derived
                // part is stored alone.
                out.statusbytes += after;
                ++count;
                // saveupdates takes the batch and the count by reference and clears both, so the
                // next row starts a new batch.
                if (count >= batchrows)
                    saveupdates(writedb, batch, count);
            }
        } catch (const std::exception& e) {
            // A fault while reading gives up the batch in progress; batches already committed stay
            // in the table.
            logfaults(QStringLiteral("Tmapmovementframe.populatestatusbytes Process Positions : ") + errortext(e), &e);
            return;
        }
        // Writes the last, partly filled batch. After a halt saveupdates finds the flag set and
        // just empties it.
        if (!batch.empty())
            saveupdates(writedb, batch, count);
        vo::debuglog::message(timestamp() + QStringLiteral(" populatestatusbytes Exit"));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapmovementframe.populatestatusbytes : ") + errortext(e), &e);
    }
}
