/*
 * Shows one asset's trips, stops and parked periods as a list of rows and draws the same trips on
 * the map frame of the docking form. The caller sets the table prefix first, then the assets and
 * the day range; activatedisplay then resets the map, rebuilds the colour, visible and parked
 * lists and, for a new package, restarts two worker threads. opendbtables runs the row query, and
 * OnPaintObject fills a row from that query's current record. The prefix names both the tables and
 * the map layer, so a replaced one is kept until the next activation releases it.
 */
#include "history/mapmovementfrm.h"

#include "data/DBFuncs.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/flyingcontainer.h"
#include "foundation/imagelist.h"
#include "foundation/listcontrolobject.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "history/movementvideo.h"
#include "tracking/assetvideobuttons.h"
#include "history/tripdbfunc.h"
#include "history/tripsummarydisplayfrm.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "gis/mapfrme.h"
#include "tracking/maptrackfrme.h"
#include "video/recorded/videopickfrme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The kilometres a trip covered, from the odometer readings the package holds.
// Readings too far apart for a whole number (a broken package) are still shown,
// as the nearest the difference comes.
QString odometerdistance(std::int64_t start, std::int64_t end)
{
    // The checked subtraction fills km with the plain difference, so readings 1200 and 1250 give
    // "50" and swapped readings give "-50". After an overflow km holds a wrapped value and must
    // not be used, which is why the second path works from the two readings again as doubles,
    // printed without decimals.
    std::int64_t km = 0;
    if (!__builtin_sub_overflow(end, start, &km))
        return QString::number(km);
    return QString::number(static_cast<double>(end) - static_cast<double>(start), 'f', 0);
}

// Passes the panel's map calls on to a map frame that the panel does not own. The frame can be
// destroyed while the adapter still stands, so each call tests the pointer first and then does
// nothing instead of reaching a dead frame.
class amaptrackmovementmap : public amovementmap
{
public:
    explicit amaptrackmovementmap(Tmaptrackframe* map) : fmap(map) {}
    void addtripslayer(const QString& l, const QString& f, std::uint32_t a) override
    {
        if (fmap)
            fmap->addtripslayer(l, f, a);
    }
    void removetriplayer(const QString& l) override
    {
        if (fmap)
            fmap->removetriplayer(l);
    }
    void setactivetripfile(const QString& l) override
    {
        if (fmap)
            fmap->setactivetripfile(l);
    }
    void clearactivetripfile(const QString& l) override
    {
        if (fmap)
            fmap->clearactivetripfile(l);
    }
    void addvisibletrip(const QString& l, std::int32_t uid, const QString& s, const afloatpoint& a,
                        const afloatpoint& b, std::uint32_t c, double o, std::int32_t w) override
    {
        if (fmap)
            fmap->addvisibletrip(l, uid, s, a, b, c, o, w);
    }
    void removevisibletrips(const QString& l) override
    {
        if (fmap)
            fmap->removevisibletrips(l);
    }
    void addtripparkedrecord(const QString& l, std::uint32_t uid, const afloatpoint& p) override
    {
        if (fmap)
            fmap->addtripparkedrecord(l, uid, p);
    }
    void resettripparkedrecord(const QString& l) override
    {
        if (fmap)
            fmap->resettripparkedrecord(l);
    }
    void zoomtotriplayerextents() override
    {
        if (fmap)
            fmap->zoomtotriplayerextents();
    }
    void setmapids(const QString& ids) override
    {
        if (fmap)
            fmap->setmapids(ids);
    }
    void setorgids(const QString& ids) override
    {
        if (fmap)
            fmap->setorgids(ids);
    }
    void refreshmap() override
    {
        if (fmap)
            fmap->refreshmap();
    }
    void addclientfilters(std::uint32_t orgid, const QString& filters) override
    {
        if (fmap)
            fmap->addclientfilters(orgid, filters, false);
    }
    // Raises the dock panel that holds the map, not the map widget itself; a map that stands in no
    // dock panel is left where it is.
    void bringtofront() override
    {
        if (fmap)
            if (adockpanel* p = dockpanelof(fmap))
                p->raise();
    }
    void setsingletrip(const QString& l, std::int32_t uid) override
    {
        if (fmap)
            fmap->setsingletrip(l, uid);
    }
    void setfocusedtrip(const QString& l, std::int32_t uid) override
    {
        if (fmap)
            fmap->setfocusedtrip(l, uid);
    }
    // A forced zoom goes straight to the inner map. When the frame has no inner map yet, a forced
    // request falls back to the frame's own zoom, the same as an unforced one.
    void zoomtotrip(std::int32_t uid, bool forced) override
    {
        if (!fmap)
            return;
        if (forced && fmap->Map())
            fmap->Map()->zoomtotrip(uid, true);
        else
            fmap->zoomtotrip(uid);
    }
    // Dropped without a word while the frame has no inner map, and not repeated once it gets one.
    void zoomtolocation(const afloatpoint& at, double distance) override
    {
        if (fmap && fmap->Map())
            fmap->zoomtolocation(at, distance);
    }
    void movetripmarker(const QString& l, const afloatpoint& at, std::uint16_t heading, std::uint32_t colour,
                        aassetstatusclass symbol) override
    {
        if (fmap)
            fmap->movetripmarker(l, at, heading, colour, symbol);
    }
    void cleartripmarker(const QString& l) override
    {
        if (fmap)
            fmap->cleartripmarker(l);
    }
    void settrackposrecord(const auipositionrecord& record) override
    {
        if (fmap && fmap->Map())
            fmap->Map()->settrackposrecord(record);
    }
    void exportpolylinestofile(const QString& file) override
    {
        if (fmap)
            fmap->exportpolylinestofile(file);
    }

private:
    // Qt sets this to null when the frame is destroyed; the tests in the methods above depend on
    // that, so a plain pointer would not do here.
    QPointer<Tmaptrackframe> fmap;
};

// Database errors carry their text as a QString, which is taken as it stands; the text of other
// exceptions is read as UTF-8.
QString errortext(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const vo::db::DbError*>(&e))
        return db->message();
    return QString::fromUtf8(e.what());
}

// The glyph number is kept as a property as well as turned into an icon, so a button made while
// there is no image list still tells which glyph it stands for. The parent frees the button.
QToolButton* glyphbutton(QWidget* parent, const char* name, const QString& hint, int glyph)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(24, 24);
    b->setProperty("glyph", glyph);
    if (datasystem && datasystem->PngImage16x16)
        b->setIcon(datasystem->PngImage16x16->icon(glyph));
    return b;
}

} // namespace

// The caller owns the adapter but not the map behind it, so dropping the adapter leaves the map
// frame untouched.
std::unique_ptr<amovementmap> maptrackmovementmap(Tmaptrackframe* map)
{
    return std::make_unique<amaptrackmovementmap>(map);
}

// The order of the steps matters: the controls come first because the list controller is built on
// them, the query comes before the controller that takes it, and the bus registration is last, so
// that a notification finds the timers and the list in place.
Tmapmovementframe::Tmapmovementframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Tmapmovementframe"));
    try {
        resize(500, 482);
        // The workers get the address of the flag, not its value, so the destructor's assignment
        // is seen through it without a further call.
        fworkers.stopping = &fstopping;
        buildcontrols();
        // A throwaway row is built just to measure the size a row needs. A width saved in the
        // options replaces the measured one, but a missing or non-numeric tag reads as 0 and is
        // ignored. The inner try lets the panel be built even when this measuring fails.
        try {
            Ttripsummarydisplayframe probe(nullptr);
            summaryframesize = probe.size();
            const QString size = optionsifcreated() ? options().getparameter(QStringLiteral("MovementDockSize")) : QString();
            const int width = getxmltag(size, QStringLiteral("width")).toInt();
            if (width > 0)
                summaryframesize.setWidth(width);
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tmapmovementframe.FormCreate Find Summary Frame Sizes : ") + errortext(e), &e);
        }
        dbq = new vo::db::Query(datasystem ? datasystem->systemdb : nullptr, this);
        // The controller works on the same query that opendbtables reopens and OnPaintObject
        // reads, so the record that is current in dbq while a row is painted is the record of that
        // row.
        listcontroller = new zqlistcontrolobj(universalerror().callback(), dbq, listpanel, listscrollbar, this);
        listcontroller->setitemheight(summaryframesize.height());
        listcontroller->fonbeforeresize = [this](zqlistcontrolobj*, bool) { return listResizeValidate(); };
        listcontroller->foncreateobject = [this](zqlistitem* it) { buildlistObject(it); };
        listcontroller->fondestroylistobject = [this](QWidget* c) { OnDestoryListItem(c); };
        listcontroller->fonbeforepaint = [this](zqlistcontrolobj* s) {
            s->setreferencedate(GMTNow());
            return true;
        };
        listcontroller->fonpaintobject = [this](zqlistitem* it) { OnPaintObject(it); };

        // Works as a one-shot timer by stopping itself when it fires. Starting it again while it
        // runs sets it back to 100 ms, so several requests in quick succession cost one reopening
        // of the list.
        displayrefresh = new QTimer(this);
        displayrefresh->setInterval(100);
        connect(displayrefresh, &QTimer::timeout, this, [this] {
            displayrefresh->stop();
            if (!fstopping)
                opendbtables();
        });
        // Dragging the panel's edge gives a stream of resize events, and each one sets this timer
        // back to 200 ms. The covering panel is resized and the query run again after the last of
        // them.
        frameresizetimer = new QTimer(this);
        frameresizetimer->setInterval(200);
        connect(frameresizetimer, &QTimer::timeout, this, [this] {
            frameresizetimer->stop();
            if (fstopping)
                return;
            // The covering panel is in no layout, so its size has to follow by hand. The test is
            // for hidden rather than not visible, because a panel that was shown inside a parent
            // not on screen still needs the new size.
            if (!fullassetdisplaypanel->isHidden())
                fullassetdisplaypanel->setGeometry(0, 0, width(), height());
            opendbtables();
        });

        // The id and the text are captured by value because they must outlive the worker's call.
        // The map is looked up when the handed-over call runs, not when it is queued, so a map
        // replaced or closed in between is respected.
        fworkers.fonclientfilters = [this](std::uint32_t orgid, const QString& filters) {
            syncexecute(
                [this, orgid, filters](QObject*) {
                    if (!fstopping)
                        if (amovementmap* m = movementmap())
                            m->addclientfilters(orgid, filters);
                },
                this);
        };
        // A QTimer may be started only from the thread it lives in, so the worker's signal is
        // handed over before the timer is touched. The timer then merges this refresh with others
        // that are waiting.
        fworkers.fondescriptionsdone = [this] {
            syncexecute(
                [this](QObject*) {
                    if (!fstopping)
                        displayrefresh->start();
                },
                this);
        };

        if (SystemNotifyEngine) {
            SystemNotifyEngine->registernotifyowner(
                this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(id, data); }, 0,
                snrttrippanel);
            // Remembers that the registration took place, so that the destructor takes back only a
            // registration that was made.
            fregistered = true;
        }
    } catch (const std::exception& e) {
        report("Create", e);
    }
}

// Makes the widgets and connects the buttons but reads no data. It has to run before the list
// controller is made, because the controller is given listpanel and listscrollbar.
void Tmapmovementframe::buildcontrols()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("topbar"));
    top->setFixedHeight(28);
    top->setAutoFillBackground(true);
    QPalette pal = top->palette();
    pal.setColor(QPalette::Window, Qt::white);
    top->setPalette(pal);
    prevdatebtn = glyphbutton(top, "prevdatebtn", QStringLiteral("Previous Day"), 37);
    dateselectpanel = new QLabel(top);
    dateselectpanel->setObjectName(QStringLiteral("dateselectpanel"));
    dateselectpanel->setFixedWidth(96);
    dateselectpanel->setAlignment(Qt::AlignCenter);
    // A QLabel has no clicked signal, so the mouse press that opens the day list is caught in
    // eventFilter.
    dateselectpanel->installEventFilter(this);
    nextdatebtn = glyphbutton(top, "nextdatebtn", QStringLiteral("Next Day"), 38);
    stopdisplaybtn = glyphbutton(top, "stopdisplaybtn", QStringLiteral("Show Stopped Areas"), 21);
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(2, 2, 2, 2);
    tl->addWidget(prevdatebtn);
    tl->addWidget(dateselectpanel);
    tl->addWidget(nextdatebtn);
    tl->addStretch(1);
    tl->addWidget(stopdisplaybtn);
    main->addWidget(top);
    connect(prevdatebtn, &QToolButton::clicked, this, [this] { prevdatebtnClick(); });
    connect(nextdatebtn, &QToolButton::clicked, this, [this] { nextdatebtnClick(); });
    connect(stopdisplaybtn, &QToolButton::clicked, this, [this] { stopdisplaybtnClick(); });

    movementpages = new QStackedWidget(this);
    movementpages->setObjectName(QStringLiteral("movementpages"));
    auto* page = new QWidget(movementpages);
    auto* pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    auto* listrow = new QHBoxLayout();
    listrow->setSpacing(0);
    listpanel = new QWidget(page);
    listpanel->setObjectName(QStringLiteral("listpanel"));
    // Without a focus policy the panel would not take the focus by Tab or by a click.
    listpanel->setFocusPolicy(Qt::StrongFocus);
    listscrollbar = new QScrollBar(Qt::Vertical, page);
    listscrollbar->setObjectName(QStringLiteral("listscrollbar"));
    listrow->addWidget(listpanel, 1);
    listrow->addWidget(listscrollbar);
    pl->addLayout(listrow, 1);
    buttonpanel = new QWidget(page);
    buttonpanel->setObjectName(QStringLiteral("buttonpanel"));
    buttonpanel->setFixedHeight(24);
    buttonpanel->setAutoFillBackground(true);
    pal = buttonpanel->palette();
    pal.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF7));
    buttonpanel->setPalette(pal);
    trackconnectled = new QLabel(buttonpanel);
    trackconnectled->setObjectName(QStringLiteral("trackconnectled"));
    trackconnectled->setFixedSize(10, 10);
    videoconnectled = new QLabel(buttonpanel);
    videoconnectled->setObjectName(QStringLiteral("videoconnectled"));
    videoconnectled->setFixedSize(10, 10);
    // Both lights start white with no hint text; deviceconnectchange gives them their state on
    // activation and on a connection notice.
    setconnectled(trackconnectled, Qt::white, QString());
    setconnectled(videoconnectled, Qt::white, QString());
    auto* bl = new QHBoxLayout(buttonpanel);
    bl->setContentsMargins(2, 2, 6, 2);
    bl->addStretch(1);
    bl->addWidget(trackconnectled);
    bl->addWidget(videoconnectled);
    pl->addWidget(buttonpanel);
    movementpages->addWidget(page);
    movementpages->setCurrentIndex(0);
    main->addWidget(movementpages, 1);

    // Lies over the whole frame, outside the layout, and stays hidden until a full trip view is
    // wanted. Its hidden state also tells triggerfocusedmessage whether the list or the trip view
    // should get the keys.
    fullassetdisplaypanel = new QWidget(this);
    fullassetdisplaypanel->setObjectName(QStringLiteral("fullassetdisplaypanel"));
    fullassetdisplaypanel->setGeometry(0, 0, width(), height());
    fullassetdisplaypanel->hide();

    // One popup container serves more than the day list: its content is set before it is shown and
    // taken out again in popupformClose, so nothing may rely on what it held the time before.
    popupform = new tflyingcontainer(this);
    popupform->setObjectName(QStringLiteral("popupform"));
    avideobuttonsettings vs;
    vs.copyrequester = false;
    vs.storedbutton = false;
    frowvideo = new tassetvideobuttons(vs, QStringLiteral("Tmapmovementframe"), this);
    frowvideo->hide();
    popupform->fonclose = [this] { popupformClose(); };
}

// Takes the panel down from the outside in: the flag and the timers first, then the bus, then the
// threads, and only after that the data and the map layer. Each part has its own try block, so a
// failure in one is logged and the later parts still run.
Tmapmovementframe::~Tmapmovementframe()
{
    // Set before anything else, since the timer handlers, the handed-over calls and the event
    // filter test it before they touch the panel.
    fstopping = true;
    displayrefresh->stop();
    frameresizetimer->stop();
    if (listcontroller)
        listcontroller->setpaused(true);
    try {
        postinfopanel(snmidfocuswindowclose, false);
        if (fregistered && SystemNotifyEngine)
            SystemNotifyEngine->deregisternotifyowner(this);
    } catch (const std::exception& e) {
        report("Destroy", e);
    }
    // The threads run on fworkers, a member of this panel, and must have ended before the lists,
    // the query and the tables below are let go.
    waitforworkers();
    try {
        assetlist.Clear();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapmovementframe.Destroy Free assetlist : ") + errortext(e), &e);
    }
    try {
        // Freed by hand while the members that its callbacks reach through this still exist. The
        // pointer is then cleared, so rows() gives an empty list instead of using a dead
        // controller.
        delete listcontroller;
        listcontroller = nullptr;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapmovementframe.Destroy Free listcontroller : ") + errortext(e), &e);
    }
    colorlist.clear();
    visibletrips.Clear();
    parkedlist.Clear();
    // Unhooked so that the popup closing during the rest of the destruction does not call back
    // into a half-destroyed panel.
    popupform->fonclose = nullptr;
    if (frowvideo)
        frowvideo->setstopping();
    // The map part and the table part are tried apart: a map that fails to give up its layer must
    // not keep the tables and files of this prefix from being released.
    if (!htableref.isEmpty()) {
        try {
            if (amovementmap* m = movementmap()) {
                m->removetriplayer(htableref);
                m->clearactivetripfile(htableref);
                m->removevisibletrips(htableref);
            }
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tmapmovementframe.Destroy Remove Map Trip Layer : ") + errortext(e), &e);
        }
        try {
            // The query may still stand on a table of this prefix, and SQLite refuses to drop a
            // table that an open statement is reading, so the query is closed before the prefix is
            // released.
            if (dbq)
                dbq->close();
            tripdbfunc::releaseprefix(htableref, tmpfolder());
        } catch (const std::exception& e) {
            report("Destroy", e);
        }
    }
    if (asnapshotviewpanel* scan = SnapScanner())
        scan->closescanner();
}

// Logs the fault under the class and method name and passes the exception along as well. It does
// not throw the error on, so callers go on after the failed step.
void Tmapmovementframe::report(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tmapmovementframe.") + QLatin1String(method) + QStringLiteral(" : ") + errortext(e), &e);
}

// A folder set on the panel itself goes before the one from the options. With neither, the result
// is empty and paths built from it start at the slash.
QString Tmapmovementframe::tmpfolder() const
{
    if (!ftmpfolder.isEmpty())
        return ftmpfolder;
    return optionsifcreated() ? options().tmpfilesfolder : QString();
}

// Finds the map afresh on each call, because the docking form may have got or lost one since. A
// test map goes before the docked one. The adapter is kept as long as the same map frame is found
// and made anew for another. The panel owns the result, so callers must use it at once and not
// store it, and must expect null when there is no map.
amovementmap* Tmapmovementframe::movementmap()
{
    if (ftestmap)
        return ftestmap;
    Tdockingframe* dock = fparentdockform;
    auto* track = dock ? dynamic_cast<Tmaptrackframe*>(dock->Map()) : nullptr;
    if (!track) {
        fmapadapter.reset();
        fadaptedmap = nullptr;
        return nullptr;
    }
    if (fadaptedmap != track || !fmapadapter) {
        fmapadapter = maptrackmovementmap(track);
        fadaptedmap = track;
    }
    return fmapadapter.get();
}

// Lists the row widgets in use, in item order. Items without a control are skipped, and so are
// hidden ones, which OnPaintObject hides when there is no record for them.
QList<Ttripsummarydisplayframe*> Tmapmovementframe::rows() const
{
    QList<Ttripsummarydisplayframe*> out;
    if (!listcontroller)
        return out;
    for (int i = 0; i < listcontroller->itemcount(); ++i)
        if (zqlistitem* it = listcontroller->item(i))
            if (auto* r = qobject_cast<QWidget*>(it->control()))
                if (auto* row = dynamic_cast<Ttripsummarydisplayframe*>(r); row && !it->isHidden())
                    out << row;
    return out;
}

// ---------------------------------------------------------------- inputs

void Tmapmovementframe::settablenames(const QString& prefix)
{
    try {
        // The prefix becomes part of table names inside SQL text, where a bound parameter cannot
        // stand, so it is checked before it is stored. A refused prefix leaves the panel on its
        // former package.
        if (!tripdbfunc::validprefix(prefix)) {
            logfaults(QStringLiteral("Tmapmovementframe.settablenames : ") + QStringLiteral("table prefix refused"));
            return;
        }
        // Giving the same prefix again must change nothing: noting it in delhtableref would make
        // the next activation release the very tables the panel is showing.
        if (prefix == htableref)
            return;
        // The old prefix is only noted here. Its tables are still in use by the query and perhaps
        // by the workers, so activatedisplay releases them after it has dealt with both.
        if (!htableref.isEmpty())
            delhtableref = htableref;
        htableref = prefix;
    } catch (const std::exception& e) {
        report("settablenames", e);
    }
}

// Needs the table prefix to be set already, since it looks for the device type in that prefix's
// tables and names the map layer after it. The first usable id becomes the active asset, so the
// values "x", "12" and "7" give the list 12, 7 and the active asset 12.
void Tmapmovementframe::setassets(const QString& assets)
{
    try {
        hassets = assets;
        assetlist.Clear();
        QStringList values;
        expandxml(assets, values);
        for (const QString& v : values) {
            bool ok = false;
            const qint64 id = v.trimmed().toLongLong(&ok);
            if (ok)
                assetlist.Add(id);
        }
        // With an empty list the active asset is 0, which assetmapinfo and the connection notice
        // treat as having no asset.
        activeassetid = assetlist.Count() > 0 ? std::uint32_t(assetlist.Get(0)) : 0;
        // Cleared first, so that without an asset table the panel does not keep the name and
        // organisation of the asset it showed before.
        assetdetails = zqassetdetailsrecord();
        if (datasystem && datasystem->AssetTableManager)
            assetdetails = datasystem->AssetTableManager->getassetdetails(activeassetid);
        // This default stays when the positions table is absent or holds no row for the asset.
        activedevtype = dtnoncomms;
        if (!htableref.isEmpty() && datasystem && datasystem->systemdb
            && datasystem->systemdb->tableExists(tripdbfunc::tablename(htableref, QStringLiteral("positions")))) {
            vo::db::Query q(datasystem->systemdb);
            QString join;
            // The device table is optional. The join and the b.devtype column are added or left
            // out together, because naming the column without the join would make the statement
            // fail.
            if (datasystem->systemdb->tableExists(tripdbfunc::tablename(htableref, QStringLiteral("mapdeviceinfo"))))
                join = QStringLiteral("LEFT JOIN ") + tripdbfunc::tablename(htableref, QStringLiteral("mapdeviceinfo"))
                       + QStringLiteral(" b ON b.deviceid=a.deviceid ");
            q.setSQL(QStringLiteral("SELECT a.assetid") + (join.isEmpty() ? QString() : QStringLiteral(",b.devtype"))
                     + QStringLiteral(" FROM ") + tripdbfunc::tablename(htableref, QStringLiteral("positions"))
                     + QStringLiteral(" a ") + join + QStringLiteral("WHERE a.assetid=?1 LIMIT 1"));
            q.setParam(1, qint64(activeassetid));
            q.open();
            if (!q.eof())
                activedevtype = adevicetype(tripdbfunc::fieldint(q, "devtype"));
        }
        // The prefix serves as the layer name and also begins the file name: folder /tmp and
        // prefix abc give /tmp/abc_TripRoute.shp. The later map calls find the layer by that same
        // prefix.
        if (amovementmap* m = movementmap())
            m->addtripslayer(htableref,
                             tmpfolder() + QLatin1Char('/') + htableref + QLatin1Char('_') + QStringLiteral("TripRoute")
                                 + QStringLiteral(".shp"),
                             activeassetid);
    } catch (const std::exception& e) {
        report("setassets", e);
    }
}

// The stored day is a GMT time and is turned into local time before it is written, so the caption
// agrees with the local dates that the day buttons compare.
void Tmapmovementframe::showdate()
{
    dateselectpanel->setText(htrackdates ? tripdbfunc::daycaption(tripdbfunc::localof(activetripdate))
                                         : QStringLiteral("24hr Track"));
}

// Expects hstartdate to be set already, since switching the days on starts at the first day.
// Switching them off leaves activetripdate as it was, but the queries then use no day filter.
void Tmapmovementframe::settrackdates(bool value)
{
    try {
        htrackdates = value;
        prevdatebtn->setEnabled(value);
        nextdatebtn->setEnabled(value);
        dateselectpanel->setEnabled(value);
        if (value)
            activetripdate = std::uint32_t(hstartdate);
        showdate();
    } catch (const std::exception& e) {
        report("settrackdates", e);
    }
}

QString Tmapmovementframe::assetmapinfo() const
{
    // The map details are stored under tags named by asset number, so asset 12 reads the tag "12".
    // An asset of 0 gives an empty text, on which callers leave the map's ids as they are.
    return activeassetid == 0 ? QString() : getxmltag(hmapinfo, QString::number(activeassetid));
}

// ---------------------------------------------------------------- activation

void Tmapmovementframe::waitforworkers()
{
    // Joined rather than waited for up to the end of their work: a thread
    // that has only signalled its end still frees what it holds afterwards,
    // while the panel goes on with the next package.
    for (std::thread* w : {&flocationworker, &fstatusworker})
        if (w->joinable())
            w->join();
}

// Brings the map, the lists and the workers in line with the current inputs. With fexisting true
// only the day has changed: the workers run on and the status table is kept. With false a new
// package has come: the workers are stopped, the status table is emptied and the workers are
// started again. A failure is logged with the step it happened in, and the steps after it are left
// out.
void Tmapmovementframe::activatedisplay(bool fexisting)
{
    if (fstopping)
        return;
    // Moves on with the work and is read only by the handler at the end, where it shows in the log
    // as, for example, [7].
    char step = '1';
    try {
        if (!fexisting) {
            // The flag goes up before the join, so the threads can leave early; joined without it,
            // they would hold the panel for the whole of their remaining work.
            fworkers.cancelthreads = true;
            waitforworkers();
        }
        step = '2';
        activeatetripdisplayclose();
        if (!fexisting)
            if (asnapshotviewpanel* scan = SnapScanner())
                scan->closescanner();
        step = '3';
        const QString mapinfo = assetmapinfo();
        // The visible and parked lists belong to the day shown before. They are emptied here and
        // filled again in steps 9 and A, ahead of the painting that reads the visible trips.
        visibletrips.Clear();
        parkedlist.Clear();
        step = '5';
        amovementmap* map = movementmap();
        if (map) {
            map->removevisibletrips(htableref);
            map->resettripparkedrecord(htableref);
            map->setactivetripfile(htableref);
            if (!mapinfo.isEmpty()) {
                map->setmapids(getxmltag(mapinfo, 1));
                map->setorgids(addxmltag(QString(), QStringLiteral("org1"), QString::number(assetdetails.orgid)));
            }
        }
        step = '6';
        // Lets go of the package that settablenames replaced, in order: its map layer, then the
        // query that may still read its tables, then the tables and files. The noted prefix is
        // cleared afterwards, so the next activation does not release it twice.
        if (!delhtableref.isEmpty()) {
            if (map) {
                map->removetriplayer(delhtableref);
                map->removevisibletrips(delhtableref);
            }
            dbq->close();
            tripdbfunc::releaseprefix(delhtableref, tmpfolder());
            delhtableref.clear();
        }
        step = '7';
        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        // The status worker starts from an empty table for a new package. This is done here, while
        // no worker runs; on a change of day it is skipped, because the running worker may be
        // using the table.
        if (!fexisting && db && !htableref.isEmpty()) {
            if (db->tableExists(tripdbfunc::tablename(htableref, QStringLiteral("posstatus"))))
                db->execute(tripdbfunc::posstatusemptysql(htableref));
            else
                db->execute(tripdbfunc::posstatuscreatesql(htableref));
        }
        step = '8';
        // The counter starts again from 0, so showing the same day twice gives its trips the same
        // colours, provided the query returns them in the same order.
        colorlist.clear();
        fcolourcounter = 0;
        // The space in front is needed because the filter is joined directly to the table name.
        // Without day tracking the filter is empty and the whole package is read.
        const QString filter = htrackdates ? QLatin1Char(' ') + tripdbfunc::dayfilter(tripdbfunc::daylimits(activetripdate), false)
                                           : QString();
        const QString stationary = tripdbfunc::tablename(htableref, QStringLiteral("mapstationary"));
        const QString trips = tripdbfunc::tablename(htableref, QStringLiteral("maptrips"));
        step = '9';
        if (db && db->tableExists(stationary)) {
            vo::db::Query q(db);
            q.setSQL(QStringLiteral("SELECT uid,stoptype FROM ") + stationary + filter);
            q.open();
            // The stationary table holds short stops as well as parked periods; only the uids of
            // the parked ones are kept.
            for (q.first(); !q.eof(); q.next())
                if (tripdbfunc::fieldint(q, "stoptype") == motparked)
                    parkedlist.Add(tripdbfunc::fieldint(q, "uid"));
        }
        step = 'A';
        if (db && db->tableExists(trips)) {
            vo::db::Query q(db);
            q.setSQL(QStringLiteral("SELECT uid,slocationlong,slocationlat,elocationlong,elocationlat FROM ") + trips
                     + filter);
            q.open();
            // With no trip in the period there is no route to draw, so the places where the asset
            // stood are put on the map instead and the user still sees where it was.
            if (q.isEmpty()) {
                if (map && db->tableExists(stationary)) {
                    vo::db::Query s(db);
                    s.setSQL(QStringLiteral("SELECT uid,locationlong,locationlat FROM ") + stationary + filter);
                    s.open();
                    for (s.first(); !s.eof(); s.next())
                        map->addtripparkedrecord(htableref, std::uint32_t(tripdbfunc::fieldint(s, "uid")),
                                                 {tripdbfunc::fielddouble(s, "locationlong"),
                                                  tripdbfunc::fielddouble(s, "locationlat")});
                }
            } else {
                for (q.first(); !q.eof(); q.next()) {
                    const auto uid = std::int32_t(tripdbfunc::fieldint(q, "uid"));
                    // The counter moves on before it is used, so the first trip gets the colour
                    // after 0. The value is kept by uid, and OnPaintObject takes it from there,
                    // which gives a row and its line on the map the same colour.
                    fcolourcounter = tripdbfunc::nextcolour(fcolourcounter);
                    const std::uint32_t colour = tripdbfunc::colourvalue(fcolourcounter);
                    colorlist.insert(uid, colour);
                    // The colour and the visible mark are recorded even without a map, since the
                    // rows need both. With a map, trip 17 is picked from the layer by the filter
                    // "RType=1 AND RouteNo=17".
                    if (map)
                        map->addvisibletrip(htableref, uid, QStringLiteral("RType=1 AND RouteNo=") + QString::number(uid),
                                            {tripdbfunc::fielddouble(q, "slocationlong"),
                                             tripdbfunc::fielddouble(q, "slocationlat")},
                                            {tripdbfunc::fielddouble(q, "elocationlong"),
                                             tripdbfunc::fielddouble(q, "elocationlat")},
                                            colour, 0.8, 3);
                    visibletrips.Add(uid);
                }
            }
        }
        step = 'B';
        // Comes after the trips or parked places have been added, since the extents are taken from
        // what the layer then holds.
        if (map)
            map->zoomtotriplayerextents();
        deviceconnectchange();
        step = 'D';
        // Runs when the list page is not yet the active one, and setting activepage to 0 below
        // keeps later activations out of it. The width asked for is that of a row plus the scroll
        // bar, so that a row is not cut off.
        if (activepage != 0) {
            if (Tdockingframe* dock = fparentdockform)
                dock->changepanelwidth(summaryframesize.width() + listscrollbar->sizeHint().width());
            // The main window docks a new panel after its first activation: the
            // width is given again once that has happened.
            syncexecute(
                [this](QObject*) {
                    if (Tdockingframe* dock = fparentdockform; dock && !fstopping)
                        dock->changepanelwidth(summaryframesize.width() + listscrollbar->sizeHint().width());
                },
                this);
            activepage = 0;
            movementpages->setCurrentIndex(0);
            opendbtables();
        } else if (!fexisting) {
            // A panel reused for a new package: the list still stands on the
            // previous package, whose tables are gone, until it reopens here.
            opendbtables();
        }
        step = 'E';
        // A change of day has the list reopened through the timer, where it can merge with a
        // refresh from the workers.
        if (fexisting) {
            displayrefresh->start();
        } else {
            // Taken down only now that the old threads have been joined. Cleared earlier, it would
            // let a thread that had not yet seen it run on over the new package.
            fworkers.cancelthreads = false;
            startworkers();
        }
        // frameactivated is set at the end of the first full activation, so the first one does not
        // take the focus away from where the user is working; later ones do move it to the list.
        if (frameactivated && listpanel->isVisible())
            listpanel->setFocus();
        // Tells the info panel which asset this panel now shows, and does so on each activation,
        // since the asset may have changed.
        postinfopanel(snmidfocuswindowregister, true);
        frameactivated = true;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapmovementframe.activatedisplay [") + QChar::fromLatin1(step) + QStringLiteral("] : ")
                      + errortext(e),
                  &e);
    }
}

// Copies what the workers need into fworkers before a thread starts, so that they do not read the
// panel's own fields while the user changes them. Without a prefix or a database nothing is
// started.
void Tmapmovementframe::startworkers()
{
    if (htableref.isEmpty() || !datasystem || !datasystem->systemdb)
        return;
    fworkers.htableref = htableref;
    fworkers.assetmapinfo = assetmapinfo();
    fworkers.activeassetid = activeassetid;
    fworkers.assetorgid = assetdetails.orgid;
    fworkers.database = datasystem->systemdb;
    // Assigning to a std::thread that is still joinable ends the program, so both are joined here
    // whatever the caller has done before.
    waitforworkers();
    // The work is copied into the thread, because the function object passed in is gone by the
    // time the thread runs. The lambdas capture the panel, which is why the destructor joins
    // before it frees anything.
    const auto run = [](const std::function<void()>& work) {
        return std::thread([work] {
            try {
                work();
            } catch (...) {
                // each worker reports its own faults; nothing may leave the thread
            }
        });
    };
    // Without a describer factory (the panel has no map engine to describe
    // with) the location worker has nothing to do: its thread is not started.
    if (fworkers.describerfactory)
        flocationworker = run([this] { fworkers.populatedescpositions(); });
    // A package without positions gives the status worker nothing to read:
    // it is not started (nor its two connections opened).
    if (hasanyposition())
        fstatusworker = run([this] { fworkers.populatestatusbytes(); });
}

// Asks for a single row, so the cost does not grow with the size of the table. A missing table
// counts as having no positions.
bool Tmapmovementframe::hasanyposition() const
{
    vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
    const QString positions = tripdbfunc::tablename(htableref, QStringLiteral("positions"));
    if (!db || !db->tableExists(positions))
        return false;
    try {
        vo::db::Statement any(*db, QStringLiteral("SELECT 1 FROM ") + positions + QStringLiteral(" LIMIT 1"));
        return any.step();
    } catch (const std::exception& e) {
        // The worker reads the table itself and reports what fails there.
        report("hasanyposition", e);
        return true;
    }
}

// The handle is the panel's address written as a decimal number, and it is the same in the
// register, focus and close messages, so the receiver can match them. Closing sends the handle
// alone; the other tags are added for a registration.
void Tmapmovementframe::postinfopanel(asystemnotifymsgid msgid, bool withregister)
{
    if (!SystemNotifyEngine)
        return;
    QString data = addxmltag(QString(), QStringLiteral("handle"), QString::number(quintptr(this)));
    if (withregister) {
        data = addxmltag(data, QStringLiteral("primary"), QStringLiteral("false"));
        data = addxmltag(data, QStringLiteral("owntype"), QStringLiteral("0"));
        data = addxmltag(data, QStringLiteral("ownid"), QStringLiteral("0"));
        data = addxmltag(data, QStringLiteral("assetid"), QString::number(activeassetid));
        data = addxmltag(data, QStringLiteral("focus"), QStringLiteral("true"));
    }
    SystemNotifyEngine->sendnotifymsg(this, snrtinfopanel, msgid, data);
}

// ---------------------------------------------------------------- the list

bool Tmapmovementframe::listResizeValidate()
{
    // A resize may rework the rows only while the panel is on screen and the query is open;
    // otherwise there are no records to fill them from.
    return !fstopping && isVisible() && dbq && dbq->active();
}

// Builds the row query for the active asset, opens it and has the list painted from it. It can be
// called at any time: while stopping, or when the summary table does not exist, it returns and
// leaves the list as it stands.
void Tmapmovementframe::opendbtables()
{
    if (fstopping)
        return;
    try {
        const QString summary = tripdbfunc::tablename(htableref, QStringLiteral("mapmovesummary"));
        QString sql = QStringLiteral("SELECT a.*,") + tripdbfunc::requestrefcolumn(htableref) + QStringLiteral("FROM ")
                      + summary + QStringLiteral(" a ") + QStringLiteral("WHERE assetid=:asset");
        // Takes what overlaps the day, not just what starts in it. For a day from 1000 to 2000, a
        // trip from 900 to 1100 is kept, because 1100>=1000 and 900<=2000, so a trip over midnight
        // is listed on both days.
        if (htrackdates) {
            const tripdbfunc::adaylimits d = tripdbfunc::daylimits(activetripdate);
            sql += QStringLiteral(" AND a.etime>=") + QString::number(d.start) + QStringLiteral(" AND a.stime<=")
                   + QString::number(d.end);
        }
        // Rows of type 1 are left out in the query itself rather than hidden when painted, so
        // paging and the scroll bar count only what is shown.
        if (!displaystops)
            sql += QStringLiteral(" AND a.tripobjtype<>1");
        // Newest first. Where several rows share a time reference, the higher type number comes
        // first, which keeps their order the same at each reopening.
        sql += QStringLiteral(" ORDER BY a.timeref DESC,a.tripobjtype DESC");
        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        if (!db || htableref.isEmpty() || !db->tableExists(summary)) {
            vo::debuglog::message(QStringLiteral("opendbtables ") + summary + QStringLiteral(" does not exists"));
            return;
        }
        // The row texts come from the joined video table: without it every
        // row reads no stored video.
        if (!db->tableExists(tripdbfunc::tablename(htableref, QStringLiteral("videoreflist"))))
            sql.replace(tripdbfunc::requestrefcolumn(htableref), QStringLiteral("0 AS requestref "));
        vo::debuglog::value(QStringLiteral("TripSQL"), sql + QStringLiteral(" (:asset=") + QString::number(activeassetid) + QLatin1Char(')'));
        // Closed before the text is replaced, and the old parameters are cleared, so the new
        // statement starts with just its own asset value.
        dbq->close();
        // The asset is bound: one statement text serves every asset.
        dbq->setSQL(sql);
        dbq->clearParams();
        dbq->setParam(QStringLiteral(":asset"), qint64(activeassetid));
        dbq->open();
        // The rows standing are painted again from the new records, as paging
        // paints them: making them again would only cost the time.
        listcontroller->open(false);
    } catch (const std::exception& e) {
        report("opendbtables", e);
    }
}

// Makes an empty row and hooks its clicks up to the panel. No data is set here: the row is used
// again for other records while paging, so its contents belong in OnPaintObject.
void Tmapmovementframe::buildlistObject(zqlistitem* item)
{
    try {
        auto* row = new Ttripsummarydisplayframe(item);
        row->setFont(QFont(QStringLiteral("Tahoma"), 8));
        row->onpanelclick = [this](QObject* s) { listlistClick(s); };
        row->OnpanelDblClick = [this](QObject* s) { listlistdblClick(s); };
        row->onpanellongclick = [this](QObject* s) { listlistLongClick(s); };
        row->onclickprocedure = [this](QObject* s, QObject* o) { listitemclick(s, o); };
        item->setcontrol(row);
    } catch (const std::exception& e) {
        report("buildlistObject", e);
    }
}

void Tmapmovementframe::OnDestoryListItem(QWidget* control)
{
    // The row is gone at once, not on the next turn of the event loop, so a pointer got from
    // rows() must not be kept across a rebuild of the list.
    delete control;
}

// Fills one row from the record that is current in the query. As a row is used again for other
// records, a property set for one type must also be set or reset where another type could show it.
void Tmapmovementframe::OnPaintObject(zqlistitem* item)
{
    if (fstopping || !item)
        return;
    auto* row = dynamic_cast<Ttripsummarydisplayframe*>(item->control());
    if (!row)
        return;
    try {
        // There are fewer records than rows on the panel: the spare row is hidden, which also
        // takes it out of rows(). The call to show below brings it back when a later page needs
        // it.
        if (!dbq->active() || dbq->eof()) {
            item->hide();
            return;
        }
        item->show();
        using namespace tripdbfunc;
        // The stored number is forced into the range of the enumeration before the cast: -3
        // becomes 0, and a number above motunknown becomes motunknown, which falls to the default
        // branch of the switch.
        const auto type = amovementobjtypes(std::min<std::int64_t>(std::max<std::int64_t>(fieldint(*dbq, "tripobjtype"), 0), motunknown));
        const auto uid = std::int32_t(fieldint(*dbq, "uid"));
        const auto stime = std::uint32_t(fieldint(*dbq, "stime"));
        const auto etime = std::uint32_t(fieldint(*dbq, "etime"));
        const afloatpoint spos{fielddouble(*dbq, "sloclong"), fielddouble(*dbq, "sloclat")};
        const afloatpoint epos{fielddouble(*dbq, "eloclong"), fielddouble(*dbq, "eloclat")};
        const QString sdesc = RTrim(fieldtext(*dbq, "slocationdesc"));
        const QString edesc = RTrim(fieldtext(*dbq, "elocationdesc"));
        const std::int64_t requestref = fieldint(*dbq, "requestref");
        const std::int64_t gpsunlock = fieldint(*dbq, "gpsunlockcnt");
        row->setUID(uid);
        row->setStartTime(stime);
        row->setEndTime(etime);
        row->setStartPos(spos);
        row->setEndPos(epos);
        row->setAssetDetails(assetdetails);
        row->setmovementtype(type);
        std::uint32_t colour = colourvalue(1);
        // The types up to motendtrip belong to a trip and carry its colour. A uid with no entry in
        // colorlist, for example one that step A did not read, is painted in colour 1. The active
        // mark comes from the trips that activatedisplay put on the map.
        if (type <= motendtrip) {
            colour = colorlist.value(uid, colourvalue(1));
            row->setactivetripcolor(colour);
            row->setactivetrip(visibletrips.IndexOf(uid) >= 0);
        }
        const QString span = timespan(stime, etime);
        const QString length = duration(stime, etime);
        switch (type) {
        case motstarttrip:
            row->settimedisplay(stime);
            row->setlocation(sdesc);
            row->setstoppedcnt(std::uint32_t(fieldint(*dbq, "stationarycnt")));
            row->seteventcnt(std::uint32_t(fieldint(*dbq, "eventcnt")));
            break;
        case motstationary:
            row->settimedisplay(stime);
            row->setStoppedTimeInfo(QStringLiteral("<FONT color=\"#000000\"><B>") + length + QStringLiteral("</B>     ")
                                    + span + QStringLiteral("</FONT>"));
            row->setlocation(sdesc);
            break;
        // This row stands for the end of the trip, so it shows the end time and place, with the
        // length and distance of the whole trip. Odometer readings 15000 and 15042 give "42 km".
        case motendtrip:
            row->settimedisplay(etime);
            row->setlocation(edesc);
            Ttripsummarydisplayframe::sethtmltext(
                row->endtripinfo, QStringLiteral("<P align=\"right\">") + length + QStringLiteral("<BR>")
                                      + odometerdistance(fieldint(*dbq, "sodo"), fieldint(*dbq, "eodo"))
                                      + QStringLiteral(" km</P>"));
            // A request reference above 0 means there is stored video for the row, so the play
            // button is shown or hidden anew on each paint.
            row->tripavplaybtn->setVisible(requestref > 0);
            row->setgpsflag(gpsunlock > 0);
            break;
        case motparked:
            // Switched off outright, because the same widget may have shown an active trip before
            // it was used for this parked period.
            row->setactivetrip(false);
            Ttripsummarydisplayframe::sethtmltext(row->stopduration,
                                                  QStringLiteral("<P align=\"center\">") + length + QStringLiteral("</P>"));
            row->setStoppedTimeInfo(span);
            row->setlocation(sdesc);
            row->parkedAVPlaybtn->setVisible(requestref > 0);
            break;
        default: break;
        }
        // The record is also handed over in one piece, so that click handlers can work from the
        // row after the query has moved on to another record.
        zqtripdetailsrecord t;
        t.valid = true;
        t.triptype = type;
        t.UID = uid;
        t.starttime = stime;
        t.endtime = etime;
        t.startpos = spos;
        t.endpos = epos;
        t.startlocation = sdesc;
        t.endlocation = edesc;
        t.tripcolor = std::int32_t(row->ActiveTripColor());
        t.startodo = std::uint32_t(fieldint(*dbq, "sodo"));
        t.endodo = std::uint32_t(fieldint(*dbq, "eodo"));
        t.stopcnt = std::uint32_t(fieldint(*dbq, "stationarycnt"));
        t.eventcnt = std::uint32_t(fieldint(*dbq, "eventcnt"));
        t.avbtnvisible = requestref > 0;
        t.gpsunlocked = std::uint32_t(gpsunlock);
        t.maxspeed = std::uint16_t(fieldint(*dbq, "maxspeed"));
        t.avespeed = std::uint16_t(fieldint(*dbq, "avespeed"));
        row->setTripdetails(t);
    } catch (const std::exception& e) {
        report("OnPaintObject", e);
    }
}

void Tmapmovementframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pointer is tested because a resize can reach the frame before the constructor has come
    // as far as the timer. Starting it again puts the work off until the resizing pauses.
    if (frameresizetimer)
        frameresizetimer->start();
}

// ---------------------------------------------------------------- days

void Tmapmovementframe::prevdatebtnClick()
{
    try {
        // Goes back one day but not before the first. Local dates are compared, not times, so the
        // time of day in either value does not matter: with a start on 3 May, a click on 4 May
        // leads to 3 May and the next click does nothing.
        if (!htrackdates || fstopping)
            return;
        if (tripdbfunc::localdate(activetripdate) > tripdbfunc::localdate(std::uint32_t(hstartdate))) {
            activetripdate = tripdbfunc::shiftday(activetripdate, -1);
            showdate();
            // The package stays the same, so the workers and their tables are left running and
            // only the map and the list are built again.
            activatedisplay(true);
        }
    } catch (const std::exception& e) {
        report("prevdatebtnClick", e);
    }
}

void Tmapmovementframe::nextdatebtnClick()
{
    try {
        if (!htrackdates || fstopping)
            return;
        // The limit is the local date of henddate, so the last day can still be reached when
        // activetripdate carries a later time of day than henddate.
        if (tripdbfunc::localdate(activetripdate) < tripdbfunc::localdate(std::uint32_t(henddate))) {
            activetripdate = tripdbfunc::shiftday(activetripdate, 1);
            showdate();
            activatedisplay(true);
        }
    } catch (const std::exception& e) {
        report("nextdatebtnClick", e);
    }
}

void Tmapmovementframe::dateselectpanelClick()
{
    try {
        if (!htrackdates || fstopping)
            return;
        const QDate first = tripdbfunc::localdate(std::uint32_t(hstartdate));
        const QDate last = tripdbfunc::localdate(std::uint32_t(henddate));
        // With a single day there is nothing to choose from, and no popup is opened.
        if (!(first < last))
            return;
        datelist = new QListWidget();
        datelist->setObjectName(QStringLiteral("datelist"));
        // Keys arrive at the list itself but mouse events at its viewport, so both are watched.
        datelist->installEventFilter(this);
        datelist->viewport()->installEventFilter(this);
        // One row for each local day, both ends included: 3 May to 5 May gives three rows. Each
        // row carries its day value, which datelistchoose reads back, so the caption is never
        // parsed.
        for (std::uint32_t day = std::uint32_t(hstartdate); tripdbfunc::localdate(day) <= last;
             day = tripdbfunc::shiftday(day, 1)) {
            auto* item = new QListWidgetItem(tripdbfunc::daycaption(tripdbfunc::localof(day)), datelist);
            item->setData(Qt::UserRole, day);
            item->setSizeHint(QSize(dateselectpanel->width(), 16));
        }
        // The first day is preselected, not the day on display, so Return without moving picks the
        // first day.
        datelist->setCurrentRow(0);
        // Up to 8 rows of 16 pixels are shown and the rest is reached by scrolling. Three days
        // give 48 pixels plus the frame at the top and bottom.
        const int shown = std::min(datelist->count(), 8);
        datelist->setFixedSize(dateselectpanel->width(), shown * 16 + 2 * datelist->frameWidth());
        popupform->setcontrol(datelist);
        popupform->showfrom(dateselectpanel, QPoint(0, dateselectpanel->height() - 1));
    } catch (const std::exception& e) {
        report("dateselectpanelClick", e);
    }
}

void Tmapmovementframe::datelistchoose(int row)
{
    try {
        // A list without a current row gives -1, which is ignored here, as is a call that comes
        // after the popup has closed.
        if (!datelist || row < 0 || row >= datelist->count())
            return;
        const auto day = datelist->item(row)->data(Qt::UserRole).toUInt();
        // Choosing the day already shown does not build the map and the list again; it just closes
        // the popup.
        if (tripdbfunc::localdate(day) != tripdbfunc::localdate(activetripdate)) {
            activetripdate = day;
            showdate();
            activatedisplay(true);
        }
        // This runs inside the list's own event handling, so the closing, which gives up the list,
        // goes through syncexecute instead of being done in the middle of that event.
        syncexecute(
            [this](QObject*) {
                if (!fstopping)
                    popupform->closecontainer();
            },
            this);
    } catch (const std::exception& e) {
        report("datelistchoose", e);
    }
}

void Tmapmovementframe::popupformClose()
{
    if (QWidget* c = popupform->control()) {
        // The control is taken out of the container before it is released, so the container is not
        // left pointing at a widget that has been given up.
        popupform->setcontrol(nullptr);
        releasevideopicker(c);
    }
    // eventFilter and datelistchoose test this pointer, so it must not outlast the list that the
    // popup has just let go.
    datelist = nullptr;
}

// Turns events of the day label and the day list into calls of this panel. Nothing is handled
// while the panel is stopping; those events just go to the base class.
bool Tmapmovementframe::eventFilter(QObject* watched, QEvent* event)
{
    if (!fstopping) {
        if (watched == dateselectpanel && event->type() == QEvent::MouseButtonPress) {
            dateselectpanelClick();
            return true;
        }
        if (datelist && (watched == datelist || watched == datelist->viewport())) {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
                datelistchoose(datelist->currentRow());
                return true;
            }
            // The choice is made on release, when the press has already made the row under the
            // mouse the current one. The result is false so that the list still gets the release
            // and can finish its own mouse handling.
            if (event->type() == QEvent::MouseButtonRelease && watched == datelist->viewport()) {
                datelistchoose(datelist->currentRow());
                return false;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- focus, lights, bus

void Tmapmovementframe::focuseprocedure()
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("===>>> Tmapmovementframe.focuseprocedure"));
        // Gives the map the same layer, map ids and organisation as activatedisplay does, since
        // they may have been changed for something else in the meantime. The refresh is last, so
        // that the map is drawn with the new settings.
        if (amovementmap* m = movementmap()) {
            m->bringtofront();
            m->setactivetripfile(htableref);
            const QString mapinfo = assetmapinfo();
            if (!mapinfo.isEmpty()) {
                m->setmapids(getxmltag(mapinfo, 1));
                m->setorgids(addxmltag(QString(), QStringLiteral("org1"), QString::number(assetdetails.orgid)));
            }
            m->refreshmap();
        }
        if (SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrtinfopanel, snmidfocuswindowfocus,
                                              addxmltag(QString(), QStringLiteral("handle"), QString::number(quintptr(this))));
    } catch (const std::exception& e) {
        report("focuseprocedure", e);
    }
}

void Tmapmovementframe::triggerfocusedmessage()
{
    if (fstopping)
        return;
    try {
        // Giving the focus below can itself cause another focus message, so calls within 500 ms of
        // the last one carried out are dropped. With calls at 0, 300 and 600 ms, the second is
        // dropped and the third runs, because a dropped call does not move focustime. A focustime
        // of 0 means there has been none yet.
        const TDateTime now = Now();
        if (focustime != 0 && zqmillisecondsbetween(now, focustime) < 500)
            return;
        focustime = now;
        vo::debuglog::message(QStringLiteral("===>>> Tmapmovementframe.triggerfocusedmessage"));
        focuseprocedure();
        adockpanel* tab = dockpanelof(this);
        // The keyboard focus moves only when the panel's tab is in view; otherwise the keys would
        // go to a widget the user cannot see.
        if (tab && tab->isVisible()) {
            QWidget* active = QApplication::focusWidget();
            if (fullassetdisplaypanel->isHidden()) {
                if (listpanel->isVisible() && active != listpanel)
                    listpanel->setFocus();
            } else if (tripdisplayframe && tripdisplayframe->isVisible() && active != tripdisplayframe
                       && !tripdisplayframe->isAncestorOf(active)) {
                // The shown trip view takes the keys, unless a control of it has them already.
                tripdisplayframe->setFocus();
            }
        }
    } catch (const std::exception& e) {
        report("triggerfocusedmessage", e);
    }
}

void Tmapmovementframe::deviceconnectchange()
{
    try {
        // Set to false first, so that a failure while the lights are being worked out leaves the
        // video device marked as not connected.
        videodevconnected = false;
        videodevconnected = showconnectlights(trackconnectled, videoconnectled, assetdetails, activeassetid);
    } catch (const std::exception& e) {
        report("deviceconnectchange", e);
    }
}

// Takes the notices this panel registered for. Most are handed on through syncexecute with their
// own copy of the text, and the stop flag is tested again when they run, since the panel may have
// begun to close in between.
void Tmapmovementframe::systemmessages(asystemnotifymsgid msgid, const QString& data)
{
    if (fstopping)
        return;
    try {
        switch (msgid) {
        case snmidrefreshdeviceconnect:
            syncexecute(
                [this, data](QObject*) {
                    // The text is an asset number. Text that is no number reads as 0, and the test
                    // against 0 keeps it from matching a panel that has no asset.
                    if (!fstopping && data.trimmed().toUInt() == activeassetid && activeassetid != 0)
                        deviceconnectchange();
                },
                this);
            break;
        case snmidstoredvideoupdate:
            syncexecute([this, data](QObject*) { if (!fstopping) storedvideochange(data); }, this);
            break;
        case snmidsnapshotscanclose: {
            // Forgets the scanner at once: it is going.
            bool ok = false;
            // The notice carries the low 32 bits of the scanner's address in hexadecimal, so a
            // scanner at 0x7f12a0b0c0d0 is matched by "a0b0c0d0". The number is compared and not
            // turned back into a pointer.
            const quint64 id = data.trimmed().toULongLong(&ok, 16);
            if (ok && fsnapviewframe && (quintptr(fsnapviewframe) & 0xFFFFFFFFu) == id)
                setSnapScanner(nullptr);
            break;
        }
        case snmidexporttripCSVpoints:
            syncexecute([this](QObject*) { if (!fstopping) exporttriptocsvfile(); }, this);
            break;
        case snmideditmapchange:
            syncexecute([this, data](QObject*) { if (!fstopping) editmapchange(data); }, this);
            break;
        case snmidexporttrippoints:
            syncexecute([this, data](QObject*) { if (!fstopping) exporttrippoints(data); }, this);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        report("systemmessages", e);
    }
}

void Tmapmovementframe::stopdisplaybtnClick()
{
    try {
        // Stops are a matter of the list's query alone, so reopening it is enough; the map and the
        // workers are left as they are.
        displaystops = !displaystops;
        fstopglyph = displaystops ? 22 : 21;
        stopdisplaybtn->setProperty("glyph", fstopglyph);
        if (datasystem && datasystem->PngImage16x16)
            stopdisplaybtn->setIcon(datasystem->PngImage16x16->icon(fstopglyph));
        opendbtables();
        // The click may have put the focus on the button; it is given back so that the keys work
        // on the list again.
        listpanel->setFocus();
    } catch (const std::exception& e) {
        report("stopdisplaybtnClick", e);
    }
}

// Has to run before a movement panel is asked for, since it supplies the function that makes one.
// The panel is returned as an ashellpanel, so the shell needs no knowledge of this class.
void registermapmovementframe()
{
    registershellpanel(spkmovement, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::unique_ptr<ashellpanel>(new Tmapmovementframe(owner));
    });
}
