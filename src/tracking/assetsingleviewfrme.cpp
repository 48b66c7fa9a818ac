/*
 * Shows one asset in a side panel or a window of its own: a header with the position display and
 * buttons, above collapsible sections for a private map, live video and stored videos. setassetid
 * stores the asset, and loadassetinfo then reads it, starts the display and puts a marker on the
 * map. From then on the display calls positionchanged for each record it painted, which moves the
 * marker and keeps the fix for Street View. The map layer and the names of the embedded frames are
 * formed from fidentity, so adding, moving and clearing the marker must use that same id. Closing
 * and floating depend on ffloating and on the host's callbacks.
 */
#include "tracking/assetsingleviewfrme.h"

#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "shell/mainformlaunchers.h"
#include "tracking/assetposdisplay.h"
#include "tracking/assetvideobuttons.h"
#include "tracking/mapinfofrme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

namespace {

constexpr int kcaptionheight = 21;
// Used for the margins and gaps of the sections and again when the video height is worked out from
// the free width, so both stay in step.
constexpr int ksectionspacing = 5;

QString hexid(std::uint32_t id)
{
    // Gives eight capital hex digits with leading zeros: 255 becomes "000000FF".
    return QString::number(id, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

} // namespace

// ---------------------------------------------------------------- sections

tviewsection::tviewsection(const QString& name, const QString& caption, int height, QWidget* owner)
    : QWidget(owner), fheight(height)
{
    // The section is a caption button above a body of fixed height. The object names of both are
    // derived from the section's own name.
    setObjectName(name);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    fcaption = new QToolButton(this);
    fcaption->setObjectName(name + QStringLiteral("caption"));
    fcaption->setText(caption);
    fcaption->setFixedHeight(kcaptionheight);
    fcaption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fcaption->setStyleSheet(QStringLiteral("QToolButton { background: #808080; color: white; font-weight: bold;"
                                           " border: none; text-align: left; padding-left: 6px }"));
    fbody = new QWidget(this);
    fbody->setObjectName(name + QStringLiteral("body"));
    fbody->setFixedHeight(height);
    // The body gets its layout here because the view adds the map and video frames through
    // body()->layout().
    auto* bl = new QVBoxLayout(fbody);
    bl->setContentsMargins(0, 0, 0, 0);
    v->addWidget(fcaption);
    v->addWidget(fbody);
    // The caption works as a switch: each click turns the current state round.
    connect(fcaption, &QToolButton::clicked, this, [this] { setexpanded(!fexpanded); });
}

void tviewsection::setexpanded(bool value)
{
    // Hiding the body makes the layout give its room back, so a collapsed section is as tall as
    // its caption.
    fexpanded = value;
    fbody->setVisible(value);
}

void tviewsection::setbodyheight(int value)
{
    fheight = value;
    // The height also holds for a collapsed body and shows when it is next expanded.
    fbody->setFixedHeight(value);
}

// ---------------------------------------------------------------- view

Tassetsingleviewframe::Tassetsingleviewframe(QWidget* owner)
    : QWidget(owner), tassetcardcore("Tassetsingleviewframe")
{
    setObjectName(QStringLiteral("Tassetsingleviewframe"));
    try {
        // Comes first, because the video frames below are placed into the section bodies made
        // there.
        buildcontrols();
        // 1.3, 1.4: the stored-video view and the live grid, when the video library registered them.
        const aassetvideoparts& parts = assetvideoparts();
        // Both the factory and the frame it returns may be absent. The pointer then stays null,
        // and the later uses of the frame test for that.
        if (parts.storedvideos)
            if ((videofilesframe = parts.storedvideos(assetstoredvideosection->body()))) {
                videofilesframe->widget()->setObjectName(QStringLiteral("VFF") + hexid(fidentity));
                assetstoredvideosection->body()->layout()->addWidget(videofilesframe->widget());
            }
        if (parts.livegrid)
            if ((videoplayframe = parts.livegrid(AssetVideoSection->body()))) {
                videoplayframe->widget()->setObjectName(QStringLiteral("VRP") + hexid(fidentity));
                AssetVideoSection->body()->layout()->addWidget(videoplayframe->widget());
                // The live section is sized from the free width between the margins. A viewport of
                // 329 gives 319, of which 85 percent cut to a whole number is 271, plus the grid's
                // top bar.
                const int inner = Panelsbar->viewport()->width() - 2 * ksectionspacing;
                AssetVideoSection->setbodyheight(int(inner * 0.85) + videoplayframe->topbarheight());
            }
        // 1.5: the video sections show with an asset that has video; the location section never.
        for (tviewsection* s : {AssetVideoSection, assetstoredvideosection, AssetPositionSection})
            s->hide();
        // 1.7: on the bus with no messages of interest.
        if (SystemNotifyEngine)
            SystemNotifyEngine->registernotifyowner(
                this, [](asystemnotifymsgid, const QString&) {}, asystemnotifymsgids(0), snrtsingleassetmonitor);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

// Takes the view down in separate steps, each with its own catch, so a fault in one does not keep
// the following ones from running. The map frame is a child widget and still exists here; Qt
// deletes it after this body has ended.
Tassetsingleviewframe::~Tassetsingleviewframe()
{
    stop(this);
    try {
        // The view's end is its map's close: the map's page goes back to the pool.
        if (wrkmapframe)
            wrkmapframe->OnClose();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy map"), &e);
    }
    try {
        // Ends the registration made in the constructor, which was entered under this pointer.
        if (SystemNotifyEngine)
            SystemNotifyEngine->deregisternotifyowner(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
    try {
        if (descposobject)
            if (adatamapengine* engine = registeredmapengine()) {
                // The map frame outlives this step, so its pointer is cleared before the engine
                // deletes the search object. The object came from the engine's createsearchobject
                // and goes back the same way.
                if (wrkmapframe)
                    wrkmapframe->fdescposobject = nullptr;
                engine->deletesearchobject(descposobject);
            }
        descposobject = nullptr;
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy map objects"), &e);
    }
}

// Builds the header and card parts first, then the scrolling sections, then the map, and connects
// the buttons last. The order counts: buildparts and addcardbuttons come before the lines that use
// the display and the card buttons.
void Tassetsingleviewframe::buildcontrols()
{
    assetname = new QLabel(this);
    assetname->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
    assetname->installEventFilter(this);
    const tparts parts = buildparts(this, "CyPanel1", assetname, "Panel1", true, 0);
    QWidget* header = assetname->parentWidget();
    floatframebtn = makeflatbutton(header, "floatframebtn", QStringLiteral("\u2197"), QStringLiteral("Float"));
    menubtn = makeflatbutton(header, "menubtn", QStringLiteral("\u2261"), QString());
    closebtn = makeflatbutton(header, "closebtn", QStringLiteral("\u2190"), QStringLiteral("Back"));
    for (QToolButton* b : {floatframebtn, menubtn, closebtn}) {
        b->setStyleSheet(QStringLiteral("color: white"));
        parts.header->addWidget(b);
    }
    // These two callbacks tie the display to the map. A painted record moves the marker, and a
    // cleared display marks the last fix as unusable for Street View.
    fdisplay->fonposition = [this](const auipositionrecord& r) { positionchanged(r); };
    fdisplay->fonnoposition = [this] { flastposvalid = false; };
    // The display and the card body are watched so that a double click on them acts like one on
    // the name.
    fdisplay->installEventFilter(this);
    parts.body->installEventFilter(this);

    infobtn = makeflatbutton(parts.buttons->parentWidget(), "infobtn", QStringLiteral("Info"),
                             QStringLiteral("Info Window"));
    parts.buttons->addWidget(infobtn);
    addcardbuttons(parts.buttons, QStringLiteral("Track"));
    // The info window and poll buttons have no action in this view.
    infobtn->hide();
    pollbtn->hide();
    avideobuttonsettings vs;
    vs.sixchannelsR7410 = false;
    vs.copyrequester = false;
    vs.storedbutton = false;
    vs.delayedfocus = true;
    addvideobuttons(parts.buttons, vs);
    // The stored-video button is switched off in the settings above, and the play button is hidden
    // here; the video sections below do that work in this view.
    videobuttons->avplaybtn->hide();

    // The cast relies on the view's layout being a QVBoxLayout by now; the scroll area is added
    // below the card in it.
    auto* v = static_cast<QVBoxLayout*>(layout());
    Panelsbar = new QScrollArea(this);
    Panelsbar->setObjectName(QStringLiteral("Panelsbar"));
    // The sections take the width of the viewport, so with the horizontal bar switched off nothing
    // is cut off as long as their minimum width fits.
    Panelsbar->setWidgetResizable(true);
    Panelsbar->setFrameShape(QFrame::NoFrame);
    Panelsbar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel events reach the viewport rather than the scroll area itself, so the filter has to sit
    // there.
    Panelsbar->viewport()->installEventFilter(this);
    auto* sections = new QWidget(Panelsbar);
    auto* sl = new QVBoxLayout(sections);
    sl->setContentsMargins(ksectionspacing, ksectionspacing, ksectionspacing, ksectionspacing);
    sl->setSpacing(ksectionspacing);
    AssetMapSection = new tviewsection(QStringLiteral("AssetMapSection"), QStringLiteral("Map"), 250, sections);
    AssetVideoSection = new tviewsection(QStringLiteral("AssetVideoSection"), QStringLiteral("Live Video"), 200,
                                         sections);
    assetstoredvideosection = new tviewsection(QStringLiteral("assetstoredvideosection"),
                                               QStringLiteral("Stored Videos"), 200, sections);
    AssetPositionSection = new tviewsection(QStringLiteral("AssetPositionSection"), QStringLiteral("Location"), 80,
                                            sections);
    AssetVideoSection->setexpanded(false);
    AssetPositionSection->setexpanded(false);
    for (tviewsection* s : {AssetMapSection, AssetVideoSection, assetstoredvideosection, AssetPositionSection})
        sl->addWidget(s);
    // The stretch takes up the spare room, which keeps collapsed sections packed at the top.
    sl->addStretch(1);
    Panelsbar->setWidget(sections);
    v->addWidget(Panelsbar, 1);

    buildmap(AssetMapSection->body());

    // The back button and a double click on the name share one path, so both close the view in the
    // same way.
    connect(closebtn, &QToolButton::clicked, this, [this] { assetnameDblClick(); });
    connect(floatframebtn, &QToolButton::clicked, this, [this] { floatwindowbtnClick(); });
    connect(zoomtobtn, &QToolButton::clicked, this, [this] { zoomtobtnClick(); });
    connect(followbtn, &QToolButton::clicked, this, [this] { followbtnClick(); });
    connect(trackbtn, &QToolButton::clicked, this, [this] { trackbtnClick(); });
    resize(329, 712);
}

// Sets up the view's map within its own catch, so a fault here still leaves the card and the video
// sections usable. If the frame could not be made, wrkmapframe stays null, which the other methods
// check before they use the map.
void Tassetsingleviewframe::buildmap(QWidget* host)
{
    try {
        // The view's own map: no marker cards (no asset information query is set),
        // none of the live map's zoom, cluster, follow, area and strip controls.
        wrkmapframe = new Tmapframe(host, false);
        wrkmapframe->setObjectName(QStringLiteral("MF") + hexid(fidentity));
        host->layout()->addWidget(wrkmapframe);
        for (QWidget* w : std::initializer_list<QWidget*>{wrkmapframe->zoomtoallbtn, wrkmapframe->clustervisiblebtn,
                                                          wrkmapframe->cancelfollowbtn, wrkmapframe->mapzoombar,
                                                          wrkmapframe->areapanel, wrkmapframe->trackinfobtn,
                                                          wrkmapframe->trackinfopanel})
            if (w)
                w->hide();
        wrkmapframe->setcoordformat(cfdegree);
        wrkmapframe->setsimplemap(true);
        // The menu belongs to the view and is added to the map's own function menu. Its single
        // entry opens or closes Street View.
        mapfunctions = new QMenu(this);
        mapfunctions->setObjectName(QStringLiteral("mapfunctions"));
        QAction* streetview = mapfunctions->addAction(QStringLiteral("Streetview"));
        connect(streetview, &QAction::triggered, this, [this] { OpenStreetview1Click(); });
        wrkmapframe->addtofunctiopopup(mapfunctions);
        singleassetmessages = new tstackedmessagebox(this);
        singleassetmessages->setanchor(wrkmapframe);
        wrkmapframe->setinfomessagebox(singleassetmessages);
        wrkmapframe->setclusterflag(false);
        // Creates the layer that holds the asset's marker. It is known by fidentity, the id given
        // later to addmultimapasset, movemultimapasset and clearmultiassetassetlayer.
        wrkmapframe->addmultiassetassetlayer(fidentity);
        wrkmapframe->setassetmaplayer(fidentity);
        if (adatamapengine* engine = registeredmapengine()) {
            // The view keeps its own pointer besides the map's, because it is the view that gives
            // the object back in its destructor.
            descposobject = engine->createsearchobject();
            wrkmapframe->fdescposobject = descposobject;
        }
        const aoptionsobj& o = options();
        // The menu entries may be missing on the map, so each is tested before its tick is set
        // from the saved options.
        if (wrkmapframe->poiactivemenu)
            wrkmapframe->poiactivemenu->setChecked(o.mappoiactive);
        if (wrkmapframe->aoiactivemenu)
            wrkmapframe->aoiactivemenu->setChecked(o.mapaoiactive);
        wrkmapframe->setstartmaptype(o.mapdefaultmaptype);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create map"), &e);
    }
}

void Tassetsingleviewframe::setassetid(std::uint32_t assetid)
{
    // Setting the same asset again does nothing, so running live videos are not disturbed. A new
    // id is just stored and passed to the live grid; loadassetinfo does the reading and painting.
    if (assetid == fassetid)
        return;
    logfaults(QStringLiteral("Tassetsingleviewframe.setassetid"));
    fassetid = assetid;
    if (videoplayframe)
        videoplayframe->setassetid(assetid);
}

void Tassetsingleviewframe::setfloatingform(bool value)
{
    if (value == ffloating)
        return;
    ffloating = value;
    // A view already in its own window has no use for the float button, so it is offered while the
    // view is docked.
    floatframebtn->setVisible(!value);
    // The videos were moved into another window with the view.
    if (videoplayframe)
        videoplayframe->restartvideos();
}

void Tassetsingleviewframe::clearmap()
{
    if (!wrkmapframe)
        return;
    // Street View is closed before the marker layer is emptied. The layer itself stays and can be
    // filled again by loadassetinfo.
    if (wrkmapframe->fstreetviewvisible)
        wrkmapframe->CloseStreetView();
    wrkmapframe->clearmultiassetassetlayer(fidentity);
}

// Loads the stored asset into all parts: the old marker and fix go first, then the video frames,
// the name and the display are set, and the new marker is placed last. setassetid has to run
// before it, as the id is taken from fassetid.
void Tassetsingleviewframe::loadassetinfo()
{
    guarded("loadassetinfo", [&] {
        flastposvalid = false;
        clearmap();
        if (videofilesframe) {
            videofilesframe->setassetid(fassetid);
            // The stored videos open on today's date in local time.
            videofilesframe->setactivedate(date2int(Now()));
        }
        if (videoplayframe)
            videoplayframe->setassetid(fassetid);
        const aassetrow row = readasset(frequestownertype, frequestownerid, fassetid);
        if (row.found)
            assetname->setText(row.description);
        startasset(fassetid, assetname->text(), frequestownertype, frequestownerid, row.orgid);

        // The asset on the view's map: without a valid fix at longitude 200, which the map hides.
        if (wrkmapframe) {
            auipositionrecord r;
            if (datasystem && datasystem->AssetTableManager)
                r = datasystem->AssetTableManager->getassetposition(fassetid);
            // Both validity flags must be set; with one missing, the marker is treated as having
            // no position.
            const bool valid = r.posvalid && r.posrecordvalid;
            const afloatpoint point = valid ? afloatpoint{r.longitude, r.latitude} : afloatpoint{200, 0};
            const QString label = options().hidemapassetname ? QStringLiteral("Velmora Video") : QString();
            // A marker without a valid fix is white; otherwise it takes the active colour of the
            // status, as in positionchanged.
            const std::uint32_t colour =
                valid ? std::uint32_t(extractstatusvalues(r.status, true, false).activecolour) : 0xFFFFFFu;
            const auto symbol = valid ? std::uint8_t(getmapstatussymbol(r.status, r.posdate))
                                      : std::uint8_t(getmapstatussymbol(QString(), 0));
            wrkmapframe->addmultimapasset(fidentity, acvehicle, fassetid, point, std::uint16_t(r.heading),
                                          assetname->text().trimmed(), label, symbol, asdefault, colour, 0);
            // The marker has to be on the layer before the map can zoom to it and focus it.
            wrkmapframe->zoomtomultimapasset(fidentity, fassetid, 2000, 0, 0);
            wrkmapframe->setfocusedasset(fassetid);
        }
        const bool video = holdvideodevice != 0;
        AssetVideoSection->setVisible(video);
        assetstoredvideosection->setVisible(video);
        // An asset with video starts with the live section open and the stored one folded. For one
        // without video both sections are hidden and their expanded state is left as it was.
        if (video) {
            AssetVideoSection->setexpanded(true);
            assetstoredvideosection->setexpanded(false);
        }
        Panelsbar->setFocus();
    });
}

// Called by the display after it painted a valid record. The fix is kept even when there is no
// map, and the marker is moved rather than added again, so loadassetinfo must have placed it.
void Tassetsingleviewframe::positionchanged(const auipositionrecord& r)
{
    guarded("populatepositioninfo", [&] {
        flastposvalid = true;
        flastlongitude = r.longitude;
        flastlatitude = r.latitude;
        flastheading = std::uint16_t(r.heading);
        if (wrkmapframe)
            wrkmapframe->movemultimapasset(fidentity, fassetid, false, afloatpoint{r.longitude, r.latitude},
                                           std::uint16_t(r.heading),
                                           std::uint32_t(extractstatusvalues(r.status, true, false).activecolour),
                                           std::uint8_t(getmapstatussymbol(r.status, r.posdate)), QString(), 0);
    });
}

void Tassetsingleviewframe::assetnameMouseDown()
{
    guarded("assetnameMouseDown", [&] {
        // A docked view has no window of its own to move, and dragging it would move the host.
        if (!ffloating)
            return;
        // The floating window follows the mouse from its caption.
        if (QWindow* w = window()->windowHandle())
            w->startSystemMove();
    });
}

// Leaves the view in one of two ways. A floating view closes its window and does nothing more
// here; a docked one clears its map, closes its videos and then asks the host to take it away.
void Tassetsingleviewframe::assetnameDblClick()
{
    guarded("assetnameDblClick", [&] {
        if (ffloating) {
            window()->close();
            return;
        }
        clearmap();
        if (videoplayframe)
            videoplayframe->closevideos();
        if (fcloseprocedure)
            fcloseprocedure(this);
    });
}

void Tassetsingleviewframe::floatwindowbtnClick()
{
    guarded("floatwindowbtnClick", [&] {
        // A host with its own float procedure takes over completely, and the close and reopen
        // below is skipped.
        if (ffloatprocedure) {
            ffloatprocedure(this);
            return;
        }
        // The values are copied before the view is closed, because the new window needs them and
        // the members of this view should not be read after fcloseprocedure. Width and height go
        // along so that the new view opens at the same size.
        const std::uint32_t asset = fassetid;
        const auto ownertype = static_cast<aassetownertypes>(frequestownertype);
        const std::uint32_t ownerid = frequestownerid;
        const int w = width(), h = height();
        if (fcloseprocedure)
            fcloseprocedure(this);
        if (amainformlaunchers* l = mainformlaunchers())
            l->newsingleassetview(asset, ownertype, ownerid, w, h);
    });
}

void Tassetsingleviewframe::zoomtobtnClick()
{
    // Zoom and follow act on factivemap, not on the view's own wrkmapframe. The last argument
    // tells them apart: false for zoom, true for follow.
    guarded("zoomtobtnClick", [&] { zoomtoasset(factivemap, fassetid, false); });
}

void Tassetsingleviewframe::followbtnClick()
{
    guarded("followbtnClick", [&] { zoomtoasset(factivemap, fassetid, true); });
}

void Tassetsingleviewframe::trackbtnClick()
{
    // The last argument is true for Ctrl alone; holding Shift as well makes it false.
    guarded("trackbtnClick", [&] { assetmovementrequest(assetname->text(), fassetid, ctrl() && !shift()); });
}

void Tassetsingleviewframe::OpenStreetview1Click()
{
    guarded("OpenStreetview1Click", [&] {
        if (!wrkmapframe)
            return;
        // Works as a switch: an open Street View is closed, otherwise it opens at the last painted
        // fix and heading. Without a valid fix nothing opens.
        if (wrkmapframe->fstreetviewvisible)
            wrkmapframe->CloseStreetView();
        else if (flastposvalid)
            wrkmapframe->OpenStreetview(flastlongitude, flastlatitude, flastheading, 1, 0);
    });
}

void Tassetsingleviewframe::FrameMouseWheel(int delta)
{
    // A purely sideways wheel movement has a vertical delta of 0 and is ignored.
    if (fstopping || delta == 0)
        return;
    QScrollBar* bar = Panelsbar->verticalScrollBar();
    if (!bar || bar->maximum() <= bar->minimum())
        return;
    // One event scrolls one step whatever its size, so -120 and -240 both move a single step down.
    // Positive values move up.
    bar->triggerAction(delta < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
}

bool Tassetsingleviewframe::eventFilter(QObject* watched, QEvent* event)
{
    // Once the view is stopping, events go straight to the base class, so the parts being taken
    // down are not used.
    if (fstopping)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (watched == assetname || watched == fdisplay || (fdisplay && watched == fdisplay->parentWidget())) {
            // The double click may close the view, so the filter returns at once and reads no
            // member afterwards.
            assetnameDblClick();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // The press is not swallowed: the label still gets it after the move has been started.
        if (watched == assetname && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            assetnameMouseDown();
        break;
    case QEvent::Wheel:
        if (watched == Panelsbar->viewport()) {
            FrameMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
            // Returning true keeps the scroll area from scrolling a second time for the same
            // event.
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void registerassetsingleviewframe()
{
    // Enters a factory for the single-asset panel; a view is built each time the factory is
    // called. The caller owns it through the returned pointer, while owner becomes its Qt parent.
    registershellpanel(spksingleasset, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<Tassetsingleviewframe>(owner);
    });
}
