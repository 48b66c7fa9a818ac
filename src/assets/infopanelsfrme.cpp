/*
 * Shows one asset in a strip of sections (details, device numbers, location, status, g-sensor,
 * odometer, outputs) with a column of action buttons. Focus notices are queued to the frame's
 * thread and handed to the registry, which calls back to show its active record or to clear the
 * strip. Showing an asset resolves its owner, rebuilds the field rows if the owner changed, reads
 * the asset's row from the database and then puts the asset into the position cache, whose updates
 * arm a short timer. The registry's fcurrentdisplay is the record on screen and factivedisplay the
 * one wanted; the hold fields keep what the buttons need. The controls must exist before anything
 * is shown or cleared, and stopping must be set before teardown.
 */
#include "assets/infopanelsfrme.h"

#include "assets/assetlistfrme.h"
#include "comms/commsobject_engine.h"
#include "data/commfunctions.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "shell/appfrm.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "tracking/assetposdisplay.h"
#include "tracking/assetvideobuttons.h"
#include "video/viewing/gsensordisplay.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QShowEvent>
#include <QHideEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Returns a stopped timer owned by owner. Starting it again while it runs begins the interval
// anew, so a burst of starts ends in one timeout.
QTimer* oneshot(QObject* owner, int ms)
{
    auto* t = new QTimer(owner);
    t->setSingleShot(true);
    t->setInterval(ms);
    return t;
}

// A child widget does not paint its own palette background unless autofill is on, so the colour
// alone would have no effect.
void fill(QWidget* w, const QColor& c)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

// Makes an empty, read-only table without headers, selection or focus. The font is sized in pixels
// to match the row heights, which are given in pixels as well; callers set the column widths.
QTableWidget* grid(QWidget* parent, const char* name, int columns, int rowheight, const QRect& geometry)
{
    auto* g = new QTableWidget(0, columns, parent);
    g->setObjectName(QLatin1String(name));
    g->setGeometry(geometry);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(rowheight);
    g->setShowGrid(false);
    g->setFrameShape(QFrame::NoFrame);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setFocusPolicy(Qt::NoFocus);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setWordWrap(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    g->setFont(f);
    QPalette p = g->palette();
    p.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
    g->setPalette(p);
    return g;
}

void setcell(QTableWidget* g, int row, int column, const QString& text)
{
    // The table returns null for a cell that was never set, so the item is made on first use; the
    // table then owns it.
    auto* item = g->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        g->setItem(row, column, item);
    }
    item->setText(text);
}

// Reads a never-set cell as an empty string, so callers need no null test.
QString cell(const QTableWidget* g, int row, int column)
{
    const auto* item = g->item(row, column);
    return item ? item->text() : QString();
}

int addrow(QTableWidget* g, const QStringList& texts)
{
    // The row count before the insert is the index of the new last row.
    const int row = g->rowCount();
    g->insertRow(row);
    for (int c = 0; c < texts.size(); ++c)
        setcell(g, row, c, texts[c]);
    return row;
}

// The running main window's entry points.
class tmainwindowhost : public ainfostriphost
{
public:
    // Keeps a reference, not a copy: the function object made by the first poll is stored in the
    // caller's pointer, which must outlive this host.
    explicit tmainwindowhost(std::unique_ptr<zqcommfunctionobject>& functions) : ffunctions(functions) {}
    void executemapmovementrequest(const QString& caption, const QString& assetlist, std::uint32_t start,
                                   std::uint32_t end, bool wholeday) override
    {
        // With no main form services registered the request is dropped without a message.
        if (amainformservices* s = mainformservices())
            s->executemapmovementrequest(caption, assetlist, start, end, wholeday);
    }
    void addtomanagemap(const QString& assetlist, std::uint32_t orgid, bool single, bool route) override
    {
        if (amainformlaunchers* l = mainformlaunchers())
            l->addtomanagemap(assetlist, orgid, single, route);
    }
    bool executepollrequest(QWidget* owner, const QString& description, const QString& assetlist) override
    {
        // The function object is built at the first poll and reused, so later polls keep the
        // engine chosen then. The data system's engine goes before the global one; with neither
        // the answer is false and nothing is stored, so the next poll tries again.
        if (!ffunctions) {
            TClientCommsEngine* engine =
                datasystem && datasystem->fcommsengine ? datasystem->fcommsengine : commsengine;
            if (!engine)
                return false;
            ffunctions = std::make_unique<zqcommfunctionobject>(universalerror().callback(), engine);
        }
        return ffunctions->executepollrequest(owner, description, assetlist);
    }

private:
    std::unique_ptr<zqcommfunctionobject>& ffunctions;
};

// Used both when the section is built and when the strip is cleared, so an empty strip looks the
// same in both cases.
const QString kdefaultcaption = QStringLiteral("Asset Details");

} // namespace

// ---------------------------------------------------------------- small controls

THotspot* THotspot::of(QWidget* section)
{
    // Looks at direct children only and returns the first hot spot; a null section gives null.
    if (section)
        for (QObject* child : section->children())
            if (auto* hotspot = dynamic_cast<THotspot*>(child))
                return hotspot;
    return nullptr;
}

// Without a system background the section beneath stays visible. With mouse tracking off, move
// events come only while a button is held down.
THotspot::THotspot(QWidget* owner) : QWidget(owner)
{
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
}

// The base handler is not called. It would ignore the event and so pass it on to the parent
// section; here the event stays accepted, whether or not a callback is set. The same goes for move
// and release.
void THotspot::mousePressEvent(QMouseEvent* event)
{
    if (OnMouseDown)
        OnMouseDown(this, event);
}

void THotspot::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        OnMouseMove(this, event);
}

void THotspot::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouseUp)
        OnMouseUp(this, event);
}

void THotspot::enterEvent(QEnterEvent* event)
{
    // The base class handles the event first, and the callback runs last. leaveEvent keeps the
    // same order.
    QWidget::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void THotspot::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

tledcolumn::tledcolumn(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("gsensorzdisplay"));
    // Eight bars of 6 pixels with a gap of 1 make 8 * 7 - 1 = 55 pixels, the height of the dial
    // beside it.
    resize(10, 8 * 7 - 1);
}

void tledcolumn::setstate(int row, int state)
{
    // Rows out of range are ignored, and an unchanged state returns early to save a repaint. The
    // state is stored as given; paintEvent limits it to the four colours.
    if (row < 0 || row >= int(fstates.size()) || fstates[std::size_t(row)] == state)
        return;
    fstates[std::size_t(row)] = state;
    update();
}

void tledcolumn::paintEvent(QPaintEvent*)
{
    // Off, then green, amber and red as the force grows.
    static const QColor colours[] = {QColor(0x40, 0x40, 0x40), QColor(0x00, 0xC0, 0x00), QColor(0xFF, 0xA0, 0x00),
                                     QColor(0xFF, 0x00, 0x00)};
    QPainter p(this);
    // Row 0 is at the top and row 7 starts at pixel 49. A state above 3 is drawn red, one below 0
    // as off.
    for (int i = 0; i < 8; ++i)
        p.fillRect(0, i * 7, width(), 6, colours[std::clamp(fstates[std::size_t(i)], 0, 3)]);
}

// ---------------------------------------------------------------- strip

Tinfopanelframe::Tinfopanelframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Tinfopanelframe"));
    // An exception is logged and not passed on, so the caller still gets a frame, though perhaps
    // one that is only partly built.
    try {
        fdefaulthost = std::make_unique<tmainwindowhost>(ownfunctions);
        holddevicetype = dtnoncomms;
        holdvideodevicetype = dtnoncomms;
        // The registry decides which record is active and calls back into this frame. Both
        // callbacks capture this, so the destructor resets the registry while the frame still
        // exists.
        fregistry = std::make_unique<ainfofocusregistry>([this] { triggernewactivedisplay(); },
                                                         [this] { cleardisplay(); }, this);
        // The profile may not be there yet; makepositioncache reads the same two formats again
        // when it creates the cache.
        if (userprofile) {
            fcoordformat = userprofile->coordformat;
            fmeasureformat = userprofile->speedunit;
        }
        resizetimer = oneshot(this, 100);
        mousedowntimer = oneshot(this, 500);
        despostimer = oneshot(this, 10);
        TimeExpiredTimer = oneshot(this, 10);
        connect(resizetimer, &QTimer::timeout, this, [this] { resizetimerTimer(); });
        connect(mousedowntimer, &QTimer::timeout, this, [this] { mousedowntimerTimer(); });
        connect(despostimer, &QTimer::timeout, this, [this] { despostimerTimer(); });
        connect(TimeExpiredTimer, &QTimer::timeout, this, [this] { TimeExpiredTimerTimer(); });
        buildcontrols();
        // Remembers the full width of the bar as built, 56 pixels, before anything can change it.
        ftimebarwidth = timebar->width();
        resizescrollarea();

        makepositioncache();
        // cleardisplay returns at once when the tag is 1, so it is set to 0 to make the first
        // clear run and hide the empty controls.
        displaytag = 0;
        cleardisplay();
        // Registered after the controls and the registry exist, because the notices act on both.
        // The frame's address is the key that the destructor deregisters with.
        if (SystemNotifyEngine)
            SystemNotifyEngine->registernotifyowner(
                this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(id, data); }, 0,
                snrtinfopanel);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

// Creates the position cache once the asset table manager exists. The constructor tries first, and
// triggernewactivedisplay tries again before each new asset, so a frame made before log-on still
// gets its cache. With a cache in place the call does nothing.
void Tinfopanelframe::makepositioncache()
{
    if (positioncache || !datasystem || !datasystem->AssetTableManager)
        return;
    // The operator's formats are known from the same log-on.
    if (userprofile) {
        fcoordformat = userprofile->coordformat;
        fmeasureformat = userprofile->speedunit;
    }
    positioncache = std::make_unique<zqassetpositioncacheobject>(registeredmapengine(), universalerror().callback());
    positioncache->setDebugName(QStringLiteral("Information Panel"));
    // Both notices come on the cache's threads: they only arm the 10 ms timer.
    QPointer<QTimer> timer(TimeExpiredTimer);
    // A QTimer may be started only from its own thread, so the start is queued to the timer's
    // thread. The pointer is tested again inside, as the timer can be gone by the time the queued
    // call runs.
    positioncache->setPositionUpdateProc([timer](QObject*) {
        if (timer)
            QMetaObject::invokeMethod(timer, [timer] { if (timer) timer->start(); }, Qt::QueuedConnection);
    });
    positioncache->setActiveAssetPosNotify([](const auipositionrecord&) {});
    positioncache->setNotifyDescPosChange(false);
    positioncache->setMeasureformat(static_cast<ameasureformat>(fmeasureformat));
    positioncache->setCoordformat(static_cast<tcoordformat>(fcoordformat));
    // Done last, when the callbacks and formats are set, since the manager can use the cache from
    // here on. It gets a plain pointer; ownership stays with the frame.
    datasystem->AssetTableManager->registerCache(positioncache.get());
}

Tinfopanelframe::~Tinfopanelframe()
{
    // Must come first: the event handlers, queued notices and display methods test this flag, and
    // without it the steps below could start a redraw of controls that are going away.
    stopping = true;
    // The base class's teardown hides the sections, which sends a leave to the
    // hot spot under the cursor: by then no callback may reach this frame.
    // THotspot has no meta-object of its own, so a typed child search would
    // match every widget: cast each one.
    for (QWidget* child : findChildren<QWidget*>()) {
        auto* hotspot = dynamic_cast<THotspot*>(child);
        if (!hotspot)
            continue;
        hotspot->OnMouseDown = nullptr;
        hotspot->OnMouseMove = nullptr;
        hotspot->OnMouseUp = nullptr;
        hotspot->OnMouseEnter = nullptr;
        hotspot->OnMouseLeave = nullptr;
    }
    // A pending timeout would call a handler on a frame that is half taken down.
    for (QTimer* t : {resizetimer, mousedowntimer, despostimer, TimeExpiredTimer})
        if (t)
            t->stop();
    // Each step has its own try block, so a failure in one does not skip the next, and no
    // exception leaves the destructor, which would end the program.
    try {
        if (positioncache) {
            // The cache is marked closed before it is removed from the manager and freed, in that
            // order, so that the manager does not keep a pointer to a freed cache while the
            // application runs on.
            positioncache->setClosed(true);
            if (!appstopping && !appterminating && datasystem && datasystem->AssetTableManager)
                datasystem->AssetTableManager->removecache(positioncache.get());
            positioncache.reset();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Position Cache"), &e);
    }
    try {
        // The registry holds callbacks into this frame, so it is stopped and freed before the
        // members it would touch.
        if (fregistry)
            fregistry->stopping = true;
        fregistry.reset();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Registry"), &e);
    }
    try {
        if (SystemNotifyEngine)
            SystemNotifyEngine->deregisternotifyowner(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
}

// An explicit message wins over the exception's own text. A failure in the constructor reads
// "Tinfopanelframe.Create : " followed by that text.
void Tinfopanelframe::fault(const QString& method, const std::exception* e, const QString& message) const
{
    const QString text = message.isEmpty() && e ? QString::fromUtf8(e->what()) : message;
    logfaults(QStringLiteral("Tinfopanelframe.") + method + QStringLiteral(" : ") + text, e);
}

// Builds a section as a child of scrollpanel, so that all sections move together when the strip
// scrolls. Each is 140 pixels high with a one-pixel line at its right edge: the asset section, 230
// wide, has the line at 229 and a caption 210 wide. The caption label is handed back only if the
// caller passes a place for it.
QWidget* Tinfopanelframe::makesection(const char* name, const QString& caption, int width, QLabel** captionlabel)
{
    auto* s = new QFrame(scrollpanel);
    s->setObjectName(QLatin1String(name));
    s->setFixedSize(width, 140);
    fill(s, Qt::white);
    s->setFrameShape(QFrame::NoFrame);
    auto* line = new QWidget(s);
    line->setGeometry(width - 1, 0, 1, 140);
    fill(line, QColor(0xD0, 0xD0, 0xD0));
    // The temporary byte array lives until the end of this statement, long enough for label to
    // turn the name into the object name.
    QLabel* c = label(s, (QByteArray(name) + "caption").constData(), caption, QRect(10, 8, width - 20, 16));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    c->setFont(f);
    QPalette p = c->palette();
    p.setColor(QPalette::WindowText, QColor(0x40, 0x40, 0x40));
    c->setPalette(p);
    if (captionlabel)
        *captionlabel = c;
    return s;
}

// Builds the whole tree of controls: scroll arrow, display area, scroll arrow and button column
// from left to right, then the sections and the buttons. It runs once, from the constructor, and
// the display methods use the resulting pointers without testing them.
void Tinfopanelframe::buildcontrols()
{
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    bottompanel = new QWidget(this);
    bottompanel->setObjectName(QStringLiteral("bottompanel"));
    fill(bottompanel, Qt::white);
    main->addWidget(bottompanel);
    auto* row = new QHBoxLayout(bottompanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The arrows are plain labels, which have no clicked signal, so their mouse events are taken
    // through this frame's event filter.
    auto scrollbutton = [&](const char* name, const QString& arrow) {
        auto* b = new QLabel(arrow, bottompanel);
        b->setObjectName(QLatin1String(name));
        b->setFixedWidth(10);
        b->setAlignment(Qt::AlignCenter);
        b->installEventFilter(this);
        return b;
    };
    leftscroll = scrollbutton("leftscroll", QStringLiteral("\u25C2"));
    rightscroll = scrollbutton("rightscroll", QStringLiteral("\u25B8"));
    displaypanel = new QWidget(bottompanel);
    displaypanel->setObjectName(QStringLiteral("displaypanel"));
    fill(displaypanel, Qt::white);
    Functionpanel = new QWidget(bottompanel);
    Functionpanel->setObjectName(QStringLiteral("Functionpanel"));
    Functionpanel->setFixedWidth(68);
    fill(Functionpanel, QColor(0xE8, 0xE8, 0xE8));
    row->addWidget(leftscroll);
    // The stretch factor gives the display area all the width the fixed arrows and button column
    // leave over.
    row->addWidget(displaypanel, 1);
    row->addWidget(rightscroll);
    row->addWidget(Functionpanel);

    scrollpanel = new QWidget(displaypanel);
    scrollpanel->setObjectName(QStringLiteral("scrollpanel"));
    // 1285 is the sum of the section widths: 230 + 214 + 301 + 131 + 131 + 166 + 112. A changed or
    // added section changes this starting width.
    scrollpanel->setGeometry(0, 0, 1285, 140);
    fillpanel = new QWidget(scrollpanel);
    fillpanel->setObjectName(QStringLiteral("fillpanel"));
    fillpanel->setAutoFillBackground(true);
    {
        QPalette p = fillpanel->palette();
        p.setBrush(QPalette::Window, QBrush(QColor(0xA0, 0xA0, 0xA0), Qt::BDiagPattern));
        fillpanel->setPalette(p);
    }
    fillpanel->hide();

    // Asset.
    assetpanel = makesection("assetpanel", kdefaultcaption, 230, &assetcaption);
    infogrid = grid(assetpanel, "infogrid", 4, 16, QRect(10, 28, 210, 104));
    // The hidden fourth column holds the field's definition string, from which
    // populateassetdetails finds the database field for the row. It is data, not display, and must
    // stay filled.
    infogrid->setColumnHidden(3, true);
    infogrid->setColumnWidth(1, 10);
    // Device.
    devicepanel = makesection("devicepanel", QStringLiteral("Device"), 214);
    typelabel = label(devicepanel, "typelabel", QStringLiteral("Type : "), QRect(10, 28, 60, 15));
    devicetypelabel = label(devicepanel, "devicetypelabel", QString(), QRect(70, 28, 134, 15));
    versionlabel = label(devicepanel, "versionlabel", QStringLiteral("Version : "), QRect(10, 44, 60, 15));
    deviceverlabel = label(devicepanel, "deviceverlabel", QString(), QRect(70, 44, 134, 15));
    // Shares the top line with the caption, right-aligned. Its text is set only for system-level
    // users in populateassetdetails.
    VideoLockLevel = label(devicepanel, "VideoLockLevel", QString(), QRect(104, 8, 100, 16));
    VideoLockLevel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    VideoLockLevel->setToolTip(QStringLiteral("Video Lock Level"));
    {
        QPalette p = VideoLockLevel->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        VideoLockLevel->setPalette(p);
    }
    devicenoslist = grid(devicepanel, "devicenoslist", 3, 16, QRect(10, 62, 194, 70));
    devicenoslist->setColumnWidth(1, 10);
    // Location.
    locationpanel = makesection("locationpanel", QStringLiteral("Location"), 301);
    locationdurationlabel = label(locationpanel, "locationdurationlabel", QString(), QRect(150, 8, 141, 16));
    locationdurationlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gpsunlockimage = label(locationpanel, "gpsunlockimage", QString(), QRect(80, 8, 16, 16));
    gpsunlocklabel = label(locationpanel, "gpsunlocklabel", QStringLiteral("GPS Unlock"), QRect(98, 8, 60, 16));
    timeindicator = new QWidget(locationpanel);
    timeindicator->setObjectName(QStringLiteral("timeindicator"));
    timeindicator->setGeometry(10, 26, 7, 4);
    timebar = new QWidget(locationpanel);
    timebar->setObjectName(QStringLiteral("timebar"));
    timebar->setGeometry(19, 26, 56, 4);
    locationtimelabel = label(locationpanel, "locationtimelabel", QString(), QRect(10, 32, 200, 15));
    activestatus = label(locationpanel, "activestatus", QString(), QRect(10, 50, 20, 20));
    locationstatuslabel = label(locationpanel, "locationstatuslabel", QString(), QRect(34, 52, 180, 15));
    locationspeedlabel = label(locationpanel, "locationspeedlabel", QString(), QRect(214, 52, 77, 15));
    locationspeedlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    longitudelabel = label(locationpanel, "longitudelabel", QStringLiteral("Longitude :"), QRect(10, 72, 70, 15));
    latitudelabel = label(locationpanel, "latitudelabel", QStringLiteral("Latitude : "), QRect(10, 88, 70, 15));
    locationlonglabel = label(locationpanel, "locationlonglabel", QString(), QRect(80, 72, 130, 15));
    locationlatlabel = label(locationpanel, "locationlatlabel", QString(), QRect(80, 88, 130, 15));
    locationlonglabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    locationlatlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headingdisplay = label(locationpanel, "headingdisplay", QString(), QRect(250, 74, 21, 21));
    locationdescriptionlabel = label(locationpanel, "locationdescriptionlabel", QString(), QRect(10, 104, 281, 30));
    locationdescriptionlabel->setWordWrap(true);
    // Status.
    statuspanel = makesection("statuspanel", QStringLiteral("Status"), 131);
    statuslist = grid(statuspanel, "statuslist", 1, 18, QRect(10, 28, 97, 104));
    statuslist->horizontalHeader()->setStretchLastSection(true);
    // Addresses of the member pointers, so that one loop can create the five images and store each
    // in its own member. The order must match faultnames.
    QLabel** faults[] = {&sosimage, &batteryfaultimage, &videofaultimage, &hddfaultimage, &sdfaultimage};
    const char* faultnames[] = {"sosimage", "batteryfaultimage", "videofaultimage", "hddfaultimage", "sdfaultimage"};
    auto* faultcolumn = new QWidget(statuspanel);
    faultcolumn->setObjectName(QStringLiteral("faultcolumn"));
    // 131 - 1 - 22 = 108 puts the column just left of the section's dividing line and just right
    // of the status list, which ends at 107.
    faultcolumn->setGeometry(131 - 1 - 22, 28, 22, 104);
    // The five images start at the same spot, one on top of the other, so their place in the
    // column has to be set when they are shown.
    for (int i = 0; i < 5; ++i)
        *faults[i] = label(faultcolumn, faultnames[i], QString(), QRect(1, 0, 20, 20));
    // G-sensor.
    gsensorpanel = makesection("gsensorpanel", QStringLiteral("G-Sensor"), 131);
    Gsensordisplay = new TGSensorDisplay(gsensorpanel);
    Gsensordisplay->setObjectName(QStringLiteral("Gsensordisplay"));
    Gsensordisplay->setGeometry(26, 42, 55, 55);
    Gsensordisplay->SetBBrush(colorrefcolor(0x008B7F7B));
    Gsensordisplay->SetPen(QPen(Qt::white));
    Gsensordisplay->Setsolidcircle(false);
    Gsensordisplay->Setdottedcircle(false);
    gsensorzdisplay = new tledcolumn(gsensorpanel);
    // Same top and height as the dial, so the column lines up with it.
    gsensorzdisplay->move(102, 42);
    gsensorxlabel = label(gsensorpanel, "gsensorxlabel", QString(), QRect(10, 112, 36, 15));
    gsensorylabel = label(gsensorpanel, "gsensorylabel", QString(), QRect(48, 112, 36, 15));
    gsensorzlabel = label(gsensorpanel, "gsensorzlabel", QString(), QRect(86, 112, 36, 15));
    for (QLabel* l : {gsensorxlabel, gsensorylabel, gsensorzlabel})
        l->setAlignment(Qt::AlignCenter);
    brakelabel = label(gsensorpanel, "brakelabel", QStringLiteral("Brake"), QRect(26, 28, 55, 13));
    acceleratelabel = label(gsensorpanel, "acceleratelabel", QStringLiteral("Accelerate"), QRect(16, 97, 75, 13));
    rightlabel = label(gsensorpanel, "rightlabel", QStringLiteral("R"), QRect(12, 42, 12, 55));
    leftlabel = label(gsensorpanel, "leftlabel", QStringLiteral("L"), QRect(84, 42, 12, 55));
    rightlabel->setToolTip(QStringLiteral("Right"));
    leftlabel->setToolTip(QStringLiteral("Left"));
    for (QLabel* l : {brakelabel, acceleratelabel, rightlabel, leftlabel})
        l->setAlignment(Qt::AlignCenter);
    // Odometer.
    ODOpanel = makesection("ODOpanel", QStringLiteral("Odometer"), 166);
    // Two rows of seven digit boxes, 17 pixels apart. The last box starts at 10 + 6 * 17 = 112 and
    // ends at 128, which leaves room for the unit labels at 132.
    for (int i = 0; i < 7; ++i) {
        odo[std::size_t(i)] = label(ODOpanel, "odo", QString(), QRect(10 + i * 17, 40, 16, 16));
        // Replaces the shared name given above, so the boxes are called odo1 to odo7; the hour
        // boxes are numbered in the same way.
        odo[std::size_t(i)]->setObjectName(QStringLiteral("odo%1").arg(i + 1));
        hour[std::size_t(i)] = label(ODOpanel, "hour", QString(), QRect(10 + i * 17, 80, 16, 16));
        hour[std::size_t(i)]->setObjectName(QStringLiteral("hour%1").arg(i + 1));
        for (QLabel* box : {odo[std::size_t(i)], hour[std::size_t(i)]}) {
            box->setAlignment(Qt::AlignCenter);
            QFont f = box->font();
            f.setBold(true);
            box->setFont(f);
            // 9142139 is 0x8B7F7B, the same value the dial's brush gets above, so change both
            // together.
            fill(box, colorrefcolor(9142139));
            QPalette p = box->palette();
            p.setColor(QPalette::WindowText, colorrefcolor(16382200));
            box->setPalette(p);
        }
    }
    {
        // The last hour box stands for tenths and is set apart by a white fill and a frame. This
        // has to follow the loop, which colours all the boxes alike.
        QLabel* tenths = hour[6];
        fill(tenths, Qt::white);
        tenths->setFrameShape(QFrame::Box);
        QPalette p = tenths->palette();
        p.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
        tenths->setPalette(p);
    }
    odounit = label(ODOpanel, "odounit", QString(), QRect(132, 40, 28, 16));
    hrslabel = label(ODOpanel, "hrslabel", QStringLiteral("hrs"), QRect(132, 80, 28, 16));
    // Outputs.
    outputpanel = makesection("outputpanel", QStringLiteral("Outputs"), 112);

    int left = 0;
    for (QWidget* s : {assetpanel, devicepanel, locationpanel, statuspanel, gsensorpanel, ODOpanel, outputpanel})
        loadpanel(s, left);

    // Buttons.
    auto* fl = new QVBoxLayout(Functionpanel);
    fl->setContentsMargins(2, 2, 2, 2);
    fl->setSpacing(0);
    // The small text buttons of the function column; a press on them reaches the strip too.
    const auto stylebutton = [this](QToolButton* b) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setFixedHeight(14);
        QFont f = b->font();
        f.setPixelSize(10);
        b->setFont(f);
        b->installEventFilter(this);
    };
    // Takes the button by reference, so the member is set here as well. The handler is captured by
    // value in the connection because the parameter is gone when the click arrives.
    auto button = [&](QToolButton*& b, const char* name, const QString& caption, const QString& hint,
                      void (Tinfopanelframe::*handler)()) {
        b = makeflatbutton(Functionpanel, name, caption, hint);
        stylebutton(b);
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        fl->addWidget(b);
    };
    button(trackbtn, "trackbtn", QStringLiteral(" Trips"), QStringLiteral("Track Movements"),
           &Tinfopanelframe::trackbtnClick);
    button(pollbtn, "pollbtn", QStringLiteral("Poll"), QStringLiteral("Poll Asset"), &Tinfopanelframe::pollbtnClick);
    button(zoomtobtn, "zoomtobtn", QStringLiteral("Zoom"), QStringLiteral("Zoom to Asset"),
           &Tinfopanelframe::zoomtobtnClick);
    button(followbtn, "followbtn", QStringLiteral("Follow"), QStringLiteral("Follow Asset"),
           &Tinfopanelframe::followbtnClick);
    button(directionsbtn, "directionsbtn", QStringLiteral("Directions"), QStringLiteral("Get Directions"),
           &Tinfopanelframe::directionsbtnClick);
    // The video buttons: pickers in a row left of the button, acting only while an asset is shown.
    avideobuttonsettings vs;
    vs.orientation = avohorizontal;
    videobuttons = new tassetvideobuttons(vs, QStringLiteral("Tinfopanelframe"), Functionpanel);
    videobuttons->fguard = [this] { return assetshown(); };
    auto* vl = new QVBoxLayout;
    vl->setContentsMargins(0, 0, 0, 0);
    vl->setSpacing(0);
    // setLayout refuses a new layout while the widget still has one, so the old one is deleted
    // first. Deleting a layout leaves its buttons alive, and they are added to the new one below.
    delete videobuttons->layout();
    videobuttons->setLayout(vl);
    avlivebtn = videobuttons->avlivebtn;
    avreplaybtn = videobuttons->avreplaybtn;
    avdownloadbtn = videobuttons->avdownloadbtn;
    avplaybtn = videobuttons->avplaybtn;
    for (QToolButton* b : {avlivebtn, avreplaybtn, avdownloadbtn, avplaybtn}) {
        stylebutton(b);
        vl->addWidget(b);
    }
    fl->addWidget(videobuttons);
    // Takes up the spare height at the bottom, which keeps the buttons together at the top.
    fl->addStretch(1);
}

void Tinfopanelframe::OnShow()
{
    initaliseform();
}

void Tinfopanelframe::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised or
    // restored. They are passed over, so only a show or hide made by the program changes what the
    // strip displays.
    if (!event->spontaneous())
        setframevisible(true);
}

void Tinfopanelframe::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The hide sent during destruction is ignored too, as clearing would touch controls that are
    // being taken down.
    if (!event->spontaneous() && !stopping)
        setframevisible(false);
}

void Tinfopanelframe::initaliseform()
{
    try {
        // Takes the parent's width and keeps its own height; without a parent the size stays as it
        // is.
        if (parentWidget())
            resize(parentWidget()->width(), height());
        resizescrollarea();
    } catch (const std::exception& e) {
        fault(QStringLiteral("initaliseform"), &e);
    }
}

// A hidden strip shows no asset: hiding clears it and takes the asset out of the position cache.
// Showing it again loads whatever record the registry has active by then, so changes that came
// while it was hidden are caught up.
void Tinfopanelframe::setframevisible(bool value)
{
    if (value == fframevisible)
        return;
    fframevisible = value;
    if (value)
        triggernewactivedisplay();
    else
        cleardisplay();
}

// A sender of zero means that nothing is shown. The buttons ask this first, because holdassetid
// keeps its last value when the strip is cleared.
bool Tinfopanelframe::assetshown() const
{
    return fregistry && fregistry->fcurrentdisplay.sender != 0;
}

// Uses the replaceable clock function if one is set, otherwise the system's GMT time.
TDateTime Tinfopanelframe::gmtnow() const
{
    return fgmtnow ? fgmtnow() : GMTNow();
}

ainfostriphost* Tinfopanelframe::host()
{
    // A host set from outside takes the place of the default one, which forwards to the main
    // window.
    return fhost ? fhost : fdefaulthost.get();
}

// Gives null both when there is no active map and when the map is of another kind, so callers test
// for null only.
aassetlistmap* Tinfopanelframe::stripmap() const
{
    return dynamic_cast<aassetlistmap*>(factivemap.get());
}

void Tinfopanelframe::systemmessages(asystemnotifymsgid msgid, const QString& data)
{
    // The range test relies on the focus messages having consecutive numbers. An id added between
    // the two ends would pass it and land in the default branch below.
    if (stopping || msgid < snmidfocuswindowregister || msgid > snmidfocusassettimeupate)
        return;
    QPointer<Tinfopanelframe> self(this);
    // Queued, so the registry is worked on the frame's own thread and never inside the sender's
    // call. The data is copied into the call, and stopping and the registry are tested again
    // because both can change while it waits.
    QMetaObject::invokeMethod(
        this,
        [self, msgid, data] {
            if (!self || self->stopping || !self->fregistry)
                return;
            ainfofocusregistry* r = self->fregistry.get();
            switch (msgid) {
            case snmidfocuswindowregister: r->focuswindowregister(data); break;
            case snmidfocuswindowclose: r->focuswindowclose(data); break;
            case snmidfocuswindowfocus: r->focuswindowfocus(data); break;
            case snmidfocusassetchange: r->focusassetchanged(data); break;
            default: r->focusassettimesync(data); break;
            }
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- display

void Tinfopanelframe::forgetshown()
{
    // The id is read from the current record, so the cache has to be updated before that record is
    // replaced by an empty one.
    if (fregistry->fcurrentdisplay.sender != 0 && positioncache) {
        positioncache->removeassetfromcache(fregistry->fcurrentdisplay.assetid);
        positioncache->setActiveAsset(0);
    }
    fregistry->fcurrentdisplay = ainfostackrecord();
}

// Brings the strip in line with the registry's active record. An asset already shown is left as it
// is, even if another window now asks for it: with asset 12 on screen, a new record for 12 changes
// nothing, while one for 15 takes 12 out of the cache and loads 15. A record without sender or
// asset clears the strip.
void Tinfopanelframe::triggernewactivedisplay()
{
    if (stopping || !fframevisible)
        return;
    try {
        const ainfostackrecord active = fregistry->factivedisplay;
        // A reference, while active is a copy: when populateassetdetails finds the asset and
        // stores its record, the test and the cache calls after it read the new asset's id.
        ainfostackrecord& current = fregistry->fcurrentdisplay;
        if (active.sender != 0 && active.assetid != 0) {
            if (!(current.sender != 0 && current.assetid == active.assetid)) {
                makepositioncache();
                // The old asset leaves the cache before populateassetdetails runs, since its id is
                // lost once the current record is overwritten.
                if (current.sender != 0 && positioncache) {
                    positioncache->removeassetfromcache(current.assetid);
                    positioncache->setActiveAsset(0);
                }
                populateassetdetails();
                // The date of the previous asset's position must not carry over to the new one.
                // The timer's handler is then called directly rather than waiting for a timeout.
                lastposdate = 0;
                TimeExpiredTimerTimer();
                if (current.sender != 0 && positioncache) {
                    positioncache->addassettocache(current.assetid);
                    positioncache->setActiveAsset(current.assetid);
                }
            }
        } else {
            cleardisplay();
            // cleardisplay does nothing when the strip counts as cleared, so the current record is
            // dropped here in any case.
            forgetshown();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("triggernewactivedisplay"), &e);
    }
    // Also set after the clearing branch, so the next call of cleardisplay does its full work
    // again.
    displaytag = 0;
}

void Tinfopanelframe::hidepositioncontrols()
{
    for (QLabel* l : {locationtimelabel, locationdurationlabel, gpsunlockimage, gpsunlocklabel, activestatus,
                      locationstatuslabel, locationspeedlabel, longitudelabel, latitudelabel, locationlonglabel,
                      locationlatlabel, headingdisplay, locationdescriptionlabel, sosimage, batteryfaultimage,
                      videofaultimage, hddfaultimage, sdfaultimage, gsensorxlabel, gsensorylabel, gsensorzlabel,
                      brakelabel, acceleratelabel, rightlabel, leftlabel, odounit, hrslabel}) {
        l->hide();
        // These labels have fixed texts that only buildcontrols sets; clearing them would leave
        // them blank for good. The others hold asset data or images and are emptied as well as
        // hidden.
        if (l != longitudelabel && l != latitudelabel && l != gpsunlocklabel && l != brakelabel &&
            l != acceleratelabel && l != rightlabel && l != leftlabel && l != hrslabel)
            l->clear();
    }
    for (QLabel* l : odo) {
        l->clear();
        l->hide();
    }
    for (QLabel* l : hour) {
        l->clear();
        l->hide();
    }
    timeindicator->hide();
    timebar->hide();
    Gsensordisplay->hide();
    gsensorzdisplay->hide();
}

// Empties the strip and drops the current record. It also removes the field rows with their hidden
// definitions, which the next asset then has to rebuild. The tag makes repeated calls cheap.
void Tinfopanelframe::cleardisplay()
{
    if (stopping || displaytag == 1)
        return;
    try {
        forgetshown();
        assetcaption->setText(kdefaultcaption);
        infogrid->setRowCount(0);
        devicenoslist->setRowCount(0);
        statuslist->setRowCount(0);
        devicetypelabel->clear();
        deviceverlabel->clear();
        typelabel->hide();
        versionlabel->hide();
        VideoLockLevel->hide();
        VideoLockLevel->clear();
        hidepositioncontrols();
    } catch (const std::exception& e) {
        fault(QStringLiteral("cleardisplay"), &e);
    }
    // Set outside the try block, so the strip counts as cleared even if a step failed.
    displaytag = 1;
}

// Call this after the rows are filled, because the first two columns take their width from the
// contents. The separator column gets at least 10 pixels and the value column takes the rest.
void Tinfopanelframe::fitgridcolumns(QTableWidget* g)
{
    g->resizeColumnToContents(0);
    g->resizeColumnToContents(1);
    g->setColumnWidth(1, std::max(10, g->columnWidth(1)));
    g->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
}

// Makes one row for each field in the vehicle part of the owner's profile, or of the built-in
// default if the profile has none. Only captions and definitions are written here; the values
// follow in populateassetdetails, which matches them by the definition in the hidden column.
void Tinfopanelframe::buildfieldrows()
{
    ++fieldrowbuilds;
    QString vehicle = getxmltag(holdfieldsprofile, QStringLiteral("vehicle"));
    if (vehicle.isEmpty())
        vehicle = getxmltag(QString::fromLatin1(defaultassetinfofields), QStringLiteral("vehicle"));
    const QString sorted = sortfieldstructures(vehicle);
    infogrid->setRowCount(0);
    QString name;
    // The loop ends when the tag functions hand back an empty name, not when a definition is
    // empty.
    for (QString def = getfirstxmltag(sorted, name); !name.isEmpty(); def = getnextxmltag(sorted, name))
        addrow(infogrid, {tokenvalue(def, QStringLiteral(","), 1), QStringLiteral(":"), QString(), def});
    // Added last for every profile. The string has the layout of the other definitions: caption,
    // field name, type and further values, so here the caption is "Visual Profiles" and the field
    // visualprofiles. If the table lacks that field, the value stays blank.
    const QString visual = QStringLiteral("Visual Profiles,visualprofiles,C,300,0");
    addrow(infogrid, {tokenvalue(visual, QStringLiteral(","), 1), QStringLiteral(":"), QString(), visual});
    fitgridcolumns(infogrid);
}

// Loads the active record's asset into the strip in this order: owner, table prefix and field
// rows, the asset's row, device numbers, visible sections. It ends by making the record current,
// but only if the row was found. An unknown asset or owner clears the strip and returns early.
void Tinfopanelframe::populateassetdetails()
{
    if (stopping)
        return;
    bool found = false;
    const ainfostackrecord active = fregistry->factivedisplay;
    try {
        aassettablemanager* manager = datasystem ? datasystem->AssetTableManager.get() : nullptr;
        if (active.sender == 0 || active.assetid == 0 || !manager) {
            cleardisplay();
            return;
        }
        const zqassetrequestinforesult ref = manager->getassetrequestref(active.assetid);
        if (ref.requestortype == aotunknown) {
            cleardisplay();
            return;
        }
        const ainfostackrecord& current = fregistry->fcurrentdisplay;
        // The prefix and the rows depend on the owner alone, so they are kept between assets of
        // one owner. With no asset shown they are always built anew, because cleardisplay has
        // removed the rows.
        if (current.sender == 0 || ref.requestortype != current.ownertype || ref.requestorid != current.ownerid) {
            holdtableprefix = manager->gettableprefix(ref.requestortype, ref.requestorid);
            // The manager reports failure with this word in place of a prefix.
            if (holdtableprefix.compare(QStringLiteral("ERROR"), Qt::CaseInsensitive) == 0) {
                cleardisplay();
                return;
            }
            holdfieldsprofile = manager->getprofiledata(ref.requestortype, ref.requestorid);
            buildfieldrows();
        }
        // The strip is about to be filled, so a later cleardisplay must not take it as empty. The
        // hold fields after it are reset so that nothing of the last asset remains if no row is
        // found.
        displaytag = 0;
        holddevicetype = dtnoncomms;
        holdvideodevicetype = dtnoncomms;
        holddevversion.clear();
        holdvideodevversion.clear();
        holdtrackdevice = 0;
        holdvideodevice = 0;
        holdassetname = QStringLiteral("Unknown");
        // Without a row the video buttons answer that the asset has no video device.
        videobuttons->setasset(active.assetid, holdassetname, active.ownertype, active.ownerid, 0, 0, dtnoncomms);

        vo::db::Database* db = datasystem->systemdb;
        const QString table = tokenadd(holdtableprefix, QStringLiteral("asset"), QStringLiteral("_"));
        vo::db::Query q(db);
        // A table name cannot be a bound parameter and goes into the SQL text, so it must be a
        // plain identifier and an existing table. Otherwise the query stays inactive, which is
        // handled below like an asset without a row.
        if (db && vo::db::isPlainIdentifier(table) && db->tableExists(table)) {
            q.setSQL(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE assetid=") +
                     QString::number(active.assetid));
            q.open();
        }
        // A missing column and a null value both read as empty, and number reads them as 0, so the
        // code below needs no test for either.
        auto text = [&q](const char* f) {
            const vo::db::Field* field = q.findField(QLatin1String(f));
            return field && !field->isNull() ? field->asString() : QString();
        };
        auto number = [&q](const char* f) -> qint64 {
            const vo::db::Field* field = q.findField(QLatin1String(f));
            return field && !field->isNull() ? field->value().toLongLong() : 0;
        };
        // Rows kept from the last asset of the same owner still show its values, so they are
        // blanked first.
        for (int r = 0; r < infogrid->rowCount(); ++r)
            setcell(infogrid, r, 2, QString());
        if (q.active() && !q.isEmpty()) {
            found = true;
            holdassetid = active.assetid;
            holdassetname = RTrim(text("description"));
            holdorgid = std::uint32_t(number("orgid"));
            holdtrackdevice = std::uint32_t(number("device"));
            holdvideodevice = std::uint32_t(number("videodevice"));
            holdvideodevicetype = std::uint8_t(number("videodevtype"));
            holdvideodevversion = RTrim(text("videoversion"));
            assetcaption->setText(holdassetname);
            // The second call replaces the "no device" answer set above with the asset's real
            // organisation and video device.
            videobuttons->setasset(holdassetid, holdassetname, active.ownertype, active.ownerid, holdorgid,
                                   holdvideodevice, holdvideodevicetype);
            for (int r = 0; r < infogrid->rowCount(); ++r) {
                // A try block for each row: a value that cannot be converted is logged and costs
                // only its own row.
                try {
                    const QString def = cell(infogrid, r, 3);
                    const QString fieldname = tokenvalue(def, QStringLiteral(","), 2);
                    const vo::db::Field* field = q.findField(fieldname);
                    if (fieldname.isEmpty() || !field)
                        continue;
                    QString value;
                    // Type D is a packed date, where 0 means none and shows as blank. The C locale
                    // gives English day and month names whatever the system's language, as in "Mon
                    // 05 Jan 2015".
                    if (padr(tokenvalue(def, QStringLiteral(","), 3), 1).toUpper() == QLatin1String("D")) {
                        const auto packed = std::uint32_t(field->value().toLongLong());
                        value = packed ? QLocale::c().toString(TDateTimeToDateTime(int2date(packed)),
                                                               QStringLiteral("ddd dd MMM yyyy"))
                                       : QString();
                    } else {
                        value = field->isNull() ? QString() : field->asString();
                    }
                    setcell(infogrid, r, 2, value);
                    // Long values wrap, so the row grows with its text but never falls below the
                    // standard 16 pixels.
                    infogrid->resizeRowToContents(r);
                    infogrid->setRowHeight(r, std::max(16, infogrid->rowHeight(r)));
                } catch (const std::exception& e) {
                    fault(QStringLiteral("populateassetdetails Update Asset Info"), &e);
                }
            }
            typelabel->show();
            versionlabel->show();
            const aoptionsobj* o = optionsifcreated();
            // Only system-level users see the lock level. A missing or null level reads as 0 and
            // hides the label.
            if (o && o->userlevel == ulsystem) {
                switch (number("videoviewlevel")) {
                case 0: VideoLockLevel->hide(); break;
                case 1: VideoLockLevel->setText(QStringLiteral("System")); VideoLockLevel->show(); break;
                case 2: VideoLockLevel->setText(QStringLiteral("Agent")); VideoLockLevel->show(); break;
                case 3: VideoLockLevel->setText(QStringLiteral("Organisation")); VideoLockLevel->show(); break;
                default: VideoLockLevel->show(); break;
                }
            } else {
                VideoLockLevel->hide();
            }
            const int devtype = int(number("devtype"));
            const int vtype = int(number("videodevtype"));
            QString typetext;
            bool withversion = true;
            // Equal types show one name; different ones show both with a slash, tracking device
            // first. If only one type is set, that one is shown.
            if (devtype > 0 && vtype > 0)
                typetext = devtype == vtype ? getunitlabel(devtype)
                                            : getunitlabel(devtype) + QStringLiteral("/") + getunitlabel(vtype);
            else if (devtype > 0)
                typetext = getunitlabel(devtype);
            else if (vtype > 0)
                typetext = getunitlabel(vtype);
            else {
                typetext = QStringLiteral("Unknown");
                withversion = false;
            }
            // Set only for a real type. Otherwise it keeps dtnoncomms from the reset above, and
            // setsectionvisibility then leaves the sections as they are.
            if (devtype > 0)
                holddevicetype = std::uint8_t(devtype);
            devicetypelabel->setText(typetext);
            QString versiontext;
            if (withversion) {
                const QString v = text("version");
                const QString vv = text("videoversion");
                // Versions are compared trimmed and without regard to case: "1.2" and "1.2 " show
                // as 1.2, while "1.2" and "3.0" show as 1.2/3.0.
                if (!v.isEmpty() && !vv.isEmpty())
                    versiontext = v.trimmed().compare(vv.trimmed(), Qt::CaseInsensitive) == 0
                                      ? v.trimmed()
                                      : v.trimmed() + QStringLiteral("/") + vv.trimmed();
                else if (!v.isEmpty())
                    versiontext = v.trimmed();
                else if (!vv.isEmpty())
                    versiontext = vv.trimmed();
                if (!v.isEmpty())
                    holddevversion = v.trimmed();
            }
            deviceverlabel->setText(versiontext);
        } else {
            assetcaption->setText(QStringLiteral("Asset Description"));
            devicetypelabel->setText(QStringLiteral("Unknown"));
            deviceverlabel->clear();
        }
        // Needs the two device ids read above. When no row was found both are 0 and the list comes
        // out empty.
        populatedevicenumbers();
        setsectionvisibility();
    } catch (const std::exception& e) {
        fault(QStringLiteral("populateassetdetails"), &e);
    }
    // Placed after the try block: if the row was found but a later step failed, the asset still
    // counts as shown and the buttons work on it.
    if (found)
        fregistry->fcurrentdisplay = active;
}

// Lists the phone and similar numbers of the asset's devices. The list is emptied first, so each
// early return leaves it blank and not with the last asset's numbers.
void Tinfopanelframe::populatedevicenumbers()
{
    devicenoslist->setRowCount(0);
    try {
        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        const QString table = tokenadd(holdtableprefix, QStringLiteral("commsno"), QStringLiteral("_"));
        if ((holdtrackdevice == 0 && holdvideodevice == 0) || !db || !vo::db::isPlainIdentifier(table) ||
            !db->tableExists(table))
            return;
        QString sql;
        // One device, or the same one in both roles, needs a single query, and its dtype 0 gives
        // no prefix. With devices 7 and 9 the union marks the rows of 7 as "(T) " and those of 9
        // as "(V) ".
        if (holdtrackdevice == holdvideodevice || holdtrackdevice == 0 || holdvideodevice == 0)
            sql = QStringLiteral("SELECT 0 AS dtype,number,type FROM ") + table + QStringLiteral(" WHERE deviceid=") +
                  QString::number(holdtrackdevice ? holdtrackdevice : holdvideodevice);
        else
            sql = QStringLiteral("SELECT * FROM (SELECT 1 AS dtype,number,type FROM ") + table +
                  QStringLiteral(" WHERE deviceid=") + QString::number(holdtrackdevice) +
                  QStringLiteral(" UNION SELECT 2 AS dtype,number,type FROM ") + table +
                  QStringLiteral(" WHERE deviceid=") + QString::number(holdvideodevice) + QStringLiteral(") AS aa ");
        // The union is wrapped in an outer select so that this one clause orders either form of
        // the query.
        sql += QStringLiteral(" ORDER BY dtype,type");
        vo::db::Query q(db);
        q.setSQL(sql);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            // Used without a null test because both queries name these three columns; keep them in
            // step when changing either.
            const int dtype = q.findField(QStringLiteral("dtype"))->asInteger();
            const int type = q.findField(QStringLiteral("type"))->asInteger();
            const QString number = RTrim(q.findField(QStringLiteral("number"))->asString());
            const QString prefix = dtype == 1 ? QStringLiteral("(T) ") : dtype == 2 ? QStringLiteral("(V) ") : QString();
            QString shown = number;
            // Types 0 and 1 are spaced for reading, 2 and 3 are formatted as telephone numbers,
            // and other types appear as stored.
            if (type == 0 || type == 1)
                shown = addreadchar(number, QStringLiteral(" "), 3, true);
            else if (type == 2 || type == 3)
                shown = formattelno(number);
            addrow(devicenoslist, {prefix + getcommsnotypelabel(type), QStringLiteral(":"), shown});
        }
        fitgridcolumns(devicenoslist);
    } catch (const std::exception& e) {
        fault(QStringLiteral("populateassetdetails Update Device Numbers"), &e);
    }
}

// Shows or hides the g-sensor and odometer sections by the type of the tracking device. A type not
// listed keeps the state left by the previous asset.
void Tinfopanelframe::setsectionvisibility()
{
    switch (holddevicetype) {
    case dtvelmoraplus:
    case dtvelmora:
    case dtkelbalarm:
        gsensorpanel->hide();
        ODOpanel->show();
        break;
    case dtnvnet:
        gsensorpanel->hide();
        ODOpanel->hide();
        break;
    case dtvelmoramdvr:
    case dtvelmoraR7410:
        gsensorpanel->show();
        ODOpanel->show();
        break;
    default: break;
    }
    // The visible sections may have changed, so the scroll area is worked out again in every case.
    resizescrollarea();
}

// ---------------------------------------------------------------- buttons

void Tinfopanelframe::trackbtnClick()
{
    if (!assetshown())
        return;
    try {
        const QString list = addxmltag(QString(), QStringLiteral("A0"), QString::number(holdassetid));
        TDateTime start = 0, end = 0;
        bool wholeday = false;
        // Ctrl without Shift asks for the whole of today in local time, with both ends converted
        // to GMT. Otherwise the request covers the 24 hours up to now, as one unit of TDateTime is
        // a day.
        if (isCtrlDown() && !isShiftDown()) {
            const TDateTime today = std::floor(Now());
            start = GetGMTTime(today);
            // Stops one millisecond short of midnight: (86400 - 0.001) / 86400 of a day is
            // 23:59:59.999, so the end still falls on today.
            end = GetGMTTime(today + (86400.0 - 0.001) / 86400.0);
            wholeday = true;
        } else {
            end = gmtnow();
            start = end - 1;
        }
        host()->executemapmovementrequest(QStringLiteral("Asset Movements : ") + holdassetname, list,
                                          date2int(start), date2int(end), wholeday);
    } catch (const std::exception& e) {
        fault(QStringLiteral("trackbtnClick"), &e);
    }
}

void Tinfopanelframe::pollbtnClick()
{
    if (!assetshown() || holdassetid == 0)
        return;
    try {
        // The result is not used; the button column is passed as the owner widget of the request.
        host()->executepollrequest(Functionpanel, QStringLiteral("Poll ") + holdassetname,
                                   addxmltag(QString(), QStringLiteral("A1"), QString::number(holdassetid)));
    } catch (const std::exception& e) {
        fault(QStringLiteral("pollbtnClick"), &e);
    }
}

void Tinfopanelframe::zoomtobtnClick()
{
    try {
        aassetlistmap* map = stripmap();
        // Does nothing without an asset list map or a shown asset. The last argument is what
        // differs from the call in followbtnClick.
        if (map && assetshown() && holdassetid != 0)
            map->zoomtomultimapasset(nullptr, holdassetid, false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zoomtobtnClick"), &e);
    }
}

namespace {
// Builds the one-asset list that addtomanagemap takes: an id and a name inside an A element.
QString selectiontext(std::uint32_t id, const QString& name)
{
    return buildxmlstr({addxmltag(addxmltag(QString(), QStringLiteral("id"), QString::number(id)),
                                  QStringLiteral("name"), name)},
                       QStringLiteral("A"));
}
} // namespace

void Tinfopanelframe::followbtnClick()
{
    try {
        if (!assetshown() || holdassetid == 0)
            return;
        // With Ctrl held the asset goes to the manage map and the strip's own map is left alone.
        // Without it that map is moved to the asset first, which then becomes its focused one;
        // with no such map nothing happens.
        if (isCtrlDown()) {
            host()->addtomanagemap(selectiontext(holdassetid, holdassetname), holdorgid, true, false);
            return;
        }
        if (aassetlistmap* map = stripmap()) {
            // The active asset layer: no group is keyed by the main window.
            map->zoomtomultimapasset(nullptr, holdassetid, true);
            map->setfocusedasset(holdassetid);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("followbtnClick"), &e);
    }
}

void Tinfopanelframe::directionsbtnClick()
{
    try {
        if (!assetshown() || holdassetid == 0)
            return;
        // The same call as Ctrl with Follow, except that the last argument asks for a route.
        host()->addtomanagemap(selectiontext(holdassetid, holdassetname), holdorgid, true, true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("directionsbtnClick"), &e);
    }
}

// Only stores the factory under the panel's key. A frame is built each time the factory is called,
// and the caller owns it through the returned pointer.
void registerinfopanelframe()
{
    registershellpanel(spkinfopanel, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<Tinfopanelframe>(owner);
    });
}
