// The map frame: construction, destruction, pages, visibility, focus and resizing.

#include "gis/mapfrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/UIntList.h"
#include "foundation/imagelist.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_display.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/debuglog/debuglog.h"
#include "webmap/googlemapfunc.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using vo::mapcanvas::tmaplayer;

namespace {

// Guards g_gmfuncfactory, so that one thread may register a factory while another creates a panel.
std::mutex g_factorylock;
agooglemapfuncpanelfactory g_gmfuncfactory;

constexpr unsigned kclred = 0xFF0000;

// The glyphs of the status-bar images, by index.
const char* const kbuttonglyphs[] = {
    "L",      "W",      "\u2630", "\u2261", "\u2922", "\u21B6", "\u21C4", "\u2715", "\u25A3", "\u25A2", "\u25C9",
    "\u2302", "\u2295", "i",      "\u2609", "\u25CB", "\u25CF", "\u2197", "\u2399", "\u25B6", "\u275A\u275A"};

// Draws the given glyphs on transparent squares and collects them in a list that belongs to owner.
// A glyph's position in the argument is its image index, so setbuttonimage calls depend on that
// order.
timagelist* glyphimages(QObject* owner, int size, std::initializer_list<const char*> glyphs, QColor color)
{
    auto* list = new timagelist(size, size, owner);
    for (const char* g : glyphs) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = p.font();
        // Three pixels less than the square, so 13 for a 16 pixel image, which leaves the glyph
        // some margin.
        f.setPixelSize(size - 3);
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUtf8(g));
        // The painter lets go of the image before it is added to the list, as an image should not
        // be copied while it is still being painted on.
        p.end();
        list->add(image);
    }
    return list;
}

// Appends the button to the row, so the order of the calls in createcontrols is the order from
// left to right on the status bar. The object name lets the button be found by findChild.
QToolButton* statusbutton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    b->setFixedSize(21, 21);
    b->setIconSize(QSize(16, 16));
    b->setToolTip(hint);
    row->addWidget(b);
    return b;
}

} // namespace

// ---------------------------------------------------------------- factories


void registergooglemapfuncpanel(agooglemapfuncpanelfactory factory)
{
    std::lock_guard g(g_factorylock);
    g_gmfuncfactory = std::move(factory);
}

std::unique_ptr<agooglemapfuncpanel> creategooglemapfuncpanel(QWidget* owner)
{
    // The factory is copied under the lock and called after its release. It may take long or
    // register another factory, which would deadlock on this mutex if it were still held. With no
    // factory registered the result is null.
    agooglemapfuncpanelfactory f;
    {
        std::lock_guard g(g_factorylock);
        f = g_gmfuncfactory;
    }
    return f ? f(owner) : nullptr;
}

// Returns a reference to the stored check, so a caller can replace it as well as call it. The
// default says yes once mappool exists. The constructor of the frame also accepts an emptied
// function and takes it as available.
std::function<bool()>& gmwebmapavailable()
{
    static std::function<bool()> check = [] { return mappool != nullptr; };
    return check;
}

// ---------------------------------------------------------------- construction

struct Tmapframe::parts
{
    QHBoxLayout* statusrow = nullptr;
};

// Keeps the index as a property on the button besides setting the icon, because an icon cannot
// tell which image it came from; buttonimage reads it back. Without a list the index is still
// stored, and a null button is ignored.
void setbuttonimage(QToolButton* button, timagelist* images, int index)
{
    if (!button)
        return;
    button->setProperty("imageindex", index);
    if (images)
        button->setIcon(images->icon(index));
}

// Gives -1 for a null button. A button that had no image set gives 0, the same as one showing
// image 0, since a missing property converts to 0.
int buttonimage(const QToolButton* button) { return button ? button->property("imageindex").toInt() : -1; }

// Builds the widgets and connects them, but starts nothing. The image lists come first because
// buttons and menu entries take icons from them, and fparts must already exist, as the status row
// is stored there.
void Tmapframe::createcontrols()
{
    setObjectName(QStringLiteral("mapframe"));
    // An array cannot be passed as an initializer list, so the glyphs are named one by one. A
    // glyph added to kbuttonglyphs has to be added here too before its index works. Index 7, for
    // example, is the cross used for cancelfollowbtn and 20 the two bars of pausefollowassetbtn.
    mapselectimages = glyphimages(this, 16,
                                  {kbuttonglyphs[0], kbuttonglyphs[1], kbuttonglyphs[2], kbuttonglyphs[3],
                                   kbuttonglyphs[4], kbuttonglyphs[5], kbuttonglyphs[6], kbuttonglyphs[7],
                                   kbuttonglyphs[8], kbuttonglyphs[9], kbuttonglyphs[10], kbuttonglyphs[11],
                                   kbuttonglyphs[12], kbuttonglyphs[13], kbuttonglyphs[14], kbuttonglyphs[15],
                                   kbuttonglyphs[16], kbuttonglyphs[17], kbuttonglyphs[18], kbuttonglyphs[19],
                                   kbuttonglyphs[20]},
                                  QColor(0x30, 0x40, 0x60));
    mapimagesII = glyphimages(this, 16, {"\u25CC", "\u2689"}, QColor(0x30, 0x40, 0x60));
    expandbtns = glyphimages(this, 16, {"\u25B8", "\u25C2"}, QColor(0x30, 0x40, 0x60));
    PngImageList1 = glyphimages(this, 32, {"i", "!", "\u2713"}, QColor(0xF0, 0xF0, 0xF0));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The stretch of 1 gives the body the spare height, while the status bar added below it keeps
    // its fixed 21 pixels.
    outer->addLayout(body, 1);

    mapexpandpanel = new QWidget(this);
    mapexpandpanel->setObjectName(QStringLiteral("mapexpandpanel"));
    mapexpandpanel->setLayout(new QVBoxLayout);
    mapexpandpanel->layout()->setContentsMargins(0, 0, 0, 0);
    mapexpandpanel->setFixedWidth(300);
    mapexpandpanel->hide();
    body->addWidget(mapexpandpanel);

    mappager = new QStackedWidget(this);
    mappager->setObjectName(QStringLiteral("mappager"));
    body->addWidget(mappager, 1);

    tatukmap = new QWidget(mappager);
    tatukmap->setObjectName(QStringLiteral("tatukmap"));
    auto* tl = new QVBoxLayout(tatukmap);
    tl->setContentsMargins(0, 0, 0, 0);
    gis = new vo::mapcanvas::tmapviewer(tatukmap);
    gis->setObjectName(QStringLiteral("gis"));
    gis->setFocusPolicy(Qt::StrongFocus);
    tl->addWidget(gis);
    // The page index comes from the order of the addWidget calls, local map first and web map
    // second. Other methods compare it directly with mftgis and mftgm, so the two calls must not
    // be swapped.
    mappager->addWidget(tatukmap);

    gmmap = new QWidget(mappager);
    gmmap->setObjectName(QStringLiteral("gmmap"));
    auto* gl = new QVBoxLayout(gmmap);
    gl->setContentsMargins(0, 0, 0, 0);
    // This panel gets no layout of its own here; browserresize fits the browser widget inside it
    // by hand.
    mappanel = new QWidget(gmmap);
    mappanel->setObjectName(QStringLiteral("mappanel"));
    mappanel->setFocusPolicy(Qt::StrongFocus);
    gl->addWidget(mappanel);
    mappager->addWidget(gmmap);

    sbpanel = new QWidget(this);
    sbpanel->setObjectName(QStringLiteral("sbpanel"));
    sbpanel->setFixedHeight(21);
    sbpanel->setAutoFillBackground(true);
    QPalette pal = sbpanel->palette();
    pal.setColor(QPalette::Window, QColor(0xF6, 0xF6, 0xF6));
    sbpanel->setPalette(pal);
    outer->addWidget(sbpanel);
    auto* row = new QHBoxLayout(sbpanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    fparts->statusrow = row;

    mapexpandbtnpanel = new QWidget(sbpanel);
    mapexpandbtnpanel->setObjectName(QStringLiteral("mapexpandbtnpanel"));
    auto* el = new QHBoxLayout(mapexpandbtnpanel);
    el->setContentsMargins(0, 0, 0, 0);
    mapexpandbtn = new QToolButton(mapexpandbtnpanel);
    mapexpandbtn->setObjectName(QStringLiteral("mapexpandbtn"));
    mapexpandbtn->setAutoRaise(true);
    mapexpandbtn->setFixedSize(21, 21);
    el->addWidget(mapexpandbtn);
    row->addWidget(mapexpandbtnpanel);

    mapselectbtn = statusbutton(sbpanel, row, "mapselectbtn", QString());
    extentswitch = statusbutton(sbpanel, row, "extentswitch", QString());
    extentswitch->setCheckable(true);
    functionbtn = statusbutton(sbpanel, row, "functionbtn", QString());
    mapprintbtn = statusbutton(sbpanel, row, "mapprintbtn", QStringLiteral("Print Map"));
    zoomtoallbtn = statusbutton(sbpanel, row, "zoomtoallbtn", QStringLiteral("Zoom to Extents"));
    zoomtoprevbtn = statusbutton(sbpanel, row, "zoomtoprevbtn", QStringLiteral("Zoom to previous extent"));
    clustervisiblebtn = statusbutton(sbpanel, row, "clustervisiblebtn", QStringLiteral("Cluster Assets on Map"));
    pausefollowassetbtn = statusbutton(sbpanel, row, "pausefollowassetbtn", QStringLiteral("Pause Follow Asset"));
    cancelfollowbtn = statusbutton(sbpanel, row, "cancelfollowbtn", QStringLiteral("Cancel Follow Asset"));
    streetviewbtn = statusbutton(sbpanel, row, "streetviewbtn", QStringLiteral("StreetView"));
    zoomtoassetbtn = statusbutton(sbpanel, row, "zoomtoassetbtn", QStringLiteral("Zoom to Asset"));
    lockzoomlevelbtn = statusbutton(sbpanel, row, "lockzoomlevelbtn", QStringLiteral("Lock Zoom Level"));
    trackinfobtn = statusbutton(sbpanel, row, "trackinfobtn", QStringLiteral("Display Tracking Info"));
    floatmapbtn = statusbutton(sbpanel, row, "floatmapbtn", QStringLiteral("Display Tracking Info"));
    setbuttonimage(mapselectbtn, mapselectimages, 0);
    setbuttonimage(extentswitch, mapselectimages, 6);
    setbuttonimage(functionbtn, mapselectimages, 3);
    setbuttonimage(mapprintbtn, mapselectimages, 18);
    setbuttonimage(zoomtoallbtn, mapselectimages, 4);
    setbuttonimage(zoomtoprevbtn, mapselectimages, 5);
    setbuttonimage(clustervisiblebtn, mapimagesII, 1);
    setbuttonimage(pausefollowassetbtn, mapselectimages, 20);
    setbuttonimage(cancelfollowbtn, mapselectimages, 7);
    setbuttonimage(streetviewbtn, mapselectimages, 10);
    setbuttonimage(zoomtoassetbtn, mapselectimages, 12);
    setbuttonimage(trackinfobtn, mapselectimages, 13);
    setbuttonimage(floatmapbtn, mapselectimages, 17);
    // Hidden but still in use: the Click handlers keep setting the image and hint of mapselectbtn,
    // and the check state of extentswitch is the store behind extentsindependent.
    mapselectbtn->hide();
    extentswitch->hide();

    coordpanel = new QLabel(sbpanel);
    coordpanel->setObjectName(QStringLiteral("coordpanel"));
    coordpanel->setFixedWidth(198);
    coordpanel->setFrameShape(QFrame::StyledPanel);
    row->addWidget(coordpanel);
    areapanel = new QLabel(sbpanel);
    areapanel->setObjectName(QStringLiteral("areapanel"));
    areapanel->setFixedWidth(104);
    areapanel->setFrameShape(QFrame::StyledPanel);
    row->addWidget(areapanel);
    row->addStretch(1);
    mapzoombar = new QSlider(Qt::Horizontal, sbpanel);
    mapzoombar->setObjectName(QStringLiteral("mapzoombar"));
    mapzoombar->setRange(1, 210);
    mapzoombar->setValue(10);
    mapzoombar->setFixedWidth(120);
    row->addWidget(mapzoombar);

    trackinfopanel = new QWidget(this);
    trackinfopanel->setObjectName(QStringLiteral("trackinfopanel"));
    trackinfopanel->setAutoFillBackground(true);

    mapinfocontainer = new QWidget(this);
    mapinfocontainer->setObjectName(QStringLiteral("mapinfocontainer"));
    mapinfocontainer->hide();
    mappointinfocontainer = new QWidget(this);
    mappointinfocontainer->setObjectName(QStringLiteral("mappointinfocontainer"));
    mappointinfocontainer->hide();

    gmrefreshtimer = new QTimer(this);
    gmrefreshtimer->setInterval(250);
    delayinfobox = new QTimer(this);
    delayinfobox->setInterval(10);
    // One start leads to one delayinfoboxTimer call 10 ms later, and a start while the timer is
    // pending begins the wait again.
    delayinfobox->setSingleShot(true);
    connect(delayinfobox, &QTimer::timeout, this, [this] { delayinfoboxTimer(delayinfobox); });
    // Installed after the hide above, so that only a later hide of the container makes eventFilter
    // call mapinfocontainerClose.
    mapinfocontainer->installEventFilter(this);

    gefunctionpopup = new QMenu(this);
    gefunctionpopup->setObjectName(QStringLiteral("gefunctionpopup"));
    // The connects further down use poiactivemenu, aoiactivemenu, PrintMap1, DebugToggle1 and
    // Test1, which are not made in this method. This call must stay ahead of them, as a connect on
    // a null action has no effect.
    buildfunctionpopup();
    mapselectmenu = new QMenu(this);
    Local1 = mapselectmenu->addAction(mapselectimages->icon(0), QStringLiteral("Local"));
    GoogleMap1 = mapselectmenu->addAction(mapselectimages->icon(1), QStringLiteral("Google Map"));

    connect(mapselectbtn, &QToolButton::clicked, this, [this] { mapselectbtnClick(mapselectbtn); });
    mapselectbtn->setMenu(mapselectmenu);
    connect(Local1, &QAction::triggered, this, [this] { Local1Click(Local1); });
    connect(GoogleMap1, &QAction::triggered, this, [this] { GoogleMap1Click(GoogleMap1); });
    // Setting the check from code emits toggled but not triggered, so the correction inside this
    // slot does not call the slot again.
    connect(poiactivemenu, &QAction::triggered, this, [this] {
        // The click toggles the check itself; the handler toggles it as well.
        poiactivemenu->setChecked(!poiactivemenu->isChecked());
        poiactivemenuClick(poiactivemenu);
    });
    connect(aoiactivemenu, &QAction::triggered, this, [this] {
        aoiactivemenu->setChecked(!aoiactivemenu->isChecked());
        aoiactivemenuClick(aoiactivemenu);
    });
    // A label has no clicked signal, so eventFilter turns a mouse release on these two labels into
    // coordpanelClick and areapanelClick.
    coordpanel->installEventFilter(this);
    areapanel->installEventFilter(this);
    connect(trackinfobtn, &QToolButton::clicked, this, [this] { trackinfobtnClick(trackinfobtn); });
    connect(floatmapbtn, &QToolButton::clicked, this, [this] { floatmapbtnClick(floatmapbtn); });
    connect(mapprintbtn, &QToolButton::clicked, this, [this] { PrintMapmenuClick(mapprintbtn); });
    connect(mapexpandbtn, &QToolButton::clicked, this, [this] { mapexpandbtnClick(mapexpandbtn); });
    connect(PrintMap1, &QAction::triggered, this, [this] { PrintMapmenuClick(PrintMap1); });
    connect(DebugToggle1, &QAction::triggered, this, [this] { DebugToggle1Click(DebugToggle1); });
    connect(Test1, &QAction::triggered, this, [this] { est1Click(Test1); });
    bindclicks();
}

// Builds the frame in numbered steps that lean on earlier ones: controls before engines, engines
// before handlers and pages. An exception is logged and not passed on, so the frame then exists
// with the later parts missing. That is why other methods and the destructor test pointers before
// use.
Tmapframe::Tmapframe(QWidget* AOwner, bool pdelaystart)
    : QWidget(AOwner), fparts(std::make_unique<parts>())
{
    try {
        // 1. and 2. Field defaults and the unset extents.
        fdelayedmapready = pdelaystart;
        // The source of the time for now(), kept in a member so that another clock can be put in
        // its place.
        fclock = [] { return Now(); };
        // A left edge of 200 marks an extent as not set, as real longitudes end at 180.
        // Local1Click and frameresizeevent test for exactly this value, so it must stay the same
        // in all these places.
        gmprevextent.left = gisprevextent.left = fprevextents.left = gmextent.left = gisextent.left = 200;
        lastmousepos = afloatpoint{200, 200};
        fliveextents = faskedextents = setfloatrect(200, 90, 180, -90);
        // The whole world, west to east and north to south, used wherever no view has been
        // recorded yet.
        fdefaultextents = setfloatrect(-180, 90, 180, -90);
        lastextentchange = now();

        // 3. Controls.
        createcontrols();
        // The status-bar buttons, the zoom bar and the page refresh work from the start.
        bindwebsync();
        // The expand button is shown for user level 0 and hidden for the others.
        mapexpandbtnpanel->setVisible(options().userlevel == 0);
        setbuttonimage(lockzoomlevelbtn, mapselectimages, 15);
        floatmapbtn->hide();
        fgisactive = true;
        fgmactive = false;
        fclusteractive = true;
        fallowclientmaps = true;
        poiactivemenu->setVisible(true);
        aoiactivemenu->setVisible(true);

        // 4. The timer threads, each handing its procedure to the main thread.
        auto maketimer = [this](int interval, TNotifyEvent proc) {
            // The settings are made before Start, so the thread finds them complete when it begins
            // to run. It starts out inactive: resizetimer, for instance, waits for FrameResize to
            // activate it, and frameresizeevent switches it off again.
            auto t = std::make_unique<tsimpletimethread>();
            t->setInterval(interval);
            t->setSkipFirstExecute(true);
            t->setSyncOwner(this);
            t->setSyncEvent(std::move(proc));
            t->setactive(false);
            t->Start();
            return t;
        };
        resizetimer = maketimer(250, [this](QObject* s) { frameresizeevent(s); });
        repainttrigger = maketimer(1000, [this](QObject* s) { refreshclusters(s); });
        refollowassettime = maketimer(500, [this](QObject* s) { delayedassetrefocus(s); });

        // 5. The local engine over the viewer.
        gis->OnMouseMove = [this](QObject* s, vo::mapcanvas::shiftstate shift, int x, int y) {
            gisMouseMove(s, shift, x, y);
        };
        gis->OnClick = [this](QObject* s) { gisclick(s); };
        // Trip objects are filled in just before drawing, and only if they changed while the local
        // page is the current one. Several changes between two drawings therefore cost one
        // filling.
        gis->OnBeforeRender = [this](QObject*) {
            if (fgistripschanged && getactivemaptype() == mftgis)
                populategistripobjects();
        };
        // The engine works on gis, which the frame owns as a child widget, so the viewer has to
        // exist before it and outlive it. The destructor keeps to that by freeing the engine in
        // step 8.
        gisengine = std::make_unique<ttatukengine>(gis, this, [this](const QString& t) { writeerror(t); });
        gis->setvisibleextent(setgisextent(-180, 90, 180, -90));
        gisengine->addoceanlayer();
        gisengine->foninfoclick = [this](QObject* s, double x, double y) { oninfoclick(s, x, y); };
        gisengine->fcreateusermapproc = [this](QObject* s) { builduserlayers(s); };
        gisengine->fcloseusermapproc = [this](QObject* s) { removeuserlayers(s); };

        // 6. Lists, locks and the work layers.
        clientorglist = std::make_unique<TIntList>();
        clientvplist = std::make_unique<TIntList>();
        clusterlocklist = std::make_unique<TIntList>();
        multiassetlock = std::make_unique<TILCriticalSection>();
        freplayassetslock = std::make_unique<TILCriticalSection>();
        // Needs both the viewer and the engine over it, so it cannot move ahead of step 5.
        buildworklayers();
        gis->setvisibleextent(gis->extent());
        // From here on every change of the view is the operator's.
        gis->OnAfterVisibleExtentChanged = [this](QObject* s) { gisAfterVisibleExtentChanged(s); };
        // The frame may be sized while the viewer is hidden (a panel not shown
        // yet, a move into another panel): the viewer's own show or size then
        // leads to the first fit.
        gis->installEventFilter(this);
        mapexpandpanel->hide();
        setbuttonimage(mapexpandbtn, expandbtns, 0);

        // 7. The web engine.
        const agmenginefactory factory = gmenginefactory();
        // With no factory registered, or one that returns null, gm stays null and the frame works
        // with the local map alone.
        if (factory)
            gm = factory(mappanel, [this](const QString& t) { writeerror(t); }, this);
        if (gm) {
            // The handlers are in place before the page is activated, which first happens in
            // showEvent, so an early event from the page finds its receiver. They capture this, so
            // gm must not outlive the frame.
            gm->fmapfolder = options().mapfolder;
            gm->fuseronextentchange = [this](QObject* s, const afloatrect& r) { gmextentschange(s, r); };
            gm->fuseronmapchanging = [this](QObject* s) { onmapchanging(s); };
            gm->fuseronmapchangecomplete = [this](QObject* s) { onmapchangcomplete(s); };
            gm->fmapisready = [this](QObject* s) { gmmapisready(s); };
            gm->fonmousemove = [this](QObject* s, double x, double y) { gmmousemove(s, x, y); };
            gm->fonmouseclick = [this](QObject* s) { gmmouseclick(s); };
            gm->fmaploadfailed = [this](QObject* s) { gmmapfailed(s); };
            gm->foninfoclick = [this](QObject* s, double x, double y) { oninfoclick(s, x, y); };
            gm->fmapclickproc = [this](QObject* s, double x, double y) { onmapclick(s, x, y); };
            gm->fonmarkerclick = [this](const QString& t) { onmapmarkerclick(t); };
            gm->fpolygongeoresult = [this](const QString& t) { populatepolygongeomerty(t); };
            gm->fonstreetviewchange = [this](QObject* s) { onstreetviewvisiblechange(s); };
            gm->foninfomessage = [this](const QString& t) { oninforeceived(t); };
            gm->fondirectionresult = [this](const QString& t) { ondirectionresultreceived(t); };
            gm->fondirectionchange = [this](const QString& t) { ondirectionchangereceived(t); };
        }

        // 8. The web page on and active; without a browser pool it cannot load,
        // so the frame starts on the local page as after a load failure.
        setbuttonimage(mapselectbtn, mapselectimages, 0);
        const std::function<bool()> available = gmwebmapavailable();
        // The web page needs an engine and a check that does not refuse. An empty check does not
        // refuse, so only one that returns false sends the frame to the local page.
        if (gm && (!available || available())) {
            switchongooglemaps(true);
            mappager->setCurrentIndex(mftgm);
        } else {
            switchongooglemaps(false);
            mappager->setCurrentIndex(mftgis);
            mappagerChange(this);
        }

        // 9. The track info strip.
        trackinfopanel->hide();
        setbuttonimage(trackinfobtn, mapselectimages, 13);
        trackinfodisplay = createtrackinfostrip(trackinfopanel);
        {
            if (trackinfodisplay && trackinfodisplay->widget()) {
                QWidget* strip = trackinfodisplay->widget();
                // Takes the larger of hint and present size in each direction; the 8 added below
                // is the layout margin of 4 on both sides. A hint of 200 by 80 and a size of 180
                // by 100 give a strip of 200 by 100 and a panel of 208 by 108.
                const QSize s = strip->sizeHint().expandedTo(strip->size());
                auto* l = new QVBoxLayout(trackinfopanel);
                l->setContentsMargins(4, 4, 4, 4);
                l->addWidget(strip);
                trackinfopanel->resize(s.width() + 8, s.height() + 8);
                // The strip's own close command runs the same handler as the status-bar button, so
                // closing it there and toggling it here follow one path.
                trackinfodisplay->setcloseproc([this] { trackinfobtnClick(trackinfobtn); });
            }
        }
        // The procedure, owner and flags are set before Start, as with the timers. The destructor
        // pauses this thread in step 1 and ends it in step 5.
        trackinfodisplaytrigger = std::make_unique<ttriggerthread>([this](QObject* s) { displaypositionInfo(s); });
        trackinfodisplaytrigger->setSyncProcedure(true);
        trackinfodisplaytrigger->setSkipFirstExecute(true);
        trackinfodisplaytrigger->setOwner(this);
        trackinfodisplaytrigger->Start();

        // 10. The place of the track info panel.
        readinfopanelposition();
        // Walks the whole tree of child widgets so that the panel can be dragged by its contents.
        // The function refers to itself by reference, which holds because it is used only within
        // this constructor.
        const std::function<void(QWidget*)> hook = [this, &hook](QWidget* w) {
            for (QObject* o : w->children()) {
                auto* c = qobject_cast<QWidget*>(o);
                if (!c)
                    continue;
                // A Tag of 99 keeps a widget out of the dragging. Its children are still visited
                // by the call below, so they need the tag as well if they are to stay out.
                if (c->property("Tag").toInt() != 99)
                    c->installEventFilter(this);
                hook(c);
            }
        };
        trackinfopanel->installEventFilter(this);
        hook(trackinfopanel);

        // 11. The function menu, the display object and the bus.
        functionbtn->setMenu(gefunctionpopup);
        // The menu opens on a plain press of the button, with no separate click action and no
        // delay.
        functionbtn->setPopupMode(QToolButton::InstantPopup);
        setupfunctionpopup();
        // The returned display object is kept because the destructor hands it back to deletemap.
        // Without a map engine it stays unset.
        if (mapengine)
            fmapdisplay = mapengine->addmap(gis, gisengine.get());
        // Registered last, when the rest of the frame is built. The frame itself is the key, and
        // the destructor uses it to deregister.
        if (SystemNotifyEngine)
            SystemNotifyEngine->registernotifyowner(
                this,
                [this](asystemnotifymsgid id, const QString& data) { systemmessages(std::uint8_t(id), data); }, 0,
                snrtmap);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.Create : ") + QString::fromUtf8(e.what()));
    }
}

// Puts the track info panel where the saved setting says, or at (13, 50). A missing setting is
// normal and gives the default without a log entry; an unreadable one is logged first. In both
// cases the default is then saved, so the next start finds a usable position. A position outside
// the map area is corrected later by frameresizeevent.
void Tmapframe::readinfopanelposition()
{
    try {
        const QString saved = options().getparameter(QStringLiteral("MAPINFOPANEL"));
        bool okleft = false, oktop = false;
        int left = 0, top = 0;
        if (!saved.isEmpty()) {
            // Both numbers must parse. Left 40 with Top 60 moves the panel to (40, 60), while Left
            // 40 with an empty Top counts as no position at all and leads to the default.
            left = getxmltag(saved, QStringLiteral("Left")).trimmed().toInt(&okleft);
            top = getxmltag(saved, QStringLiteral("Top")).trimmed().toInt(&oktop);
            if (!okleft || !oktop)
                logfaults(QStringLiteral("TMapFrame.Create MAPINFOPANEL : not a position (") + saved + ")");
        }
        if (okleft && oktop) {
            trackinfopanel->move(left, top);
            return;
        }
        trackinfopanel->move(13, 50);
        // Written off the window's thread: the map is made at log-on.
        options().saveparameterlater(QStringLiteral("MAPINFOPANEL"),
                                     addxmltag(addxmltag(QString(), QStringLiteral("Left"), QStringLiteral("13")),
                                               QStringLiteral("Top"), QStringLiteral("50")),
                                     QStringLiteral("TMapFrame.Create MAPINFOPANEL : "));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.Create MAPINFOPANEL : ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- destruction

Tmapframe::~Tmapframe()
{
    // Runs a part of the teardown with its own catch, so a failure in one part is logged under its
    // number and the next still runs. An exception leaving a destructor would end the program.
    auto step = [](const char* name, const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("TMapFrame.Destroy ") + QLatin1String(name) + " : " + QString::fromUtf8(e.what()));
        }
    };
    step("1", [this] {
        // Set before anything is freed: FrameResize, frameresizeevent and showEvent test it and do
        // nothing more from here on.
        fstopping = true;
        if (gm)
            gm->setstopping();
        if (resizetimer)
            resizetimer->terminate();
        if (trackinfodisplaytrigger)
            trackinfodisplaytrigger->setPause(true);
    });
    // Destroying a timer thread abandons a hand-over still queued for the main
    // thread (which is busy here) and joins the thread.
    step("2", [this] {
        // The loop goes over pointers to the members, as a unique_ptr cannot be copied into a
        // list, and reset then clears the real member.
        for (std::unique_ptr<tsimpletimethread>* t : {&repainttrigger, &refollowassettime}) {
            if (*t) {
                (*t)->setactive(false);
                (*t)->terminate();
                t->reset();
            }
        }
        resizetimer.reset();
    });
    step("3", [this] {
        if (delayinfobox)
            delayinfobox->stop();
        if (gmrefreshtimer)
            gmrefreshtimer->stop();
        // Takes the frame off the bus before its engines and lists go, so no message is delivered
        // to a half-dismantled frame.
        if (SystemNotifyEngine)
            SystemNotifyEngine->deregisternotifyowner(this);
    });
    // Freed while gm still exists; gm itself goes in step 8.
    step("4", [this] { fgooglemapfunctions.reset(); });
    step("5", [this] {
        if (trackinfodisplaytrigger) {
            trackinfodisplaytrigger->terminate();
            // The thread ends here, before step 9 clears the strip, the lists and the locks.
            trackinfodisplaytrigger.reset();
        }
    });
    step("6", [this] {
        ftriplayers.clear();
        ftriplayermanager.clear();
        ftripfocused.clear();
        ftripslist.clear();
        ftripstoplist.clear();
        ftripmarkerlist.clear();
        freplayassets.clear();
    });
    step("7", [this] {
        // The viewer frees the layers it holds; each goes exactly once.
        for (tmaplayer** l : {&faoilayer, &fpoilayer}) {
            if (*l && gisengine)
                gisengine->removeafixedlayer(*l, true);
            std::erase(gistoplayerholder, *l);
            *l = nullptr;
        }
    });
    step("8", [this] {
        gisengine.reset();
        if (mapengine && fmapdisplay)
            mapengine->deletemap(fmapdisplay);
        // Cleared whether or not deletemap ran, so the old pointer cannot be used again.
        fmapdisplay = nullptr;
        // The owner's close may not have come, or came while the map was
        // paused for a move (and so kept its page): the page goes back to the
        // pool before the bridge is freed.
        if (gm)
            gm->deactivate();
        gm.reset();
        // The viewer goes with the frame's children; nothing of it calls back.
        if (gis) {
            gis->OnAfterVisibleExtentChanged = nullptr;
            gis->OnMouseMove = nullptr;
        }
    });
    step("9", [this] {
        // These come last because the timer and trigger threads ended in steps 2 and 5; a lock or
        // list freed earlier could still have been in use by one of them.
        gistoplayerholder.clear();
        gisassetlayerlist.clear();
        clientorglist.reset();
        clientvplist.reset();
        clusterlocklist.reset();
        multiassetlock.reset();
        freplayassetslock.reset();
        trackinfodisplay = nullptr;
    });
}

// ---------------------------------------------------------------- life

void Tmapframe::writeerror(const QString& text)
{
    // Serves both engines as their error callback. It swallows whatever logging throws, so that
    // reporting an error does not raise a new one inside the engine that reported it.
    try {
        logfaults(text);
    } catch (...) {
    }
}

void Tmapframe::systemmessages(std::uint8_t msgid, const QString& msgdata)
{
    (void)msgid;
    (void)msgdata;
}

// Takes the time from the exchangeable clock, or from the system if that function was emptied.
TDateTime Tmapframe::now() const { return fclock ? fclock() : Now(); }

void Tmapframe::OnShow()
{
    try {
        browserresize(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.OnShow : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::OnClose()
{
    try {
        // A paused page is kept, since it is on its way to another place. If the frame is
        // destroyed in that state, the destructor gives the page back.
        if (gm && !gm->fpaused)
            gm->deactivate();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.OnClose : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::DelayedStartTrigger()
{
    try {
        // The flag is cleared before anything else, so the ready handler called below no longer
        // finds the start held back. If the page is not ready yet, nothing more happens here and
        // its own ready event does the work later.
        fdelayedmapready = false;
        vo::debuglog::message(QStringLiteral("TMapFrame.DelayedStartTrigger"));
        if (gm && gm->geready) {
            gmmapisready(this);
            browserresize(this);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.DelayedStartTrigger : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    try {
        vo::debuglog::coloredMessage(kclred, QStringLiteral("!!!!!!!!!!!!!! Map is Visible"));
        // Show events repeat each time the frame becomes visible, so the page is activated only if
        // it is not active yet. During destruction it must not be started again.
        if (gm && !gm->factivated && !fstopping)
            gm->activate();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.WMWindowPosChanging : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding is only logged. The web page stays active, so the next show finds it as it was.
    vo::debuglog::coloredMessage(kclred, QStringLiteral("!!!!!!!!!!!!!! Map is Hidden"));
}

// ---------------------------------------------------------------- pages

int Tmapframe::pagetag(int page) const
{
    // A tag of 1 means the page is switched off. A page number outside the table also gives 1, so
    // callers skip an unknown page just like a disabled one.
    return page >= 0 && page < int(fpagetags.size()) ? fpagetags[std::size_t(page)] : 1;
}

void Tmapframe::setpagetag(int page, int tag)
{
    if (page >= 0 && page < int(fpagetags.size()))
        fpagetags[std::size_t(page)] = tag;
}

void Tmapframe::switchongooglemaps(bool on)
{
    // Marks the web page as usable with 0 or off with 1 and shows or hides its menu entry. The
    // current page stays where it is, so a caller that switches the page off has to leave it too,
    // as the constructor does.
    setpagetag(mftgm, on ? 0 : 1);
    if (GoogleMap1)
        GoogleMap1->setVisible(on);
}

std::uint8_t Tmapframe::getactivemaptype() const
{
    // Any index other than the web page, and a frame whose pager was not made, counts as the local
    // map.
    return mappager && mappager->currentIndex() == mftgm ? mftgm : mftgis;
}

QWidget* Tmapframe::getmapwebpage() const { return mappanel; }

bool Tmapframe::extentsindependent() const { return extentswitch && extentswitch->isChecked(); }

void Tmapframe::setextentsindependent(bool value)
{
    if (extentswitch)
        extentswitch->setChecked(value);
}

void Tmapframe::setstartmaptype(std::uint8_t maptype)
{
    try {
        if (maptype == mftgm && pagetag(mftgm) != 1) {
            mappager->setCurrentIndex(mftgm);
            setbuttonimage(mapselectbtn, mapselectimages, 1);
        }
        // Runs also when the web page was refused, so the active flags and the function menu match
        // the page that is really current. Unlike the Click handlers this carries no extents over.
        mappagerChange(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.setstartmaptype : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::changemaptype(std::uint8_t maptype)
{
    try {
        // The same page again is ignored. A real change goes through the Click handlers, which
        // bring the extents, the edit state and the focus along; a web page that is switched off
        // is not opened.
        if (maptype == getactivemaptype())
            return;
        if (maptype == mftgis)
            Local1Click(this);
        else if (maptype == mftgm && pagetag(mftgm) != 1)
            GoogleMap1Click(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.changemaptype : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::mapselectbtnClick(QObject* Sender)
{
    (void)Sender;
    try {
        const int count = mappager->count();
        const int i = mappager->currentIndex();
        int candidate = i;
        // Steps round the pages, past those with tag 1, until a usable one or the starting page is
        // reached. From page 0 with page 1 switched off it tries 1, then 0, which is the start, so
        // nothing changes. Because it stops at the start, it ends even if the other pages are off.
        do {
            candidate = candidate + 1 >= count ? 0 : candidate + 1;
        } while (candidate != i && pagetag(candidate) == 1);
        if (candidate == i)
            return;
        if (candidate == mftgis)
            Local1Click(this);
        else
            GoogleMap1Click(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.mapselectbtnClick : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::mappagerChange(QObject* Sender)
{
    (void)Sender;
    try {
        // Derives the flags of the engine and the frame from the current page, so setCurrentIndex
        // has to come before this call. The function menu is rebuilt last because it follows the
        // new page.
        const bool local = mappager->currentIndex() == mftgis;
        if (gisengine)
            gisengine->factive = local;
        fgisactive = local;
        fgmactive = !local;
        setupfunctionpopup();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.mappagerChange : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::Local1Click(QObject* Sender)
{
    (void)Sender;
    try {
        // Read before the page changes, as the later test for a shape edited on the web needs to
        // know where the user came from.
        const bool wasweb = mappager->currentIndex() == mftgm;
        if (!extentsindependent()) {
            fliveextents = keepworldextents(fliveextents);
            // The local view moves only if it overlaps the shared extents by less than 80 percent.
            // An overlap of 95 leaves it alone, so small differences between the two maps do not
            // make the view jump at each switch; 60 moves it.
            if (gisengine && gisengine->factivated && overlappercent(gisextent, fliveextents) < 80) {
                // Still 200 means that no view has been recorded, so the world view is shown and
                // recorded as the shared one.
                if (fliveextents.left == 200) {
                    setlivemapextents(false, fdefaultextents);
                    gisengine->changeextents(fdefaultextents);
                } else {
                    gisengine->changeextents(fliveextents);
                }
            }
        } else if (gisengine && gisengine->factivated) {
            // With independent extents the local map keeps its own view, and the shared extents
            // are set from what it shows.
            gisextent = tgis2floatrect(gis->visibleextent());
            setlivemapextents(false, gisextent);
        }
        // An edit under way is brought over while the web page is still current. The call waits
        // for the page, and in that time the frame itself can go, so nothing of this object may be
        // touched after it returns false.
        if (wasweb && feditshape) {
            if (!synceditgeodata(true))
                return; // the frame was freed while the page answered
            gis->Update();
        }
        mappager->setCurrentIndex(mftgis);
        mappagerChange(this);
        setbuttonimage(mapselectbtn, mapselectimages, 0);
        mapselectbtn->setToolTip(QStringLiteral("Local Map"));
        if (gisengine)
            gisengine->factive = true;
        fgisactive = true;
        fgmactive = false;
        // Applies the working mode again, so the mode chosen on the page just left also holds on
        // this one.
        setgismode_ex(fmapmode, true);
        setupfunctionpopup();
        // Comes after the page switch, because a widget on a hidden page does not take the focus.
        gis->setFocus();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.Local1Click : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::GoogleMap1Click(QObject* Sender)
{
    (void)Sender;
    try {
        // With independent extents the page is only asked for its view. Otherwise the shared
        // extents are sent, under the same 80 percent rule as in Local1Click, and only once the
        // page is activated and ready.
        if (extentsindependent()) {
            if (gm)
                gm->getmapextents();
        } else {
            fliveextents = keepworldextents(fliveextents);
            if (getgmmapactivated() && getgmmapready() && overlappercent(gmextent, fliveextents) < 80)
                gm->setmapextents(fliveextents.left, fliveextents.top, fliveextents.right, fliveextents.bottom, -1);
        }
        mappager->setCurrentIndex(mftgm);
        mappagerChange(this);
        setbuttonimage(mapselectbtn, mapselectimages, 1);
        mapselectbtn->setToolTip(QStringLiteral("Google Map"));
        if (gisengine)
            gisengine->factive = false;
        fgisactive = false;
        fgmactive = true;
        setupfunctionpopup();
        // Commands are sent only to a page that can take them: first the mode, then the map
        // objects, then the shape being edited. If the page is not ready, the switch still takes
        // place and this part is left out.
        if (getgmmapactivated() && getgmmapready()) {
            setgismode_ex(fmapmode, true);
            populategmmapobjects();
            populategmmapeditobj();
        }
        mappanel->setFocus();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.GoogleMap1Click : ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- focus

void Tmapframe::FrameEnter(QObject* Sender)
{
    (void)Sender;
    try {
        // A focus already inside the frame stays where it is; moving it to the map would take it
        // away from the control the user has just entered.
        if (IsOwnerOfControl(QApplication::focusWidget(), this))
            return;
        if (getactivemaptype() == mftgis) {
            // The viewer may be hidden or disabled at this moment, in which case the focus is left
            // alone.
            if (gis->isEnabled() && gis->isVisible())
                gis->setFocus();
        } else {
            mappanel->setFocus();
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.FrameEnter : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::FocusOnMap()
{
    try {
        if (IsOwnerOfControl(QApplication::focusWidget(), this))
            return;
        vo::debuglog::message(QStringLiteral("FocusOnMap"));
        mappanel->setFocus();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.FocusOnMap : ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- resizing

void Tmapframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FrameResize(this);
}

void Tmapframe::FrameResize(QObject* Sender)
{
    (void)Sender;
    try {
        if (fstopping)
            return;
        if (resizetimer) {
            // Sizes arriving at 0, 100 and 200 ms while a border is dragged give one activate and
            // two restarts of the 250 ms timer, in place of three runs of frameresizeevent.
            if (resizetimer->getactive())
                resizetimer->restart();
            else
                resizetimer->activate(true);
        }
        // The browser widget follows at once, without waiting for the timer, so it keeps filling
        // the panel during the drag.
        browserresize(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.FrameResize : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::browserresize(QObject* Sender)
{
    (void)Sender;
    try {
        if (!mappanel)
            return;
        for (QObject* o : mappanel->children()) {
            // Fits the first child that is not a window of its own and stops there. Dialogs or
            // popups that have the panel as parent keep their own place and size.
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindowType() == false) {
                w->setGeometry(0, 0, mappanel->width(), mappanel->height());
                break;
            }
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.browserresize : ") + QString::fromUtf8(e.what()));
    }
}

void Tmapframe::frameresizeevent(QObject* Sender)
{
    (void)Sender;
    // A call that was queued before the teardown began can still arrive, so the flag is tested
    // before the controls are used.
    if (fstopping)
        return;
    try {
        // Switches the timer off first, so a burst of resizes leads to one run and the timer does
        // not keep firing every 250 ms.
        if (resizetimer)
            resizetimer->setactive(false);
        // The map area less its gaps. The pager and the info panel are both direct children of the
        // frame, so their geometries share one coordinate system and need no conversion before the
        // panel is pushed inside.
        const QRect outer = mappager->geometry().adjusted(mapgapleft, mapgaptop, -mapgapright, -mapgapbottom);
        trackinfopanel->move(ForceRectInside(outer, trackinfopanel->geometry()));
        // The viewer keeps its scale when it grows, so the extents asked for
        // while it had no size of its own are shown again once it has one (not
        // the ones it reported then, in the proportions of no size).
        if (!fviewfitted && gis->isVisible() && gisengine && gisengine->factivated) {
            // Set before the extents change, so a show or resize event caused by that change does
            // not ask for another fit. From then on eventFilter also leaves the viewer's events
            // alone.
            fviewfitted = true;
            gisengine->changeextents(faskedextents.left == 200 ? fdefaultextents : faskedextents);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.frameresizeevent : ") + QString::fromUtf8(e.what()));
    }
}

bool Tmapframe::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // Starts the same delayed path as a resize of the frame, which does the first fit. A show
        // matters as well as a resize, as a viewer that was sized while hidden may get no further
        // resize.
        if (watched == gis && !fviewfitted && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
            FrameResize(this);
        } else if (watched == mapinfocontainer && event->type() == QEvent::Hide) {
            mapinfocontainerClose(mapinfocontainer);
        } else if (watched == coordpanel && event->type() == QEvent::MouseButtonRelease) {
            coordpanelClick(coordpanel);
        } else if (watched == areapanel && event->type() == QEvent::MouseButtonRelease) {
            areapanelClick(areapanel);
        } else if (trackinfopanel && (watched == trackinfopanel || IsOwnerOfControl(qobject_cast<QWidget*>(watched),
                                                                                     trackinfopanel))) {
            // Only a mouse event is one: the panel gets every other kind too.
            const auto at = [event] { return static_cast<QMouseEvent*>(event)->globalPosition().toPoint(); };
            // The handlers get screen positions, since the panel moves under the mouse while it is
            // dragged and positions relative to it would shift with it.
            switch (event->type()) {
            case QEvent::MouseButtonPress:
                trackinfopanelMouseDown(watched, at());
                break;
            case QEvent::MouseMove:
                trackinfopanelMouseMove(watched, at());
                break;
            case QEvent::MouseButtonRelease:
                trackinfopanelMouseUp(watched, at());
                break;
            default:
                break;
            }
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TMapFrame.eventFilter : ") + QString::fromUtf8(e.what()));
    }
    // The handlers above only look on: the base class answer lets the event go on to its widget,
    // so buttons inside the info panel still get their clicks.
    return QWidget::eventFilter(watched, event);
}

// True only if the web page is the active one, has been activated and has reported ready.
bool Tmapframe::webshownready() const { return fgmactive && getgmmapactivated() && getgmmapready(); }
