// The map object editor's point and area dialogs: a point at a position, points
// by typed coordinates, the drawn area, and the details of a point or an area,
// with their checks and the records they write (shape fields and table rows).

#include "tracking/MapEditWorkFrme.h"

#include "tracking/MapEditWorkFrme_p.h"

#include "data/faultlog.h"
#include "foundation/GISFunc.h"
#include "foundation/addeditfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "gis/mapfrme.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/shapefilelayer.h"

#include <QFileInfo>
#include <QTabBar>
#include <QTableView>

#include <cmath>

namespace mc = vo::mapcanvas;

namespace {

// Fixed notation with eight decimals, so 12.5 becomes "12.50000000" and never takes an exponent.
// EditDetails1Click also compares positions through this text, so two coordinates that agree to
// eight decimals count as the same place.
QString coordtext(double v)
{
    return QString::number(v, 'f', 8);
}

// Shown when a longitude is present but fails the range test of checkcoordinates; an empty row
// gets its own message.
const QString kinvalidlongitude = QStringLiteral("Invalid Longitude Value \r\rDeg.dddd\rDeg Min.mmm E/W\rDeg Min Sec.sss E/W");
const QString kinvalidlatitude = QStringLiteral("Invalid Latitude Value \r\rDeg.dddd\rDeg Min.mmm N/S\rDeg Min Sec.sss N/S");

// The point rows of the dialogs: description, longitude, latitude, surface.
void pointrows(Taddeditform* form, const QString& name, const QString& lng, const QString& lat, const QString& surface,
               bool withold)
{
    // The order of these four calls fixes the row numbers: 0 description, 1 longitude, 2 latitude,
    // 3 surface. The checks and the routines that read the form address the rows by these numbers,
    // so a row put in between would shift them all. With withold set, each value is passed a
    // second time as the old value; the add dialogs pass an empty text there.
    form->addeditobject(QStringLiteral("Description"), QString(), name, withold ? name : QString(), QStringLiteral("descript"),
                        QString(), 50, buildspinrecord(), etsimple, {}, {}, keyroutine(akpcapitals));
    form->addeditobject(QStringLiteral("Longitude"), QString(), lng, withold ? lng : QString(), QStringLiteral("longitude"),
                        QString(), 20, buildspinrecord(8, 1, 185, -185, true), etspinedit);
    form->addeditobject(QStringLiteral("Latitude"), QString(), lat, withold ? lat : QString(), QStringLiteral("latitude"),
                        QString(), 20, buildspinrecord(8, 1, 90, -90, true), etspinedit);
    form->addeditobject(QStringLiteral("Surface Area (M)"), QString(), surface, withold ? surface : QString(),
                        QStringLiteral("surface"), QString(), 5, buildspinrecord(0, 1, 99999, 0, false), etspinedit);
}

QString fieldtext(Taddeditform* form, int index)
{
    taeditobject* f = form ? form->field(index) : nullptr;
    return f ? f->Data : QString();
}

// The form itself must exist here, unlike in fieldtext; a row number that does not exist is
// ignored.
void seterror(Taddeditform* form, int index, const QString& text)
{
    if (taeditobject* f = form->field(index))
        f->errormsg = text;
}

// The coordinate rows of a point dialog: -1, or the failing row with its message.
int checkcoordinates(Taddeditform* form)
{
    // Longitude is checked completely before latitude and the first failure ends the check, so one
    // pass sets at most one message.
    const QString lng = fieldtext(form, 1).trimmed();
    if (lng.isEmpty()) {
        seterror(form, 1, QStringLiteral("Longitude cannot be left empty"));
        return 1;
    }
    const double x = txttodecimaldeg(true, lng);
    // The negated comparison also refuses NaN, because every comparison with NaN is false; abs(x)
    // > 180 would let it through. Exactly 180 and -180 pass, 180.5 does not.
    if (!(std::abs(x) <= 180)) {
        seterror(form, 1, kinvalidlongitude);
        return 1;
    }
    const QString lat = fieldtext(form, 2).trimmed();
    if (lat.isEmpty()) {
        seterror(form, 2, QStringLiteral("Latitude cannot be left empty"));
        return 2;
    }
    const double y = txttodecimaldeg(false, lat);
    // The same test with 90 as the limit: 90 and -90 pass, 90.1 is refused, and so is NaN.
    if (!(std::abs(y) <= 90)) {
        seterror(form, 2, kinvalidlatitude);
        return 2;
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------- records and statements

void Tmapeditworkframe::setrecordfields(mc::tmapshape* shape, std::int32_t uid, const QString& name, double size,
                                        std::int32_t mapclass, std::uint32_t lastupdate, bool areas)
{
    // ORIG_ID ties the shape to its table row: it holds the number that mapeditaddrow writes as
    // UID, and EditDetails1Click reads it back for its WHERE clause. Both sides must therefore get
    // the same uid, size and stamp from the caller.
    shape->setfield(QStringLiteral("ORIG_ID"), uid);
    shape->setfield(QStringLiteral("agentid"), qint64(fagentid));
    shape->setfield(QStringLiteral("orgid"), qint64(forgid));
    shape->setfield(QStringLiteral("ownertype"), int(cmorg));
    // The owner is written as type cmorg with forgid as its id, so orgid and ownerid carry the
    // same number.
    shape->setfield(QStringLiteral("ownerid"), qint64(forgid));
    // Areas keep their size as a double in areasize, points as a whole number in arearadius.
    // llround rounds halves away from zero, so 12.5 is stored as 13.
    if (areas) {
        shape->setfield(QStringLiteral("AREANAME"), name);
        shape->setfield(QStringLiteral("areasize"), size);
    } else {
        shape->setfield(QStringLiteral("POINTNAME"), name);
        shape->setfield(QStringLiteral("arearadius"), qint64(std::llround(size)));
    }
    shape->setfield(QStringLiteral("mapclass"), mapclass);
    shape->setfield(QStringLiteral("lastupdate"), qint64(lastupdate));
}

namespace {

// The values are bound by position, so these nine names must stay in the order of the value list
// in mapeditaddrow. Points and areas differ only in the sixth and seventh column.
QString insertcolumns(bool areas)
{
    return areas ? QStringLiteral(" (UID,agentid,orgid,ownertype,ownerid,AREANAME,areasize,mapclass,lastupdate) VALUES")
                 : QStringLiteral(" (UID,agentid,orgid,ownertype,ownerid,POINTNAME,arearadius,mapclass,lastupdate) VALUES");
}

} // namespace

// One new object's values: appended to the statement being built (a group
// of a several-rows insert when there is one already) and to its log text.
void mapeditaddrow(Tmapeditworkframe* f, std::vector<amapeditstatement>& pending, bool areas, std::int32_t uid,
                   const QString& name, double size, std::int32_t mapclass, std::uint32_t lastupdate)
{
    // Rounded the same way as in setrecordfields, so that the shape field and the table column
    // hold the same number.
    const QVariant sizevalue = areas ? QVariant(size) : QVariant(qint64(std::llround(size)));
    // Nine values in the order of insertcolumns. The nine placeholders of each group and the limit
    // of 500 * 9 values rest on this count, so a new column has to be added in all of these
    // places.
    const QVariantList values{uid, qint64(f->fagentid), qint64(f->forgid), int(cmorg), qint64(f->forgid), name, sizevalue,
                              mapclass, qint64(lastupdate)};
    // This text is for the log: execsql binds the values of the list above and does not run it.
    // The literal 1 stands where the list has cmorg, and an area's size is printed with up to 15
    // significant digits.
    QString text = QStringLiteral("(") + QString::number(uid) + QLatin1Char(',') + QString::number(f->fagentid) +
                   QLatin1Char(',') + QString::number(f->forgid) + QStringLiteral(",1,") + QString::number(f->forgid) +
                   QStringLiteral(",'") + checkstring(name) + QStringLiteral("',") +
                   (areas ? QString::number(size, 'g', 15) : QString::number(std::llround(size))) + QLatin1Char(',') +
                   QString::number(mapclass) + QLatin1Char(',') + QString::number(lastupdate) + QLatin1Char(')');
    // A statement holds at most 500 rows (the bound values' limit of SQLite).
    if (pending.empty() || pending.back().values.size() >= 500 * 9) {
        // Read before the push, because afterwards the list is never empty. With 500 rows the last
        // statement holds 4500 values, so row 501 opens a second statement, which execsql runs in
        // the same transaction.
        const bool first = pending.empty();
        pending.push_back({QStringLiteral("INSERT INTO ") + f->activesqlname + insertcolumns(areas) + QStringLiteral(" (?,?,?,?,?,?,?,?,?)"),
                           values});
        if (first) {
            // Only the very first row starts the log text, which replaces whatever attribsql held.
            // Later rows are joined with a comma, even when they open another statement, so the
            // log reads as one long insert.
            f->attribsql = QStringLiteral("INSERT INTO ") + f->activesqlname + insertcolumns(areas) + text;
            return;
        }
        f->attribsql += QLatin1Char(',') + text;
    } else {
        // The placeholders and the values must grow together, one group of nine for nine values,
        // since execsql binds them by a running position.
        pending.back().sql += QStringLiteral(",(?,?,?,?,?,?,?,?,?)");
        // Appends the nine single values to the flat list, not the list as one nested value.
        pending.back().values += values;
        f->attribsql += QLatin1Char(',') + text;
    }
}

// What runs is fparts->pending with its bound values; the text argument is ignored. Without a
// database or without pending statements the result is false and nothing is touched; true means
// that the whole change has been committed.
bool Tmapeditworkframe::execsql(const QString& statements)
{
    (void)statements;
    vo::db::Database* db = mapeditdb();
    if (!db || fparts->pending.empty())
        return false;
    // Logged before anything runs, so the text of a change that fails is in the log as well.
    vo::debuglog::message(QStringLiteral("Tmapeditworkframe.executeattribsql ") + attribsql);
    // One change, one transaction: every statement of it or none.
    db->execute(QStringLiteral("BEGIN"));
    try {
        for (const amapeditstatement& s : fparts->pending) {
            // Each pending entry is prepared on its own, and its values are bound from 1 upwards
            // because SQLite numbers its parameters from one.
            vo::db::Statement q(*db, s.sql);
            for (int i = 0; i < s.values.size(); ++i)
                q.bind(i + 1, s.values[i]);
            q.step();
        }
        db->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // Whatever was thrown, the statements already run are taken back; the exception then goes
        // on to executeattribsql, which reports it.
        db->execute(QStringLiteral("ROLLBACK"));
        throw;
    }
    return true;
}

void Tmapeditworkframe::executeattribsql()
{
    // attribsql works as the switch here: with an empty text the pending statements are not run,
    // so both must be filled for a change. An exception ends in the fault report, and the calling
    // method goes on with its refresh.
    try {
        if (!attribsql.isEmpty())
            execsql(attribsql);
    } catch (const std::exception& e) {
        fault(QStringLiteral("executeattribsql"), &e);
    }
    // Emptied after a failure too, so that failed rows do not run again with the next change.
    // attribsql keeps its text, which is why the dialogs clear it before they build a new change.
    fparts->pending.clear();
}

void Tmapeditworkframe::refreshmapobjects()
{
    if (!fmap)
        return;
    // The web page gets the objects again; the local view draws from a picture
    // of its layers, which a changed layer does not renew by itself.
    fmap->resyncmaps();
    fmap->redraw();
}

void Tmapeditworkframe::detailsending(mc::tmaplayer* layer, std::int32_t uid)
{
    // Ending of the details dialog. A layer without unsaved changes ends it before the layer, the
    // table or the list is touched.
    if (!layer->mustsave())
        return;
    // The layer is written first and the table second; the list is refreshed only after both, so
    // that it is not built from the state before the change.
    layer->savedata();
    executeattribsql();
    refreshlist(true);
    objectsgrid->clearSelection();
    // The old selection is cleared first, then the list goes back to the edited object. uid is the
    // ORIG_ID of the shape, not its number within the layer.
    movetouid(uid);
    refreshmapobjects();
    setchangesmade(true);
}

void Tmapeditworkframe::storechange(mc::tmaplayer* layer)
{
    // Unlike the two other endings, this one runs the table statements even when the layer has
    // nothing left to save. It serves the continuous add, where the rows of several entries have
    // been collected by the time the dialog closes.
    if (layer->mustsave())
        layer->savedata();
    executeattribsql();
    refreshlist(true);
    refreshmapobjects();
    setchangesmade(true);
}

void Tmapeditworkframe::commonending(mc::tmaplayer* layer)
{
    // Ending for a single new point or area. A null layer, or one without unsaved changes, stops
    // it before the table is written.
    if (!layer || !layer->mustsave())
        return;
    layer->savedata();
    executeattribsql();
    refreshlist(true);
    refreshmapobjects();
    setchangesmade(true);
}

// ---------------------------------------------------------------- a point at a position

namespace {

// Whether another object of the table has the name (except the one of uid, when given).
bool nametaken(const QString& table, const QString& field, const QString& name, const std::int32_t* except)
{
    // Without a database or a table name there is nothing to compare with, and the name counts as
    // free.
    vo::db::Database* db = mapeditdb();
    if (!db || table.isEmpty())
        return false;
    // SQLite cannot bind table and column names, so these are joined into the text. The name
    // itself is bound, so an apostrophe in it needs no escaping.
    vo::db::Statement q(*db, QStringLiteral("SELECT ") + field + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") + field +
                                 QStringLiteral("=?") + (except ? QStringLiteral(" AND UID<>?") : QString()));
    q.bind(1, name);
    if (except)
        q.bind(2, *except);
    // One matching row is enough for the answer, so the search stops after the first step.
    return q.step();
}

} // namespace


namespace {

Taddeditform* localform(Tmapeditworkframe* owner, aeditfunctiontype mode, const QString& requestid, const QString& caption,
                        std::function<int(Taddeditform*)> validate, const QString& prepdata, const QString& prefix)
{
    // The caller owns the form and must delete it. Prepdata is the object's id as text for an edit
    // and empty for an add; checkobjectform reads it back to leave the object itself out of the
    // name search.
    auto* form = new Taddeditform(owner);
    form->setfunctype(mode);
    form->frequestID = requestid;
    form->setWindowTitle(caption);
    // The check returns -1 to accept the entry, or the number of the row at fault, whose message
    // it has set by then.
    form->fvalidateproc = std::move(validate);
    form->ftableprefix = prefix;
    form->fprepdata = prepdata;
    form->flocaladdedit = true;
    form->fmanualclose = true; // the caller reads its fields after it closes, then deletes it
    return form;
}

} // namespace

void Tmapeditworkframe::POIAddproc(bool centreonmap, double lng, double lat)
{
    // Declared outside the try block so that the delete at the end is reached after an exception
    // too; deleting a null pointer does nothing.
    Taddeditform* form = nullptr;
    try {
        setFocus();
        form = localform(this, efuncadd, QStringLiteral("ADDPOI"), QStringLiteral("Point of Interest Add"),
                         [this](Taddeditform* f) { return POIAdd_precheckadd(f); }, QString(), mapfilename);
        // addPOI asks for the centre because it has just moved the map to the place; a click on
        // the map passes false and leaves the dialog's position alone.
        if (centreonmap && fmap)
            form->setforcedposition(fmap->screencentre());
        pointrows(form, QString(), coordtext(lng), coordtext(lat), QStringLiteral("50"), false);
        if (execform(form) == QDialog::Accepted && POIlayer) {
            // Leftovers must go before the row is built: mapeditaddrow would otherwise append the
            // new row to an old statement.
            attribsql.clear();
            fparts->pending.clear();
            const std::int32_t uid = nextUID();
            const QString name = fieldtext(form, 0);
            // The position is taken from the rows and not from lng and lat, since the operator may
            // have corrected the coordinates in the dialog.
            const double x = txttodecimaldeg(true, fieldtext(form, 1));
            const double y = txttodecimaldeg(false, fieldtext(form, 2));
            const double surface = fieldtext(form, 3).toDouble();
            // Taken once, so that the shape and the table row carry the same GMT time.
            const std::uint32_t stamp = date2int(GMTNow());
            mc::tmapshape* s = POIlayer->createshape(mc::shapetype::point);
            // x is the longitude and y the latitude. The shape needs its point and its fields, and
            // the row must be pending, before commonending saves the layer and runs the statement.
            s->addpoint({x, y});
            setrecordfields(s, uid, name, surface, poiselectedclass, stamp, false);
            mapeditaddrow(this, fparts->pending, false, uid, name, surface, poiselectedclass, stamp);
            commonending(POIlayer);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("POIAddproc"), &e);
    }
    // The form can go only now, because its rows are read after it has closed.
    delete form;
    if (fownermap)
        fownermap->setFocus();
}


void Tmapeditworkframe::addPOI(double lng, double lat)
{
    try {
        if (!fmap)
            return;
        // Before the data is loaded there is no layer to take the point: the
        // dialog would take the operator's entry and drop it.
        if (!mapsloaded) {
            vo::debuglog::error(QStringLiteral("Tmapeditworkframe.addPOI map data not loaded"));
            return;
        }
        // In forced pan the map is being moved, so the request is dropped with a log entry, just
        // as onmapclickfunc ignores clicks in that mode.
        if (fmap->mapmode() == mmforcedpan) {
            vo::debuglog::error(QStringLiteral("Tmapeditworkframe.addPOI Mapmode=mmforcedpan"));
            return;
        }
        // An open shape edit is given up without saving. canceledit ends it on the map, then
        // addeditbtnclick resets the edit state and shows a hidden original again; after that the
        // request goes on as usual.
        if (editstate != menoedit) {
            vo::debuglog::error(QStringLiteral("Tmapeditworkframe.addPOI editstate<>menoedit (") +
                                QString::number(int(editstate)) + QStringLiteral(")"));
            fmap->canceledit();
            addeditbtnclick();
        }
        if (fownermap)
            fownermap->setFocus();
        fmap->zoomtolocation(lng, lat, 1000);
        // Only the points tab can take a single place as a new object. For areas the place is just
        // marked with a label, since an area has to be drawn.
        if (mapsettabs->currentIndex() == 0)
            POIAddproc(true, lng, lat);
        else
            fmap->displayinfolabel(lng, lat, QStringLiteral("AOI Click Point"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("addPOI"), &e);
    }
}

// ---------------------------------------------------------------- points by typed coordinates

void Tmapeditworkframe::AddPointofInterest1Click()
{
    Taddeditform* form = nullptr;
    try {
        if (!mapsloaded || !POIlayer)
            return;
        form = localform(this, efuncadd, QStringLiteral("ADDPOI"), QStringLiteral("Point of Interest Add"),
                         [this](Taddeditform* f) { return POImanualAdd_precheckadd(f); }, QString(), mapfilename);
        // One dialog takes several points: flocalmultiaddproc is given the routine that stores one
        // entry, and saving is left to storechange after the dialog has closed.
        form->setcontiniousadd(true);
        form->flocalmultiaddproc = [this](Taddeditform* f) { return POImanualAddroutine(f); };
        pointrows(form, QString(), QString(), QString(), QStringLiteral("100"), false);
        // Emptied before the dialog opens, because the rows gather while it is open; clearing them
        // afterwards would lose every entry.
        attribsql.clear();
        fparts->pending.clear();
        execform(form);
        // The dialog's result does not matter here: points may have been added before it was
        // closed in whatever way, and fchangesmade tells.
        if (form->fchangesmade)
            storechange(POIlayer);
    } catch (const std::exception& e) {
        fault(QStringLiteral("AddPointofInterest1Click"), &e);
    }
    // form is still null when the data was not loaded; then no dialog was shown and the focus
    // stays where it is.
    const bool shown = form != nullptr;
    delete form;
    if (shown && fownermap)
        fownermap->setFocus();
}


int Tmapeditworkframe::POImanualAddroutine(Taddeditform* form)
{
    // Turns one entry into a shape of POIlayer and a pending row, without writing the file or the
    // database. Returns -1 when the entry was taken and 0 after an exception.
    try {
        const double x = txttodecimaldeg(true, fieldtext(form, 1));
        const double y = txttodecimaldeg(false, fieldtext(form, 2));
        const QString name = fieldtext(form, 0);
        const double surface = fieldtext(form, 3).toDouble();
        const std::int32_t uid = nextUID();
        const std::uint32_t stamp = date2int(GMTNow());
        mc::tmapshape* s = POIlayer->createshape(mc::shapetype::point);
        s->addpoint({x, y});
        setrecordfields(s, uid, name, surface, poiselectedclass, stamp, false);
        // Rows of one session share a statement: three entries make one INSERT with three groups
        // and 27 bound values.
        mapeditaddrow(this, fparts->pending, false, uid, name, surface, poiselectedclass, stamp);
        // Only the description is emptied for the next entry; the coordinates and the surface stay
        // as typed.
        if (taeditobject* f = form->field(0))
            f->Data.clear();
        form->updateeditdata(0, QString());
        return -1;
    } catch (const std::exception& e) {
        fault(QStringLiteral("POImanualAddroutine"), &e);
        return 0;
    }
}

// ---------------------------------------------------------------- the drawn area

void Tmapeditworkframe::AOIAddproc()
{
    // Called by savebtnClick while the drawing session is still open, because the polygon is read
    // from that session once the dialog is accepted.
    Taddeditform* form = nullptr;
    try {
        form = localform(this, efuncadd, QStringLiteral("ADDPOI"), QStringLiteral("Area of Interest Add"),
                         [this](Taddeditform* f) { return AOIAdd_precheckadd(f); }, QString(), mapfilename);
        form->addeditobject(QStringLiteral("Description"), QString(), QString(), QString(), QStringLiteral("descript"), QString(),
                            50, buildspinrecord(), etsimple, {}, {}, keyroutine(akpcapitals));
        if (execform(form) == QDialog::Accepted && AOIlayer && fmap) {
            // Without an edited shape nothing is created or written, although the dialog was
            // accepted.
            mc::tmapshape* edited = fmap->geteditshape();
            if (edited) {
                attribsql.clear();
                fparts->pending.clear();
                mc::tmapshape* s = AOIlayer->createshape(mc::shapetype::polygon);
                const std::int32_t uid = nextUID();
                const QString name = fieldtext(form, 0);
                // Measured on the drawn shape: the new one has no parts until setparts further
                // down.
                const double size = areasize(*edited);
                const std::uint32_t stamp = date2int(GMTNow());
                setrecordfields(s, uid, name, size, aoiselectedclass, stamp, true);
                // This total goes to the log only and decides nothing.
                int points = 0;
                for (int p = 0; p < edited->partcount(); ++p)
                    points += edited->pointcount(p);
                vo::debuglog::value(QStringLiteral("edit parts"), QString::number(edited->partcount()));
                vo::debuglog::value(QStringLiteral("edit points"), QString::number(points));
                // All parts are taken over, not just the first ring. The drawn polygon stays in
                // the edit session, which savebtnClick closes after this method returns.
                s->setparts(edited->parts());
                mapeditaddrow(this, fparts->pending, true, uid, name, size, aoiselectedclass, stamp);
                commonending(AOIlayer);
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("AOIAddproc"), &e);
    }
    delete form;
    if (fownermap)
        fownermap->setFocus();
}


// ---------------------------------------------------------------- details of a point or an area

void Tmapeditworkframe::EditDetails1Click()
{
    Taddeditform* form = nullptr;
    try {
        // The details need loaded data and a current row in a list that is not empty; otherwise
        // the method ends before a dialog exists.
        if (!mapsloaded || rowcount() == 0 || currentrow() < 0)
            return;
        mc::tmapshape* shape = findshape(activelayer, rowuid(currentrow()));
        if (!shape)
            return;
        // The table knows the object by this number. It is used for the WHERE clause, for the name
        // check through prepdata and for finding the row again.
        const std::int32_t uid = shape->field(QStringLiteral("ORIG_ID")).toInt();
        const bool areas = mapsettabs->currentIndex() == 1;
        attribsql.clear();
        fparts->pending.clear();
        if (!areas) {
            const mc::mappoint c = shape->centroid();
            form = localform(this, efuncedit, QStringLiteral("EDITPOI"), QStringLiteral("Point of Interest Edit"),
                             [this](Taddeditform* f) { return POIEdit_precheckadd(f); }, QString::number(uid), mapfilename);
            pointrows(form, shape->field(QStringLiteral("POINTNAME")).toString().trimmed(), coordtext(c.x), coordtext(c.y),
                      QString::number(shape->field(QStringLiteral("arearadius")).toLongLong()), true);
            const int result = execform(form);
            // finternaldatachange counts as a change as well, so the rows are also stored when the
            // dialog did not end with Accepted.
            if (result == QDialog::Accepted || form->finternaldatachange) {
                const QString name = fieldtext(form, 0);
                // Rounded once, and the same whole number then goes to the shape, the bound values
                // and the log text; 49.6 is stored as 50.
                const qint64 radius = std::llround(fieldtext(form, 3).toDouble());
                const std::uint32_t stamp = date2int(GMTNow());
                shape->setfield(QStringLiteral("POINTNAME"), name);
                shape->setfield(QStringLiteral("arearadius"), radius);
                shape->setfield(QStringLiteral("lastupdate"), qint64(stamp));
                // The values follow the order of the question marks, with uid last for the WHERE
                // clause.
                fparts->pending.push_back({QStringLiteral("UPDATE ") + activesqlname +
                                               QStringLiteral(" SET POINTNAME=?,arearadius=?,lastupdate=? WHERE UID=?"),
                                           {name, radius, qint64(stamp), uid}});
                // The readable form of the same update. It must not stay empty, or
                // executeattribsql would skip the pending statement.
                attribsql = QStringLiteral("UPDATE ") + activesqlname + QStringLiteral(" SET POINTNAME='") + checkstring(name) +
                            QStringLiteral("',arearadius=") + QString::number(radius) + QStringLiteral(",lastupdate=") +
                            QString::number(stamp) + QStringLiteral(" WHERE UID=") + QString::number(uid);
                const double x = txttodecimaldeg(true, fieldtext(form, 1));
                const double y = txttodecimaldeg(false, fieldtext(form, 2));
                // Compared as eight-decimal texts, because the rows were filled with rounded
                // values. A longitude of 4.1234567891 is shown as 4.12345679 and read back as that
                // number; a direct comparison would see a move, while the texts are equal and the
                // shape keeps its exact position.
                if (coordtext(x) != coordtext(c.x) || coordtext(y) != coordtext(c.y))
                    shape->setparts({mc::mappart{mc::mappoint{x, y}}});
                detailsending(POIlayer, uid);
            }
        } else {
            // For an area the dialog changes the name only; its outline is edited on the map
            // through activateshapeedit and savebtnClick.
            form = localform(this, efuncedit, QStringLiteral("EDITAOI"), QStringLiteral("Area of Interest Edit"),
                             [this](Taddeditform* f) { return AOIEdit_precheckadd(f); }, QString::number(uid), mapfilename);
            const QString old = shape->field(QStringLiteral("AREANAME")).toString().trimmed();
            form->addeditobject(QStringLiteral("Description"), QString(), old, old, QStringLiteral("descript"), QString(), 50,
                                buildspinrecord(), etsimple, {}, {}, keyroutine(akpcapitals));
            const int result = execform(form);
            if (result == QDialog::Accepted || form->finternaldatachange) {
                const QString name = fieldtext(form, 0);
                const std::uint32_t stamp = date2int(GMTNow());
                shape->setfield(QStringLiteral("AREANAME"), name);
                shape->setfield(QStringLiteral("lastupdate"), qint64(stamp));
                // Two columns and the uid, bound in the order of the question marks; areasize is
                // left as it is.
                fparts->pending.push_back({QStringLiteral("UPDATE ") + activesqlname +
                                               QStringLiteral(" SET AREANAME=?,lastupdate=? WHERE UID=?"),
                                           {name, qint64(stamp), uid}});
                attribsql = QStringLiteral("UPDATE ") + activesqlname + QStringLiteral(" SET AREANAME='") + checkstring(name) +
                            QStringLiteral("',lastupdate=") + QString::number(stamp) + QStringLiteral(" WHERE UID=") +
                            QString::number(uid);
                detailsending(AOIlayer, uid);
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("EditDetails1Click"), &e);
    }
    // Also reached after an exception, or when detailsending stopped because the layer had nothing
    // to save, so no statement is left over for the next change.
    fparts->pending.clear();
    const bool shown = form != nullptr;
    delete form;
    if (shown && fownermap)
        fownermap->setFocus();
}

namespace {

// The table has the name of the layer's file up to the first dot: "/data/points.shp" gives
// "points". A null layer gives an empty name, for which nametaken finds nothing.
QString tableof(const mc::tmaplayer* layer)
{
    return layer ? QFileInfo(layer->path()).fileName().section(QLatin1Char('.'), 0, 0) : QString();
}

// The checks of the point and area dialogs: a description; for points typed
// coordinates; and, unless none is asked for, a name that no other object of
// the table has (edit: the prepared id text names the object itself).
int checkobjectform(Taddeditform* form, const mc::tmaplayer* layer, bool areas, bool coordinates, bool unique, bool edit)
{
    // Returns -1 when everything passes, else the row at fault. The checks on the form come first
    // and the database search last, so an incomplete entry costs no query.
    const QString name = fieldtext(form, 0);
    if (name.trimmed().isEmpty()) {
        seterror(form, 0, QStringLiteral("Description cannot be left empty"));
        return 0;
    }
    if (coordinates) {
        // A result of 1 or 2 is the longitude or latitude row and is handed on unchanged.
        const int coords = checkcoordinates(form);
        if (coords >= 0)
            return coords;
    }
    if (!unique)
        return -1;
    std::int32_t uid = 0;
    // Without a readable id the object's own row could not be left out of the search, and its
    // unchanged name would be reported as taken. The name check is therefore skipped.
    if (edit && !mapeditclassid(form->fprepdata, uid))
        return -1;
    if (nametaken(tableof(layer), areas ? QStringLiteral("AREANAME") : QStringLiteral("POINTNAME"), name, edit ? &uid : nullptr)) {
        seterror(form, 0, areas ? QStringLiteral("Area Name already exists") : QStringLiteral("Point Name already exists"));
        return 0;
    }
    return -1;
}

} // namespace

// A check that fails by an exception lets the input pass (and is logged).
int Tmapeditworkframe::guardedcheck(const char* method, const std::function<int()>& check)
{
    try {
        return check();
    } catch (const std::exception& e) {
        fault(QLatin1String(method), &e);
        return -1;
    }
}

int Tmapeditworkframe::POIAdd_precheckadd(Taddeditform* form)
{
    // The four flags are areas, coordinates, unique and edit: a new point needs valid coordinates
    // and a name not yet in the table.
    return guardedcheck("POIAdd_precheckadd", [&] { return checkobjectform(form, POIlayer, false, true, true, false); });
}

int Tmapeditworkframe::POImanualAdd_precheckadd(Taddeditform* form)
{
    // Names may repeat in the continuous add. The rows of the running session reach the table only
    // after the dialog closes, so a search could not find them anyway.
    return guardedcheck("POImanualAdd_precheckadd", [&] { return checkobjectform(form, POIlayer, false, true, false, false); });
}

int Tmapeditworkframe::AOIAdd_precheckadd(Taddeditform* form)
{
    // The outline comes from the map, so there are no coordinate rows to check, only the name.
    return guardedcheck("AOIAdd_precheckadd", [&] { return checkobjectform(form, AOIlayer, true, false, true, false); });
}

int Tmapeditworkframe::POIEdit_precheckadd(Taddeditform* form)
{
    // With edit set, the object's own row is left out of the name search, so an unchanged name
    // passes.
    return guardedcheck("POIEdit_precheckadd", [&] { return checkobjectform(form, POIlayer, false, true, true, true); });
}

int Tmapeditworkframe::AOIEdit_precheckadd(Taddeditform* form)
{
    // As for a new area, but the area's own row does not count as a duplicate.
    return guardedcheck("AOIEdit_precheckadd", [&] { return checkobjectform(form, AOIlayer, true, false, true, true); });
}
