// The parts of the map frame that sit on top of the map: the movable track
// info panel with the tracking strip, the expand panel of the web-map
// functions, printing the web map as a map report, the lists of the client's
// places that match search words, the float button and two developer items.

#include "gis/mapfrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/UIntList.h"
#include "foundation/universal.h"
#include "gis/mapfrme_services.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "webmap/googlemapfunc.h"

#include <QAction>
#include <QImage>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

amapframeservices& mapframeservices()
{
    // Created on the first call and shared by every caller; the reference lets the higher layers
    // fill in the functions in place.
    static amapframeservices services;
    return services;
}

namespace {

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The button's image doubles as state: trackinfoactivate sets one of these two, and
// trackinfobtnClick refuses to open the panel while it is imagenothing.
constexpr int imagenothing = 13;
constexpr int imagesomething = 14;

// The place names of the layer (field titlefield) containing every word, the
// first 20 found, sorted by name; the word "€ALL€" takes every place.
void searchplaces(tmaplayer* layer, const QString& filter, const QString& titlefield, const QStringList& words,
                  std::vector<zqtextsearchrecord>& list)
{
    const bool all = words.contains(QStringLiteral("€ALL€"));
    // Held for the whole loop, because the shapes found are read through pointers while the list
    // is filled.
    std::lock_guard g(layer->mutex());
    // Searching the layer's full extent leaves only the filter and the words to narrow the result.
    for (const tmapshape* s : layer->findshapes(layer->extent(), filter)) {
        QString title = s->field(titlefield).toString();
        while (title.endsWith(QLatin1Char(' ')))
            title.chop(1);
        int found = 0;
        // With the all-places word present every word counts as found, so other words beside it no
        // longer restrict anything.
        for (const QString& w : words)
            if (all || title.contains(w, Qt::CaseInsensitive))
                ++found;
        // Every word must occur, in any order and case: "gate" and "north" both match "North Gate
        // 2", giving 2 of 2, while "South Gate" gives 1 and is passed over.
        if (found != words.size())
            continue;
        zqtextsearchrecord r;
        r.title = title;
        const auto c = s->centroid();
        r.longitude = c.x;
        r.latitude = c.y;
        r.id = std::uint32_t(s->uid());
        list.push_back(r);
        if (list.size() >= 20)
            break;
    }
}

} // namespace

// ---------------------------------------------------------------- the track info panel

void Tmapframe::trackinfoactivate()
{
    try {
        // Cleared before the early return, so it is false afterwards even when the frame is
        // stopping or has no panel.
        ftriggerpostinfobtn = false;
        if (fstopping || !trackinfopanel)
            return;
        zqtrackinfotype kind = titunknown;
        const auto rec = ftriplayermanager.find(factivetripsfile);
        // The order is the priority: a video replay wins over a trip with a visible marker, and
        // that wins over a followed asset. The iterator is compared with end() before it is read,
        // since the active file may have no entry.
        if (factivereplaytype == ratvideo)
            kind = titvideo;
        else if (!factivetripsfile.trimmed().isEmpty() && !ftripslist.empty() && rec != ftriplayermanager.end()
                 && rec->second.tripmarkervisible)
            kind = titmovement;
        else if (ffocusedasset != 0)
            kind = titfollow;
        if (kind == titunknown) {
            setbuttonimage(trackinfobtn, mapselectimages, imagenothing);
            // Resetting the kind as well makes the next real kind count as a change.
            if (trackinfodisplay)
                trackinfodisplay->setinfotype(titunknown);
            trackinfopanel->hide();
            return;
        }
        setbuttonimage(trackinfobtn, mapselectimages, imagesomething);
        // A change to follow or movement closes an open panel; the video kind keeps it open.
        if (kind != titvideo && trackinfodisplay && trackinfodisplay->TrackInfoType() != kind)
            trackinfopanel->hide();
        // Set only after the comparison above, which needs the previous kind.
        if (trackinfodisplay)
            trackinfodisplay->setinfotype(kind);
        // Asked again because the panel may just have been hidden: going from follow to movement
        // closes it, so nothing is filled in until the user reopens it.
        if (getinfopanelvisible())
            populatetrackinfo();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.trackinfoactivate : ") + what(e));
    }
}

void Tmapframe::populatetrackinfo()
{
    try {
        if (fstopping || !getinfopanelvisible() || !trackinfodisplay)
            return;
        // The display is told the followed asset before the position is shown, so both belong to
        // the same asset.
        if (trackinfodisplay->TrackInfoType() == titfollow)
            trackinfodisplay->setassetid(ffocusedasset);
        displaypositionInfo(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.populatetrackinfo : ") + what(e));
    }
}

// Toggles the panel. Closing is possible whatever the button shows, but opening needs an image
// other than imagenothing.
void Tmapframe::trackinfobtnClick(QObject* Sender)
{
    (void)Sender;
    try {
        if (fstopping || !trackinfopanel)
            return;
        if (getinfopanelvisible()) {
            trackinfopanel->hide();
            return;
        }
        if (buttonimage(trackinfobtn) == imagenothing)
            return;
        const QRect outer = mappager->geometry().adjusted(mapgapleft, mapgaptop, -mapgapright, -mapgapbottom);
        // The map area may have changed since the panel was last placed, so the panel is brought
        // back inside it before it is shown.
        trackinfopanel->move(ForceRectInside(outer, trackinfopanel->geometry()));
        trackinfopanel->raise();
        trackinfopanel->show();
        // Has to come after show(), as populatetrackinfo returns at once while the panel is
        // hidden.
        populatetrackinfo();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.trackinfobtnClick : ") + what(e));
    }
}

// The panel's own visibility: an open panel stays open while the frame itself
// is hidden (a map on a page behind another, or not shown yet).
bool Tmapframe::getinfopanelvisible() const { return trackinfopanel && !trackinfopanel->isHidden(); }

// Goes through the click handler so that opening obeys the same conditions; setting true can
// therefore leave the panel closed when there is nothing to show.
void Tmapframe::setinfopanelvisible(bool value)
{
    if (value != getinfopanelvisible())
        trackinfobtnClick(trackinfobtn);
}

void Tmapframe::setfollowposrecord(const auipositionrecord& value) { setpositiondatarecord(value, titfollow); }
void Tmapframe::settrackposrecord(const auipositionrecord& value) { setpositiondatarecord(value, titmovement); }
void Tmapframe::setvideoposrecord(const auipositionrecord& value) { setpositiondatarecord(value, titvideo); }

// Stores the record for its kind even while the panel is closed, so that opening it shows the
// latest one. An unknown kind stores nothing.
void Tmapframe::setpositiondatarecord(const auipositionrecord& value, std::uint8_t kind)
{
    try {
        if (fstopping)
            return;
        if (kind == titfollow) {
            ffollowposdata = value;
        } else if (kind == titmovement || kind == titvideo) {
            // Both replay records are written under the replay lock, which is released before the
            // display is triggered.
            std::lock_guard g(*freplayassetslock);
            (kind == titmovement ? ftrackposdata : fvideoposdata) = value;
        }
        // Uses the trigger instead of calling displaypositionInfo here, so this method does no
        // drawing itself.
        if (getinfopanelvisible() && trackinfodisplaytrigger)
            trackinfodisplaytrigger->trigger();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.setpositiondatarecord : ") + what(e));
    }
}

void Tmapframe::displaypositionInfo(QObject* Sender)
{
    (void)Sender;
    try {
        if (fstopping || !getinfopanelvisible() || !trackinfodisplay)
            return;
        // The kind set in the display, not the record that arrived last, decides which data is
        // shown; a video record arriving during follow leaves the follow data on the panel.
        switch (trackinfodisplay->TrackInfoType()) {
        case titfollow:
            trackinfodisplay->populatepositioninfo(ffollowposdata);
            break;
        case titmovement:
            trackinfodisplay->populatepositioninfo(trackposdata());
            break;
        case titvideo:
            trackinfodisplay->populatepositioninfo(videoposdata());
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.displaypositionInfo : ") + what(e));
    }
}

// The panel is dragged by any of its parts. While the mouse is grabbed the
// panel is held inside the map pages less their gaps (the cursor itself stays free).
void Tmapframe::trackinfopanelMouseDown(QObject* Sender, const QPoint& globalpos)
{
    (void)Sender;
    try {
        if (fstopping || !trackinfopanel)
            return;
        // Marks a drag in progress; the move and release handlers do nothing without it.
        trackinfomovebusy = true;
        // With the mouse grabbed, moves and the release still reach the panel when the cursor has
        // left it.
        trackinfopanel->grabMouse();
        trackinfostartpos = globalpos;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.trackinfopanelMouseDown : ") + what(e));
    }
}

void Tmapframe::trackinfopanelMouseMove(QObject* Sender, const QPoint& globalpos)
{
    (void)Sender;
    try {
        if (!trackinfomovebusy || !trackinfopanel)
            return;
        const QRect outer = mappager->geometry().adjusted(mapgapleft, mapgaptop, -mapgapright, -mapgapbottom);
        // Shifts by the distance since the previous event: from (100,100) to (110,95) the panel
        // goes 10 right and 5 up.
        const QRect moved = trackinfopanel->geometry().translated(globalpos - trackinfostartpos);
        trackinfopanel->move(ForceRectInside(outer, moved));
        // Updated even when the panel was held at the edge, so it moves back as soon as the cursor
        // turns round, without first making up the overshoot.
        trackinfostartpos = globalpos;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.trackinfopanelMouseMove : ") + what(e));
    }
}

void Tmapframe::trackinfopanelMouseUp(QObject* Sender, const QPoint& globalpos)
{
    (void)Sender;
    (void)globalpos;
    try {
        // A release without a preceding press neither frees the mouse nor saves a position.
        if (!trackinfopanel || !trackinfomovebusy)
            return;
        trackinfopanel->releaseMouse();
        trackinfomovebusy = false;
        // The position is saved once per drag, not on each move. The inner call makes the Left tag
        // and the outer one adds Top to it.
        options().saveparameter(
            QStringLiteral("MAPINFOPANEL"),
            addxmltag(addxmltag(QString(), QStringLiteral("Left"), QString::number(trackinfopanel->x())),
                      QStringLiteral("Top"), QString::number(trackinfopanel->y())));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.trackinfopanelMouseUp : ") + what(e));
    }
}

// ---------------------------------------------------------------- float, expand, directions

void Tmapframe::floatmapbtnClick(QObject* Sender)
{
    (void)Sender;
    try {
        if (!ffloatmapproc)
            return;
        // The map is paused while the float function runs and resumed on both ways out; the inner
        // handler rethrows so that the outer one still logs the fault.
        if (gm)
            gm->setpaused(true);
        try {
            ffloatmapproc(this);
        } catch (...) {
            if (gm)
                gm->setpaused(false);
            throw;
        }
        if (gm)
            gm->setpaused(false);
        // Reached only when floating succeeded, once the map is running again.
        browserresize(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.floatmapbtnClick : ") + what(e));
    }
}

void Tmapframe::mapexpandbtnClick(QObject* Sender)
{
    (void)Sender;
    try {
        if (!mapexpandpanel)
            return;
        // The panel's own flag: a frame on a page behind another is not visible
        // on screen, yet its open panel must not toggle closed.
        if (!mapexpandpanel->isHidden()) {
            mapexpandpanel->hide();
            setbuttonimage(mapexpandbtn, expandbtns, 0);
            return;
        }
        mapexpandpanel->show();
        // Built on first opening and then kept, as closing only hides the panel. If creation gives
        // nothing, the next opening tries again.
        if (!fgooglemapfunctions) {
            fgooglemapfunctions = creategooglemapfuncpanel(mapexpandpanel);
            if (fgooglemapfunctions) {
                QWidget* w = fgooglemapfunctions->widget();
                // The name is made from the low 32 bits of the frame's address, so that several
                // frames can be told apart: 0x1A2B3C gives "GMF001A2B3C".
                w->setObjectName(QStringLiteral("GMF")
                                 + QString::number(quintptr(this) & 0xFFFFFFFFu, 16).toUpper().rightJustified(8, '0'));
                // A Qt widget holds one layout, so an existing one is reused.
                if (!mapexpandpanel->layout()) {
                    auto* l = new QVBoxLayout(mapexpandpanel);
                    l->setContentsMargins(0, 0, 0, 0);
                }
                mapexpandpanel->layout()->addWidget(w);
                fgooglemapfunctions->fownermap = this;
            }
        }
        // Called on every opening, not just the first, and after the owner map has been set.
        if (fgooglemapfunctions)
            fgooglemapfunctions->delayedstart();
        setbuttonimage(mapexpandbtn, expandbtns, 1);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.mapexpandbtnClick : ") + what(e));
    }
}

// The web-map functions opened in the expand panel, for system-level operators only.
static agooglemapfuncpanel* openedfunctions(Tmapframe& f)
{
    if (options().userlevel != ulsystem)
        return nullptr;
    // Clicked only while hidden, because the same click would close an open panel.
    if (f.mapexpandpanel && f.mapexpandpanel->isHidden())
        f.mapexpandbtnClick(f.mapexpandbtn);
    // The frame keeps ownership. The result is null when the functions could not be created, so
    // callers test it.
    return f.fgooglemapfunctions.get();
}

void Tmapframe::triggernavigate(const afloatpoint& point, const QString& placeid, const QString& locationtext)
{
    try {
        // Opens the expand panel as a side effect; for operators below system level the call does
        // nothing.
        if (agooglemapfuncpanel* p = openedfunctions(*this))
            p->triggernavigate(point, placeid, locationtext);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.triggernavigate : ") + what(e));
    }
}

void Tmapframe::triggerassetroute(std::uint32_t assetid, const QString& assetname)
{
    try {
        if (agooglemapfuncpanel* p = openedfunctions(*this))
            p->triggerassetroute(assetid, assetname);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.triggerassetroute : ") + what(e));
    }
}

// ---------------------------------------------------------------- printing

void Tmapframe::PrintMapmenuClick(QObject* Sender)
{
    (void)Sender;
    try {
        // The picture of the page that shows: the local map draws itself, as
        // the browser's panel behind it holds no picture then.
        QImage picture;
        // A snapshot function, when set, takes precedence over both map types.
        if (fmapsnapshot)
            picture = fmapsnapshot();
        else if (getactivemaptype() == mftgis && gis)
            picture = gis->renderimage();
        else if (mappanel)
            picture = mappanel->grab().toImage();
        if (picture.isNull())
            return;
        const amapframeservices& services = mapframeservices();
        if (!services.buildmapreport)
            return;
        // Holding Ctrl has an effect only for developers; for others the flag stays false.
        const bool templ = isCtrlDown() && options().developer;
        const QString result =
            services.buildmapreport(parentWidget() ? parentWidget() : this, picture, QStringLiteral("Vehicle Map Report"), templ);
        if (result.isEmpty())
            return;
        // The first five characters tell an error from a file path, and the rest is the message:
        // "ERRORNo printer" shows "No printer".
        if (result.left(5).compare(QLatin1String("ERROR"), Qt::CaseInsensitive) == 0)
            showmsgwindow(this, ncterror, result.mid(5), {});
        else if (services.openreceivedreports)
            services.openreceivedreports(result);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.PrintMapmenuClick : ") + what(e));
    }
}

// ---------------------------------------------------------------- place lists

namespace {

void populatesearchlist(Tmapframe& f, tmaplayer* editlayer, tmaplayer* clientlayer, const QString& titlefield,
                        std::vector<zqtextsearchrecord>& list, const QStringList& words)
{
    // Cleared first, so a search without words, without a layer or with a failing query leaves no
    // results from an earlier one.
    list.clear();
    if (words.isEmpty())
        return;
    // The edit layer is preferred and searched without a filter. Only the client layer is narrowed
    // to the first organisation in the list, for example "ownerid=7"; with an empty list it is
    // searched unfiltered.
    tmaplayer* layer = editlayer;
    QString filter;
    if (!layer) {
        layer = clientlayer;
        if (f.clientorglist && f.clientorglist->Count() > 0)
            filter = QStringLiteral("ownerid=") + QString::number(f.clientorglist->Integers(0));
    }
    if (!layer)
        return;
    // The search needs an active layer, so the earlier state is remembered and put back on success
    // and on failure alike.
    const bool wasactive = layer->active();
    layer->setactive(true);
    try {
        searchplaces(layer, filter, titlefield, words, list);
    } catch (...) {
        layer->setactive(wasactive);
        throw;
    }
    layer->setactive(wasactive);
    // Sorts only the places already picked, so the 20 are not the alphabetically first of all
    // matches. Case counts: "Zoo" comes before "apple".
    std::sort(list.begin(), list.end(), [](const zqtextsearchrecord& a, const zqtextsearchrecord& b) {
        return QString::compare(a.title, b.title, Qt::CaseSensitive) < 0;
    });
}

} // namespace

// Differs from the area search only in its layers and title field. A fault is logged and not
// passed on, so the caller simply gets the list as it stands.
void Tmapframe::populatePOISearchList(std::vector<zqtextsearchrecord>& list, const QStringList& words)
{
    try {
        populatesearchlist(*this, fpoieditlayer, fpoilayer, QStringLiteral("POINTNAME"), list, words);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.populatePOISearchList : ") + what(e));
    }
}

void Tmapframe::populateAOISearchList(std::vector<zqtextsearchrecord>& list, const QStringList& words)
{
    try {
        populatesearchlist(*this, faoieditlayer, faoilayer, QStringLiteral("AREANAME"), list, words);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.populateAOISearchList : ") + what(e));
    }
}

// ---------------------------------------------------------------- developer items

void Tmapframe::est1Click(QObject* Sender)
{
    (void)Sender;
    refreshclusters(this);
}

void Tmapframe::DebugToggle1Click(QObject* Sender)
{
    (void)Sender;
    try {
        if (!gm)
            return;
        gm->fdebug = !gm->fdebug;
        if (DebugToggle1) {
            // A Qt action shows a check mark only when it is checkable, so that comes first; the
            // mark is then set from fdebug, so the two cannot drift apart.
            DebugToggle1->setCheckable(true);
            DebugToggle1->setChecked(gm->fdebug);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.DebugToggle1Click : ") + what(e));
    }
}
