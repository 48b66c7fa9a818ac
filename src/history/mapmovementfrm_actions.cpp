// What the operator does with the rows of the movement panel: focus, open the
// single trip view, highlight a drawn trip, the rows' buttons and video
// commands, stepping the trip view and passing on edit-map changes.

#include "history/mapmovementfrm.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/flyingcontainer.h"
#include "foundation/listcontrolobject.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "history/movementvideo.h"
#include "history/mapmovementfrm_storedvideo.h"
#include "history/tripdbfunc.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripsummarydisplayfrm.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "shell/mainformservices.h"
#include "tracking/assetvideobuttons.h"
#include "video/recorded/videopickfrme.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keeps the low 32 bits of the address and writes them as eight upper-case hex digits, padded with
// zeros: 0x1a2b becomes 00001A2B. On a 64-bit build two addresses that differ only in their upper
// half give the same text.
QString movementactionshex(const void* p)
{
    return QStringLiteral("%1").arg(quintptr(p) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void Tmapmovementframe::listlistClick(QObject* sender)
{
    (void)sender;
    if (fstopping)
        return;
    listpanel->setFocus();
}

// Focus moves to the list whatever was clicked; a sender that is null or no summary row ends the
// handler there. The map is optional: without one the trip view still opens. The single trip set
// on the map here is taken back by activeatetripdisplayclose.
void Tmapmovementframe::listlistdblClick(QObject* sender)
{
    if (fstopping)
        return;
    try {
        listpanel->setFocus();
        auto* row = dynamic_cast<Ttripsummarydisplayframe*>(sender);
        if (!row)
            return;
        if (amovementmap* m = movementmap()) {
            m->setsingletrip(htableref, row->UID());
            m->zoomtotrip(row->UID());
        }
        activeatetripdisplay(row);
    } catch (const std::exception& e) {
        report("listlistdblClick", e);
    }
}

void Tmapmovementframe::listlistLongClick(QObject* sender)
{
    if (fstopping)
        return;
    try {
        listpanel->setFocus();
        auto* row = dynamic_cast<Ttripsummarydisplayframe*>(sender);
        // The highlight is for movement types ordered before motparked, and of those only for rows
        // whose ActiveTrip is true. The tests run left to right, so the row is known to exist
        // before it is asked.
        if (!row || row->MovementType() >= motparked || !row->ActiveTrip())
            return;
        if (amovementmap* m = movementmap()) {
            m->setfocusedtrip(htableref, row->UID());
            m->zoomtotrip(row->UID());
        }
    } catch (const std::exception& e) {
        report("listlistLongClick", e);
    }
}

// Works out which control of the row was used by comparing sendobj with the row's own widgets.
// Each match returns at once, so an object reaches the video command at the end only if it is none
// of them.
void Tmapmovementframe::listitemclick(QObject* sender, QObject* sendobj)
{
    if (fstopping)
        return;
    try {
        listpanel->setFocus();
        auto* row = dynamic_cast<Ttripsummarydisplayframe*>(sender);
        if (!row)
            return;
        // An end-of-trip row stands for the place where the trip ended; the other movement types
        // use their start position.
        const afloatpoint at = row->MovementType() == motendtrip ? row->EndPos() : row->StartPos();
        if (sendobj == row->funcbtn1 || sendobj == static_cast<QObject*>(row->displayicon)) {
            if (amovementmap* m = movementmap())
                m->zoomtolocation(at, 1000);
            return;
        }
        if (sendobj == row->funcbtn2) {
            amainformservices* s = mainformservices();
            // The point goes over with y first and x second, and only if the shell reports an edit
            // map for the asset's organisation.
            if (s && s->haseditmap(assetdetails.orgid))
                s->addeditmappoi(assetdetails.orgid, at.y, at.x);
            return;
        }
        if (sendobj == row->tripavplaybtn || sendobj == row->parkedAVPlaybtn) {
            Tvideopickframe* pick = newvideopicker(popupform, datasystem ? datasystem->systemdb : nullptr, htableref,
                                                   activeassetid, row->StartTime(), row->EndTime());
            // The popup is anchored to the trip play button while that is visible, otherwise to
            // the button that was clicked. The x offset is minus the picker's width: a picker 300
            // wide gives -300.
            popupform->showfrom(row->tripavplaybtn->isVisible() ? row->tripavplaybtn : static_cast<QWidget*>(sendobj),
                                QPoint(-pick->width(), 0));
            return;
        }
        if (const auto* info = dynamic_cast<const ageneralinfoobj*>(sendobj)) {
            // The video button group is shared by all rows, so it is given the panel's current
            // asset before the row's command and period are passed on.
            frowvideo->setasset(activeassetid, assetdetails.assetname, 0, 0, assetdetails.orgid, assetdetails.videodevice,
                                assetdetails.videodevtype);
            rowvideocommand(frowvideo, *info, rowvideoperiod(row->MovementType(), row->StartTime(), row->EndTime()));
        }
    } catch (const std::exception& e) {
        report("listitemclick", e);
    }
}

void Tmapmovementframe::activeatetripdisplay(Ttripsummarydisplayframe* row)
{
    // An open view is not refilled from here: the call does nothing until the covering panel has
    // been hidden again. isHidden tells whether the panel itself was hidden, regardless of whether
    // its parents are on screen.
    if (fstopping || !row || !fullassetdisplaypanel->isHidden())
        return;
    try {
        fullassetdisplaypanel->setGeometry(0, 0, width(), height());
        fullassetdisplaypanel->show();
        fullassetdisplaypanel->raise();
        // The view and its layout are made at the first opening and kept; later openings only fill
        // in the fields below.
        if (!tripdisplayframe) {
            tripdisplayframe = new Tsingletripviewframe(fullassetdisplaypanel);
            tripdisplayframe->setObjectName(QStringLiteral("mtdf") + movementactionshex(tripdisplayframe));
            tripdisplayframe->fmovementowner = this;
            tripdisplayframe->fcloseprocedure = [this](QObject*) { activeatetripdisplayclose(); };
            tripdisplayframe->fprionextprocedure = [this](QObject* s) { tripdisplaypriornext(s); };
            auto* fill = new QVBoxLayout(fullassetdisplaypanel);
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(tripdisplayframe);
        }
        tripdisplayframe->ftripfileid = htableref;
        tripdisplayframe->fmovementtype = row->MovementType();
        tripdisplayframe->fUID = row->UID();
        // showtripitem takes the asset from this field, so stepping stays with the asset the view
        // was opened for.
        tripdisplayframe->fassetid = activeassetid;
        tripdisplayframe->fdevtype = activedevtype;
        tripdisplayframe->fmap = movementmap();
        tripdisplayframe->ftripdetails = row->Tripdetails();
        tripdisplayframe->fassetdetails = assetdetails;
        tripdisplayframe->show();
        tripdisplayframe->activatedisplay(false);
        tripdisplayframe->setFocus();
    } catch (const std::exception& e) {
        report("activeatetripdisplay", e);
    }
}

// Hides the view without destroying it, then clears the trip marker and passes -1 where opening
// passed the row's UID. A call while the panel is already hidden changes nothing.
void Tmapmovementframe::activeatetripdisplayclose()
{
    if (fstopping || fullassetdisplaypanel->isHidden())
        return;
    try {
        fullassetdisplaypanel->hide();
        listpanel->setFocus();
        if (amovementmap* m = movementmap()) {
            m->cleartripmarker(htableref);
            m->setsingletrip(htableref, -1);
        }
    } catch (const std::exception& e) {
        report("activeatetripdisplayclose", e);
    }
}

// Reads one parked period or trip by UID and puts it into the existing trip view. Returns false,
// with view and map untouched, if there is no database, the prefix is not valid or no row matches.
// The caller must make sure tripdisplayframe exists and must catch exceptions.
bool Tmapmovementframe::showtripitem(bool parked, std::int32_t target)
{
    vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
    // Table names cannot be bound as query parameters, so the prefix has to pass this check before
    // it is joined into the SQL text.
    if (!db || !tripdbfunc::validprefix(htableref))
        return false;
    using namespace tripdbfunc;
    vo::db::Query q(db);
    q.setSQL(QStringLiteral("SELECT a.*,") + requestrefcolumn(htableref) + QStringLiteral("FROM ")
             + tablename(htableref, parked ? QStringLiteral("mapstationary") : QStringLiteral("maptrips"))
             + QStringLiteral(" a WHERE a.assetid=") + QString::number(tripdisplayframe->fassetid)
             + QStringLiteral(" AND a.UID=") + QString::number(target));
    q.open();
    if (q.isEmpty())
        return false;
    zqtripdetailsrecord t;
    if (parked) {
        t.starttime = std::uint32_t(fieldint(q, "stime"));
        t.endtime = std::uint32_t(fieldint(q, "etime"));
        t.avbtnvisible = fieldint(q, "requestref") > 0;
        // A parked period has a single position and description, so start and end get the same
        // values.
        t.startpos = t.endpos = {fielddouble(q, "locationlong"), fielddouble(q, "locationlat")};
        t.startlocation = t.endlocation = RTrim(fieldtext(q, "locationdesc"));
    } else {
        readtripfields(q, t);
    }
    t.valid = true;
    // Set after readtripfields, so a trip reached by stepping is shown as motstarttrip, even if
    // the view was opened from an end-of-trip row.
    t.triptype = parked ? motparked : motstarttrip;
    t.UID = target;
    // Takes the colour held for this UID in colorlist; a UID without an entry falls back to
    // colourvalue(1).
    t.tripcolor = std::int32_t(colorlist.value(target, colourvalue(1)));
    tripdisplayframe->fmovementtype = parked ? motparked : motstarttrip;
    tripdisplayframe->fUID = target;
    tripdisplayframe->ftripdetails = t;
    if (amovementmap* m = movementmap()) {
        m->setsingletrip(htableref, target);
        m->zoomtotrip(target);
    }
    tripdisplayframe->activatedisplay(false);
    tripdisplayframe->setFocus();
    return true;
}

void Tmapmovementframe::tripdisplaypriornext(QObject* sender)
{
    if (fstopping || !tripdisplayframe)
        return;
    try {
        // Read before showtripitem runs, because that call overwrites fmovementtype.
        const bool parkedview = tripdisplayframe->fmovementtype == motparked;
        if (sender == tripdisplayframe) {
            // The view asks for the item beside it: a trip beside a parked period, a parked period beside a trip.
            showtripitem(!parkedview, tripdisplayframe->NewUID());
            return;
        }
        // Previous and next stay within one kind of item. With visibletrips 12, 15, 19 and 15
        // shown, previous gives index 0, UID 12, and next gives index 2, UID 19; next on 19 gives
        // index 3, equal to the count, and nothing happens.
        const TIntList& list = parkedview ? parkedlist : visibletrips;
        const int at = list.IndexOf(tripdisplayframe->fUID);
        if (at < 0)
            return;
        // Any sender other than the previous button counts as next.
        const int next = sender == tripdisplayframe->prevtripbtn ? at - 1 : at + 1;
        if (next < 0 || next >= list.Count())
            return;
        showtripitem(parkedview, std::int32_t(list.Get(next)));
    } catch (const std::exception& e) {
        report("tripdisplaypriornext", e);
    }
}

void Tmapmovementframe::editmapchange(const QString& data)
{
    if (fstopping)
        return;
    try {
        bool ok = false;
        const qint64 orgid = getxmltag(data, QStringLiteral("orgid")).trimmed().toLongLong(&ok);
        // A missing or non-numeric orgid leaves ok false, and a negative one is refused, so
        // neither can match the asset's organisation. A view that was built but is now hidden is
        // reset too.
        if (ok && orgid >= 0 && orgid == qint64(assetdetails.orgid) && tripdisplayframe)
            tripdisplayframe->reseteditmaps();
    } catch (const std::exception& e) {
        report("editmapchange", e);
    }
}

void Tmapmovementframe::storedvideochange(const QString& data)
{
    if (fstopping)
        return;
    try {
        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        if (!db || !tripdbfunc::validprefix(htableref))
            return;
        // The replaceable fuserid wins when set; otherwise the comms engine supplies the user, and
        // without an engine the id is 0.
        const std::uint32_t user = fuserid ? fuserid() : (datasystem && datasystem->fcommsengine ? datasystem->fcommsengine->UserID() : 0);
        // The update comes first in the condition, so it runs even when there is no notify engine.
        // The refresh message goes out only for the result applied.
        if (movementstoredvideo::storedvideoupdate(*db, htableref, data, user) == movementstoredvideo::aupdateresult::applied
            && SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrtstorevideopanel, snmidstoredvideorefresh, htableref);
    } catch (const std::exception& e) {
        report("storedvideochange", e);
    }
}

asnapshotviewpanel* Tmapmovementframe::SnapScanner()
{
    // fsnapwidget turns null by itself when the scanner's widget is destroyed, which the plain
    // pointer cannot do. Testing it keeps a dangling fsnapviewframe from being handed out.
    return fsnapwidget ? fsnapviewframe : nullptr;
}

void Tmapmovementframe::setSnapScanner(asnapshotviewpanel* scanner)
{
    fsnapviewframe = scanner;
    // Both members must change together, since the getter judges one by the other; a null scanner
    // clears both.
    fsnapwidget = scanner ? scanner->widget() : nullptr;
}
