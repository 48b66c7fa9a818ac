// The map frame's function menu, status-bar buttons, focus-in, the clicks on
// the map and its markers with the asset information card they open, and the
// further events of the web page.

#include "gis/mapfrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "data/globals.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "gis/mapinfocard.h"
#include "gis/mapfrme_objects.h"
#include "gis/mapfrme_services.h"
#include "gis/mappointinfofrme.h"
#include "gis/maptripinfofrme.h"
#include "gis/tatukgisfunc_editdesc.h"
#include "gis/tatukgisfunc_search.h"
#include "gis/tatukgisfunc_engine.h"
#include "webmap/googlemapfunc.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/mapviewer.h"

#include <QAction>
#include <QColor>
#include <QLineEdit>
#include <QToolButton>
#include <QCursor>
#include <algorithm>
#include <QFileInfo>
#include <QEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Tag of a menu item: 0 hidden by the page switch, page index + 1 shown on
// that page only, 99 shown always.
constexpr int tagalways = 99;

// Stores the tag as a dynamic property and hands the same action back, so an addAction or addMenu
// call can be wrapped in place.
QAction* tagged(QAction* action, int tag)
{
    action->setProperty("Tag", tag);
    return action;
}

// An action that never went through tagged has no such property; the invalid variant converts to
// 0, which the page switch treats as hidden.
int tagof(const QAction* action) { return action->property("Tag").toInt(); }

} // namespace

// Puts the box above the click with its lower left corner on it, then pushes it back inside the
// control. For a click at (500, 300), a 200 by 120 box and a control 640 wide, y becomes 180; 500
// + 200 exceeds 640, so x becomes 440. A click at y 50 would give -70 and is held at 0, so the box
// then covers the click.
QPoint infoboxplacement(QPoint cp, QSize box, int controlwidth)
{
    cp.setY(std::max(0, cp.y() - box.height()));
    if (cp.x() + box.width() > controlwidth)
        cp.setX(controlwidth - box.width());
    return cp;
}

// ---------------------------------------------------------------- the function menu

void Tmapframe::buildfunctionpopup()
{
    gefunctionpopup = new QMenu(this);
    gefunctionpopup->setObjectName(QStringLiteral("gefunctionpopup"));
    // Tag 0 matches no page number, so setupfunctionpopup hides both interest items;
    // gefunctionpopupPopup makes them visible again when fallowclientmaps is set.
    poiactivemenu = tagged(gefunctionpopup->addAction(QStringLiteral("Display Points of Interest")), 0);
    poiactivemenu->setCheckable(true);
    poiactivemenu->setChecked(options().mappoiactive);
    aoiactivemenu = tagged(gefunctionpopup->addAction(QStringLiteral("Display Areas of Interest")), 0);
    aoiactivemenu->setCheckable(true);
    aoiactivemenu->setChecked(options().mapaoiactive);

    // The tag is the page index plus one, which keeps 0 free for the hidden items even when the
    // index itself is 0.
    const int web = mftgm + 1;
    ResetMap1 = tagged(gefunctionpopup->addAction(QStringLiteral("Reset Map")), web);
    connect(ResetMap1, &QAction::triggered, this, [this] { ResetMap1Click(ResetMap1); });
    MapStyle1 = new QMenu(QStringLiteral("Map Style"), gefunctionpopup);
    // addMenu returns the action that stands for the submenu. Tagging that one action shows or
    // hides the four styles together.
    tagged(gefunctionpopup->addMenu(MapStyle1), web);
    const std::pair<const char*, void (Tmapframe::*)(QObject*)> styles[] = {{"Road", &Tmapframe::Road1Click},
                                                                             {"Hybrid", &Tmapframe::Hybrid1Click},
                                                                             {"Satellite", &Tmapframe::Satellite1Click},
                                                                             {"Terrain", &Tmapframe::errain1Click}};
    for (const auto& [caption, handler] : styles) {
        QAction* a = MapStyle1->addAction(QString::fromLatin1(caption));
        // The handler is copied into h because a structured binding cannot be captured by name in
        // C++17. The action is passed on as the sender the handler expects.
        connect(a, &QAction::triggered, this, [this, a, h = handler] { (this->*h)(a); });
    }
    ZoomLevel1 = tagged(gefunctionpopup->addAction(QStringLiteral("Zoom Level")), web);
    connect(ZoomLevel1, &QAction::triggered, this, [this] { ZoomLevel1Click(ZoomLevel1); });
    PrintMap1 = tagged(gefunctionpopup->addAction(QStringLiteral("Print Map")), web);
    DebugToggle1 = tagged(gefunctionpopup->addAction(QStringLiteral("Debug Toggle")), web);
    Test1 = tagged(gefunctionpopup->addAction(QStringLiteral("Test")), web);
    // aboutToShow fires before each opening, so the user level and the active page are checked
    // afresh every time and not just when the menu is built.
    connect(gefunctionpopup, &QMenu::aboutToShow, this, [this] { gefunctionpopupPopup(gefunctionpopup); });
}

// Sets the visibility of every item from its tag alone. With page index 1 the page number is 2, so
// items tagged 2 or 99 show and the rest, including those tagged 0, are hidden.
void Tmapframe::setupfunctionpopup()
{
    // Exceptions are caught and logged here, as in the other handlers, because Qt does not support
    // throwing through its signal and event delivery.
    try {
        if (!gefunctionpopup)
            return;
        const int page = getactivemaptype() + 1;
        for (QAction* a : gefunctionpopup->actions()) {
            const int tag = tagof(a);
            a->setVisible(tag == tagalways || tag == page);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.setupfunctionpopup : ") + QString::fromUtf8(e.what()));
    }
}

// Runs just before the menu opens and refines what setupfunctionpopup decided, for the items that
// also depend on a setting or on the user level.
void Tmapframe::gefunctionpopupPopup(QObject* Sender)
{
    (void)Sender;
    try {
        if (poiactivemenu)
            poiactivemenu->setVisible(fallowclientmaps);
        if (aoiactivemenu)
            aoiactivemenu->setVisible(fallowclientmaps);
        // User level 0 is the administrator. The developer option counts only together with that
        // level, so it has no effect for other users.
        const bool admin = options().userlevel == 0;
        const bool developer = admin && options().developer;
        // The page switch decides first; the user level can only hide more.
        const int page = getactivemaptype() + 1;
        // The page is tested again because setVisible(true) on the user level alone would bring
        // back an item that the page switch had hidden.
        if (ZoomLevel1)
            ZoomLevel1->setVisible(admin && tagof(ZoomLevel1) == page);
        for (QAction* a : {DebugToggle1, Test1})
            if (a)
                a->setVisible(developer && tagof(a) == page);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.gefunctionpopupPopup : ") + QString::fromUtf8(e.what()));
    }
}

// Appends a copy of another menu's items to the function menu. Text and shortcut are taken at the
// time of the call, so later changes to the source are not followed, and calling it twice with the
// same menu adds the items twice.
void Tmapframe::addtofunctiopopup(QMenu* addmenu)
{
    try {
        if (!addmenu || !gefunctionpopup)
            return;
        for (QAction* source : addmenu->actions()) {
            QAction* a = source->isSeparator() ? gefunctionpopup->addSeparator()
                                               : gefunctionpopup->addAction(source->text());
            // Separators are tagged as well; without the tag they would read as 0 and vanish at
            // the next page switch.
            tagged(a, tagalways);
            if (source->isSeparator())
                continue;
            a->setShortcut(source->shortcut());
            // The copy does no work itself but triggers the source, whose own connections then
            // run. Using the source as the context object ends the connection when the source is
            // destroyed, so the lambda cannot reach a deleted action.
            connect(a, &QAction::triggered, source, [source] { source->trigger(); });
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.addtofunctiopopup : ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- focus

void Tmapframe::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    FrameEnter(this);
}

// ---------------------------------------------------------------- marker clicks

void Tmapframe::onmapmarkerclick(const QString& data)
{
    // Only records what was clicked and where, then starts the timer; delayinfoboxTimer builds the
    // box from infoboxtype, infoboxdata, infoboxcontrol and infoboxcp. These fields have to be
    // complete before the timer starts.
    try {
        if (fignoremapmarker || fstopping)
            return;
        vo::debuglog::message(QStringLiteral("Map Marker Click : ") + data);
        // The position is read at once, since the mouse may have moved on by the time the timer
        // fires. fcursorpos, when set, replaces the real cursor.
        const QPoint screenpos = fcursorpos ? fcursorpos() : QCursor::pos();
        bool ok = false;
        // A missing or non-numeric ct tag fails the conversion and ends the click before any
        // stored field is changed.
        const int code = getxmltag(data, QStringLiteral("ct")).trimmed().toInt(&ok);
        if (!ok)
            return;
        switch (code) {
        case 34:
            infoboxtype = mcfasset;
            break;
        case 35:
            infoboxtype = mcftrippoly;
            break;
        case 36:
            infoboxtype = mcftripmarker;
            break;
        case 37:
            // In a snapshot replay a position marker opens no box: the return comes before the
            // fields are set and the timer is started.
            if (factivereplaytype == ratsnapshot)
                return;
            infoboxtype = mcftripposition;
            break;
        default:
            return;
        }
        infoboxdata = getxmltag(data, QStringLiteral("fb"));
        // The click belongs to the web page's panel or to the local viewer, depending on the
        // active page. The same control later serves as the origin when the box is placed.
        infoboxcontrol = getactivemaptype() == mftgm ? mappanel : static_cast<QWidget*>(gis);
        // Stored relative to the control, because infoboxplacement compares it with the control's
        // width and showinfocontainer maps it from there to the frame. A null control gives an
        // empty point, and the timer handler then does nothing.
        infoboxcp = infoboxcontrol ? infoboxcontrol->mapFromGlobal(screenpos) : QPoint();
        if (delayinfobox)
            delayinfobox->start();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.onmapmarkerclick : ") + QString::fromUtf8(e.what()));
    }
}

// Second half of a marker click. It builds an asset card or a trip box from the stored fields and
// shows either one through the same placement code; each return before that point leaves the
// container as it was.
void Tmapframe::delayinfoboxTimer(QObject* Sender)
{
    (void)Sender;
    try {
        // Stopping first makes the timer act once per click, whichever path is taken below.
        if (delayinfobox)
            delayinfobox->stop();
        if (fstopping || !infoboxcontrol)
            return;
        QWidget* box = nullptr;
        if (infoboxtype == mcfasset) {
            if (!fassetinforeqfunc)
                return;
            aassetrequestowner owner;
            // The callback fills in on whose behalf the asset is requested. An owner type of 0
            // afterwards means that no card is opened.
            fassetinforeqfunc(factiveassetmaplayer, owner);
            const std::uint8_t ownertype = owner.ownertype;
            if (ownertype == 0)
                return;
            bool ok = false;
            // The asset id is the part before the first underscore: "1205_3" gives 1205, and text
            // without an underscore is taken whole. Empty or non-numeric text ends the call.
            const std::uint32_t assetid = infoboxdata.section(QLatin1Char('_'), 0, 0).toUInt(&ok);
            if (!ok)
                return;
            amapinfocard* card = createmapinfocard(this);
            if (!card)
                return;
            card->setassetid(assetid);
            // For aotspecified the asset acts as its own owner, so its id replaces the one the
            // callback supplied.
            card->setrequestowner(ownertype, ownertype == aotspecified ? assetid : owner.ownerid);
            card->setactivemap(parentWidget());
            card->setcontrolcontainer(mapinfocontainer);
            // Set before showinfocontainer is called, because that call ends in
            // mapinfocontainerShow, which loads the asset data through this pointer.
            fmapinfocard = card;
            box = card->widget();
        } else {
            Tmaptripinfoframe* trip = createtripinfobox();
            if (!trip)
                return;
            box = trip;
        }
        // The size is the larger of hint and current size, the same formula showinfocontainer uses
        // for the container, so the position is clamped for the size that will be shown.
        showinfocontainer(mapinfocontainer, box,
                          infoboxplacement(infoboxcp, box->sizeHint().expandedTo(box->size()),
                                           infoboxcontrol->width()),
                          infoboxcontrol);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.delayinfoboxTimer : ") + QString::fromUtf8(e.what()));
    }
}

// Builds the box for the clicked trip line, trip marker or position marker, and returns null when
// the stored click data or the trip cannot be resolved. The frame is the new box's parent until
// showinfocontainer moves it into the container.
Tmaptripinfoframe* Tmapframe::createtripinfobox()
{
    // Indexed directly by infoboxtype. The range test below keeps the two null entries and
    // anything past the end out of reach, so the table and the mcftrip constants have to change
    // together.
    static const char* const titles[] = {nullptr, nullptr, "Display Trip Info Box", "Display Trip Marker Info Box",
                                         "Display Trip Position Marker Info Box"};
    if (infoboxtype < mcftrippoly || infoboxtype > mcftripposition)
        return nullptr;
    vo::debuglog::message(QLatin1String(titles[infoboxtype]));
    // The active trip file needs an entry in both maps: the layer gives the folder of the trip
    // file, the record gives the asset id.
    const auto layer = ftriplayers.find(factivetripsfile);
    const auto record = ftriplayermanager.find(factivetripsfile);
    if (layer == ftriplayers.end() || !layer->second || record == ftriplayermanager.end())
        return nullptr;
    const atripmarkerrecord* marker = nullptr;
    if (infoboxtype == mcftripmarker) {
        bool ok = false;
        // For a trip marker the data is a position in ftripmarkerlist. It is parsed as a signed
        // 64-bit number so that negative and too large values are rejected before the cast to
        // size_t.
        const qlonglong index = infoboxdata.trimmed().toLongLong(&ok);
        if (!ok || index < 0 || index >= qlonglong(ftripmarkerlist.size()))
            return nullptr;
        // Points into the list itself, so the list must not change until the fields have been
        // copied from it below.
        marker = &ftripmarkerlist[std::size_t(index)];
    }
    // Held by a unique_ptr so that each early return deletes the half-filled box; its parent would
    // otherwise keep it until the frame goes.
    auto box = std::make_unique<Tmaptripinfoframe>(this);
    box->fassetid = record->second.assetid;
    box->factivemap = parentWidget();
    box->finfoboxtype = infoboxtype;
    box->ftripfilename = factivetripsfile;
    box->fcontrolcontainer = mapinfocontainer;
    if (ttatukmapsearchobject* describer = fdescposobject) {
        const ameasureformat measure = fmeasureformat;
        const tcoordformat coords = fcoordformat;
        // The formats are captured by value, so an open box keeps those in force when it was
        // created. The describer is captured as a bare pointer and must outlive every use of the
        // function.
        box->fdescribe = [describer, measure, coords](double lng, double lat) {
            bool found = false;
            return describer->getposition_ex(afloatpoint{lng, lat}, found, dprtfinal, QString(), measure, coords,
                                             false, QString(), QString(), 0, false, 0);
        };
    }
    if (infoboxtype == mcftrippoly) {
        // Expects "reference;longitude;latitude": "12;-79.38;43.65" gives reference 12, x -79.38
        // and y 43.65. value() returns an empty string for a missing part, which fails its
        // conversion, so short data is rejected by the test below.
        const QStringList tokens = infoboxdata.split(QLatin1Char(';'));
        bool okref = false, oklng = false, oklat = false;
        box->fclickrefno = tokens.value(0).trimmed().toInt(&okref);
        box->fclicklocation.x = tokens.value(1).trimmed().toDouble(&oklng);
        box->fclicklocation.y = tokens.value(2).trimmed().toDouble(&oklat);
        if (!okref || !oklng || !oklat)
            return nullptr;
        box->fgisfolder = QFileInfo(layer->second->path()).absolutePath();
        // Used for the web page only, where the metres per pixel depend on latitude as well as
        // zoom; live extents from 43 to 44 give 43.5. The zoom level is clamped to 0 to 255 before
        // it is narrowed to one byte, and is 0 without a web map.
        const double centrelat = (fliveextents.top + fliveextents.bottom) / 2;
        if (infoboxcontrol && infoboxcontrol == static_cast<QWidget*>(gis) && gis->width() > 0)
            // A click of the local page: the metres of one of its own pixels.
            box->fpixelmeters = calcpixeldistance(tgis2floatrect(gis->visibleextent()),
                                                  alongrect{0, 0, gis->width() - 1, gis->height() - 1})
                                    .x;
        else
            box->fpixelmeters =
                googlemetersperpixel(centrelat, std::uint8_t(gm ? std::clamp(gm->fzoomlevel, 0, 255) : 0));
    } else if (marker) {
        // Everything comes from the marker record; the click data served only to find it.
        box->fclickrefno = marker->tripUID;
        box->fclicktype = marker->markertype;
        box->fclicklocation = marker->location;
    } else {
        // A position marker starts from an empty record, and its click data is not parsed here.
        box->posrecord = trackposdata();
    }
    // Called last, when the fields for this kind of box are filled. On failure the unique_ptr
    // deletes the box and the caller shows nothing.
    if (!box->loadtripinfo())
        return nullptr;
    // From here the Qt parent owns the box, so the caller must not delete it through a smart
    // pointer of its own.
    return box.release();
}

// Moves the box into the container, fits the container to it and places it over the frame. The
// point is given in the coordinates of the from widget, which must be a descendant of this frame
// for mapTo to work.
void Tmapframe::showinfocontainer(QWidget* container, QWidget* box, QPoint at, QWidget* from)
{
    // One box at a time: the box shown before goes first.
    if (container->isVisible())
        container->hide();
    // The layout is made on first use and kept for later boxes. Zero margins let the container
    // take exactly the size of its box.
    if (!container->layout()) {
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    box->setParent(container);
    container->layout()->addWidget(box);
    // setParent hides a widget, so the box has to be shown explicitly even if it was visible
    // before.
    box->show();
    container->resize(box->sizeHint().expandedTo(box->size()));
    container->move(from->mapTo(this, at));
    // Brings the container in front of its sibling widgets, which could otherwise cover it.
    container->raise();
    container->show();
    // Called directly, and for this container only; the point information box is already filled
    // when it gets here.
    if (container == mapinfocontainer)
        mapinfocontainerShow(container);
}

void Tmapframe::mapinfocontainerShow(QObject* Sender)
{
    (void)Sender;
    try {
        if (fmapinfocard)
            fmapinfocard->loadassetinfo();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.mapinfocontainerShow : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::mapinfocontainerClose(QObject* Sender)
{
    (void)Sender;
    try {
        if (!mapinfocontainer)
            return;
        // Cleared before the children are scheduled for deletion, so that nothing loads data
        // through a card that is about to go.
        fmapinfocard = nullptr;
        // deleteLater allows a close request from inside one of these widgets, whose handler can
        // still finish. Only direct children are listed, since deeper ones go with their parents,
        // and the layout stays because it is not a widget.
        for (QWidget* w : mapinfocontainer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            w->deleteLater();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.mapinfocontainerClose : ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- status bar

void Tmapframe::bindclicks()
{
    // Pairs each button with its handler; buttons that were not created are skipped. Each handler
    // receives its button as the sender.
    const std::pair<QToolButton*, void (Tmapframe::*)(QObject*)> buttons[] = {
        {extentswitch, &Tmapframe::extentswitchClick},
        {functionbtn, &Tmapframe::functionbtnClick},
        {zoomtoprevbtn, &Tmapframe::ZoomToPrevBtnClick},
        {zoomtoallbtn, &Tmapframe::ZoomtoAllBtnClick},
        {clustervisiblebtn, &Tmapframe::clustervisiblebtnClick}};
    for (const auto& [button, handler] : buttons)
        if (button)
            connect(button, &QToolButton::clicked, this, [this, b = button, h = handler] { (this->*h)(b); });
}

void Tmapframe::extentswitchClick(QObject* Sender)
{
    (void)Sender;
    try {
        // clicked is emitted after a checkable button has changed state, so this is already the
        // new setting: checked means that the maps move independently.
        const bool independent = extentswitch->isChecked();
        extentswitch->setToolTip(independent ? QStringLiteral("Maps are independent to each other")
                                             : QStringLiteral("Maps are in sync with each other"));
        extentswitch->setProperty("hotcolor", independent ? QColor(Qt::red) : palette().color(QPalette::Button));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.extentswitchClick : ") + QString::fromUtf8(e.what()));
    }
}

// Only releases the pressed look of the button; the menu is not opened here.
void Tmapframe::functionbtnClick(QObject* Sender)
{
    (void)Sender;
    if (functionbtn)
        functionbtn->setDown(false);
}

void Tmapframe::ZoomToPrevBtnClick(QObject* Sender)
{
    (void)Sender;
    try {
        zoomtoprevbtn->setDown(false);
        const bool web = getactivemaptype() == mftgm;
        // Independent maps each have their own previous extent, while synchronised maps share one.
        afloatrect r = extentsindependent() ? (web ? gmprevextent : gisprevextent) : fprevextents;
        // A left edge of exactly 200 ends the call. It lies outside the longitude range of -180 to
        // 180, so no real extent is lost by this test, which has to look at the stored value
        // before keepworldextents adjusts it.
        if (r.left == 200)
            return;
        r = keepworldextents(r);
        if (web) {
            // The web page must be both activated and ready before it is sent new extents;
            // otherwise the click has no effect.
            if (getgmmapactivated() && getgmmapready())
                gm->setmapextents(r.left, r.top, r.right, r.bottom, -1);
        } else if (gisengine && gisengine->factivated) {
            gisengine->changeextents(r);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.ZoomToPrevBtnClick : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::ZoomtoAllBtnClick(QObject* Sender)
{
    (void)Sender;
    try {
        zoomtoallbtn->setDown(false);
        // The first match wins: a loaded trip, then the active asset layer, then the whole map of
        // the active page. A trip counts only with both a file name and a non-empty list.
        if (!factivetripsfile.isEmpty() && !ftripslist.empty()) {
            zoomtotriplayerextents();
        } else if (factiveassetmaplayer != 0) {
            zoomtoassetlayerextents(factiveassetmaplayer);
        } else if (getactivemaptype() == mftgis) {
            // extent() covers the full map, unlike visibleextent(), which is just the part on
            // screen. The web page has no such call here and uses fdefaultextents.
            if (gisengine && gis)
                gisengine->changeextents(tgis2floatrect(gis->extent()));
        } else if (gm) {
            gm->setmapextents(fdefaultextents.left, fdefaultextents.top, fdefaultextents.right,
                              fdefaultextents.bottom, -1);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.ZoomtoAllBtnClick : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::clustervisiblebtnClick(QObject* Sender)
{
    (void)Sender;
    try {
        // Holds the state before the click. If clusters were on, image 0 is set and the flag goes
        // off; if they were off, image 1 is set and the flag goes on.
        const bool on = fclusteractive;
        setbuttonimage(clustervisiblebtn, mapimagesII, on ? 0 : 1);
        setclusterflag(!on);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.clustervisiblebtnClick : ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- other page events

void Tmapframe::DisplayInfoMessage(const QString& text)
{
    try {
        showmsgwindow(this, nctinfo, text, {});
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.DisplayInfoMessage : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::oninforeceived(const QString& data)
{
    try {
        vo::debuglog::message(QStringLiteral("Mapframe oninforeceived ") + data);
        DisplayInfoMessage(data);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.oninforeceived : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::ondirectionresultreceived(const QString& data)
{
    try {
        vo::debuglog::message(QStringLiteral("Mapframe ondirectionresultreceived ") + data);
        // The result is passed on unparsed; without the helper object it is only logged.
        if (fgooglemapfunctions)
            fgooglemapfunctions->directionresultreceived(data);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.ondirectionresultreceived : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::ondirectionchangereceived(const QString& data)
{
    try {
        vo::debuglog::message(QStringLiteral("Mapframe ondirectionchangereceived ") + data);
        if (fgooglemapfunctions)
            fgooglemapfunctions->directionchangereceived(data);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.ondirectionchangereceived : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::onmapclick(QObject* Sender, double x, double y)
{
    (void)Sender;
    try {
        vo::debuglog::message(QStringLiteral("MAP Click : ") + QString::number(x, 'f', 5) + QLatin1Char(',')
                              + QString::number(y, 'f', 5));
        if (!fgooglemapfunctions)
            return;
        if (fprioractivecontrol)
            vo::debuglog::message(QStringLiteral("Prior Control ") + fprioractivecontrol->objectName());
        // The click becomes a route point only if the prior control is a text field and firstclick
        // is not set. A null control fails the cast too, so such clicks are just logged.
        if (qobject_cast<QLineEdit*>(fprioractivecontrol.data()) && !firstclick)
            fgooglemapfunctions->maprouteclick(fprioractivecontrol, x, y);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.onmapclick : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::infomessagesClick(tstackedmessagebox* box, int index)
{
    try {
        if (box)
            box->hidemessage(index);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.infomessagesClick : ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- information clicks

void Tmapframe::oninfoclick(QObject* Sender, double x, double y)
{
    (void)Sender;
    // Asks fdescposobject for a description of the clicked point and shows it as a label. The
    // found flag is not consulted, so the label appears whatever its value.
    try {
        if (fstopping || !fdescposobject)
            return;
        const afloatpoint point{x, y};
        bool found = false;
        QString text;
        if (fpoieditlayer || faoieditlayer) {
            // The edited, unsaved points and areas stand in for the stored ones.
            text = fdescposobject->getposition_ex(point, found, dprtpredata, QString(), fmeasureformat, fcoordformat,
                                                  false, QString(), QString(), 0, false, 0);
            // The stored entries under tags 1 and 2 are removed before the edited ones are
            // appended, or both versions would show. Both builders are called when either layer is
            // set, so one of them can receive a null layer.
            text = deletexmltag(deletexmltag(text, QStringLiteral("1")), QStringLiteral("2"));
            text += buildPOIDesc(fpoieditlayer, point);
            text += buildAOIDesc(faoieditlayer, point);
        } else {
            // Outside editing, the primary organisation id is passed along; the edit branch passes
            // 0 in its place.
            text = fdescposobject->getposition_ex(point, found, dprtpredata, QString(), fmeasureformat, fcoordformat,
                                                  false, QString(), QString(), std::uint32_t(getprimaryorgid()),
                                                  false, 0);
        }
        displayinfolabel(text, point, false);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.oninfoclick : ") + QString::fromUtf8(e.what()));
    }
}

// Replaces the point information box with a new one for the given text and marks the point on the
// web page. Coordinates are written with six decimals and a point as decimal mark, so the comma
// only separates the script arguments.
void Tmapframe::displayinfolabel(const QString& text, const afloatpoint& location, bool lockpoibtn)
{
    try {
        if (fstopping || !mappointinfocontainer)
            return;
        // Closing comes first because it also clears the click marker; done later, it would wipe
        // the marker added for the new point.
        mappointinfocontainerClose(mappointinfocontainer);
        auto* box = new Tmappointinfoframe(this);
        const std::uint32_t org = std::uint32_t(getprimaryorgid());
        box->forgid = org;
        const amapframeservices& s = mapframeservices();
        // The create button needs all of these: not locked by the caller, an organisation other
        // than 0, and an installed haseditmap service that says yes for it.
        box->poicreatebtn->setVisible(!lockpoibtn && org != 0 && s.haseditmap && s.haseditmap(org));
        box->populateinfo(text, location);
        // The web page marks the point whichever page shows, as closing the box clears it on both.
        if (gm)
            gm->executefunc(QStringLiteral("addmoveclickposmarker(") + QString::number(location.x, 'f', 6)
                            + QLatin1Char(',') + QString::number(location.y, 'f', 6) + QLatin1Char(')'));
        const QSize size = box->size();
        const QRect pages = mappager->geometry();
        // Centred, with a gap of 10 pixels below, in the pager's own coordinates. Pages of 800 by
        // 600 and a box of 300 by 120 give x 250 and y 470.
        const QPoint at((pages.width() - size.width()) / 2, pages.height() - size.height() - 10);
        showinfocontainer(mappointinfocontainer, box, at, mappager);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.displayinfolabel : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::mappointinfocontainerClose(QObject* Sender)
{
    (void)Sender;
    try {
        if (!mappointinfocontainer)
            return;
        const auto boxes = mappointinfocontainer->findChildren<Tmappointinfoframe*>(Qt::FindDirectChildrenOnly);
        // Without an open box there is nothing to hide or clear, so the page gets no needless
        // script call when displayinfolabel closes as a precaution.
        if (boxes.isEmpty())
            return;
        // Deleted at once, not with deleteLater, so the old box has left the layout before
        // displayinfolabel adds the next one. Code running inside such a box must therefore not
        // call this directly.
        for (Tmappointinfoframe* b : boxes)
            delete b;
        mappointinfocontainer->hide();
        // No script is sent to the page once the frame is stopping.
        if (gm && !fstopping)
            gm->executefunc(QStringLiteral("clearclickposmarker()"));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapframe.mappointinfocontainerClose : ") + QString::fromUtf8(e.what()));
    }
}
