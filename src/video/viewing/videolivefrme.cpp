/*
 * Runs the live view of one asset: a caption strip and an information block beside a horizontal
 * row of camera panels, which can also hold a map. The list fitems is the row's order; code that
 * changes it then calls relayout to pass the order to the scroll box. Buttons, menus and panel
 * callbacks lead either to livevideo, which inserts a panel by channel, or to play and limit
 * changes on panels already there. Work that adds or removes panels from within a click is queued
 * through later, which drops it once the view is stopping.
 */
#include "video/viewing/videolivefrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "gis/mapfrme.h"
#include "shell/appfrm.h"
#include "video/viewing/videodisplayfrme.h"
#include "foundation/colourtable.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_text.h"
#include "data/options.h"
#include "data/commfunctions.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "shell/mainfrm.h"
#include "tracking/assetposdisplay.h"
#include "tracking/assetvideobuttons.h"
#include "tracking/mapinfofrme.h"
#include "video/viewing/videoliveholdfrme.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

constexpr int kliveinfowidth = 235;

QToolButton* livebutton(QWidget* parent, QLayout* into, const char* name, const QString& text, const QString& hint)
{
    QToolButton* b = makeflatbutton(parent, name, text, hint);
    into->addWidget(b);
    return b;
}

// The caption strip's asset name, drawn upwards along the narrow strip; a
// name longer than the strip ends in an ellipsis (the tooltip holds it whole).
class tverticalname : public QLabel
{
public:
    using QLabel::QLabel;
    // Width and height trade places because the text is turned: the strip is one text line wide
    // and as high as the name is long.
    QSize sizeHint() const override { return {fontMetrics().height() + 2, fontMetrics().horizontalAdvance(text()) + 4}; }
    // A minimum height of 0 lets the strip shrink below the name's length; shown() then shortens
    // the text.
    QSize minimumSizeHint() const override { return {fontMetrics().height() + 2, 0}; }
    // The text as drawn, within the strip's height.
    QString shown() const
    {
        // Keeps the same 4 pixels free that sizeHint adds: a strip 60 high leaves 56 for the text.
        return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, height() - 4));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        // Moving the origin to the bottom left and turning by -90 degrees makes x run up the strip
        // and y run across it to the right.
        p.translate(0, height());
        p.rotate(-90);
        // In the turned system the rectangle's width is the strip's height, and aligning right
        // puts the name at the top end.
        p.drawText(QRect(2, 0, std::max(0, height() - 4), width()), Qt::AlignRight | Qt::AlignVCenter, shown());
    }
};

// Hands the new layout back through `row`, overwriting what the caller's variable held.
// buildcontrols reuses its two variables this way, so buttons must be added before the next call
// with the same one.
QWidget* liveboxpanel(QWidget* parent, const char* name, QHBoxLayout*& row)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return w;
}

} // namespace

Tvideoliveframe::Tvideoliveframe(QWidget* owner) : QWidget(owner)
{
    static std::uint32_t next = 0;
    identity = ++next;
    setObjectName(QStringLiteral("Tvideoliveframe"));
    // captionpanelMouseDown measures its 300 ms from this time, so it needs a value before the
    // first double click on a picture.
    fdelaymousedown = aclock::now();
    try {
        buildcontrols();
        // The height a panel adds to its picture: the same on every panel of the row.
        try {
            // A throwaway panel, set to the same horizontal display as those addvideo makes, is
            // measured for its top information bar and status bar and then dropped.
            Tvideoframe probe;
            probe.fImageEngine = datasystem ? datasystem->ImageEngine.get() : nullptr;
            probe.sethorizontaldisplay(true);
            fvideoframegap = probe.topinfopanel->height() + probe.sbpanel->height();
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tvideoliveframe.Create Video Object Create : ") + QString::fromUtf8(e.what()),
                      &e);
            // With no measurement the gap counts as 0, and itemwidth then takes the row's full
            // height as picture height.
            fvideoframegap = 0;
        }
        // Gives the lock button its text and its tag of 0, the state that scrolllock reads.
        scrolllockmenuclick(0);
        clearvideolist(0);
        // The row is the view's last child, so that a repaint of a picture in
        // it has no later siblings of the row to look through.
        videolist->raise();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

Tvideoliveframe::~Tvideoliveframe()
{
    // Set before the teardown: from here queued work is dropped, clearvideolist skips the relayout
    // and eventFilter stops acting on events from the child widgets.
    stopping = true;
    try {
        resizetimer->stop();
        scrolltimer->stop();
        maincaptionpanel->setstopping();
        avbtnpanel->setstopping();
        // The panels are stopped while they still exist; clearvideolist deletes them further down.
        stopallvideos();
        // The asset request is withdrawn if loadassetinfo made one, but not while the whole
        // application is closing.
        if (fmonitoring && datasystem && datasystem->AssetTableManager && !appstopping && !appterminating)
            datasystem->AssetTableManager->removerequest(this, aotspecified, fassetid);
        removemap();
        clearvideolist(0);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
}

// `e` may be null: the message then ends after the method name.
void Tvideoliveframe::fault(const QString& method, const std::exception* e) const
{
    logfaults(QStringLiteral("Tvideoliveframe.") + method + QStringLiteral(" : ") +
                  (e ? QString::fromUtf8(e->what()) : QString()),
              e);
}


// A hook that is set answers in place of the keyboard. shift and now work the same way, and the
// video button block's own hooks lead back to these three, so one replacement serves both.
bool Tvideoliveframe::ctrl() const
{
    return fctrldown ? fctrldown() : isCtrlDown();
}

bool Tvideoliveframe::shift() const
{
    return fshiftdown ? fshiftdown() : isShiftDown();
}

Tvideoliveframe::aclock::time_point Tvideoliveframe::now() const
{
    return fclock ? fclock() : aclock::now();
}

// Runs the work from the event loop, after the current handler has returned, so that it may delete
// a panel whose click is still being handled. The work is dropped if the view is gone or stopping
// by then. Other objects the work uses need their own guard, as imagedblclick does with a
// QPointer.
void Tvideoliveframe::later(std::function<void()> work)
{
    QPointer<Tvideoliveframe> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, work = std::move(work)] {
            if (self && !self->stopping)
                work();
        },
        Qt::QueuedConnection);
}

// The index is kept as a property even when no icon can be set, so the button's state can be read
// without the image lists.
void Tvideoliveframe::setbtnimage(QToolButton* b, int index, bool transparent)
{
    b->setProperty("imageindex", index);
    b->setAutoRaise(transparent);
    // The play-all button takes the players' play and stop faces, the others
    // the general symbols; without the lists the button keeps its text.
    timagelist* list = !datasystem ? nullptr : b == playallbtn ? datasystem->videoimages16x16 : datasystem->PngImage16x16;
    // An index outside the list leaves the present icon in place.
    if (list && index >= 0 && index < list->count())
        b->setIcon(list->icon(index));
}

// ---------------------------------------------------------------- controls

void Tvideoliveframe::buildcontrols()
{
    resize(1077, 234);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The stretch factor gives spare height to the body; the gap panel below keeps its 2 pixels.
    outer->addLayout(body, 1);

    captionpanel = new QWidget(this);
    captionpanel->setObjectName(QStringLiteral("captionpanel"));
    captionpanel->setFixedWidth(22);
    paintcolorref(captionpanel, 0xC67200);
    auto* cv = new QVBoxLayout(captionpanel);
    cv->setContentsMargins(0, 2, 0, 2);
    cv->setSpacing(1);
    closebtn = livebutton(captionpanel, cv, "closebtn", QStringLiteral("\u2715"), QStringLiteral("Close"));
    menubtn = livebutton(captionpanel, cv, "menubtn", QStringLiteral("\u2261"), QString());
    assetinfoexpandbtn =
        livebutton(captionpanel, cv, "assetinfoexpandbtn", QStringLiteral("\u25c2"), QStringLiteral("Collapse Asset Info"));
    for (QToolButton* b : {closebtn, menubtn, assetinfoexpandbtn})
        b->setStyleSheet(QStringLiteral("color: white"));
    assetname = new tverticalname(captionpanel);
    assetname->setObjectName(QStringLiteral("assetname"));
    assetname->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
    // The name takes the height the three buttons leave free, which is the room it is shortened
    // to.
    cv->addWidget(assetname, 1);
    body->addWidget(captionpanel);

    assetinfopanel = new QWidget(this);
    assetinfopanel->setObjectName(QStringLiteral("assetinfopanel"));
    assetinfopanel->setFixedWidth(kliveinfowidth);
    auto* iv = new QVBoxLayout(assetinfopanel);
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(0);
    assetnamepanel = new QLabel(assetinfopanel);
    assetnamepanel->setObjectName(QStringLiteral("assetnamepanel"));
    assetnamepanel->setFixedHeight(18);
    assetnamepanel->setStyleSheet(QStringLiteral("background: #e0e0e0; font-weight: bold"));
    iv->addWidget(assetnamepanel);
    maincaptionpanel = new tassetposdisplay(tposdisplaykind::pdkliveview, assetinfopanel);
    maincaptionpanel->setObjectName(QStringLiteral("maincaptionpanel"));
    maincaptionpanel->fonposition = [this](const auipositionrecord& r) { positionchanged(r); };
    iv->addWidget(maincaptionpanel, 1);

    QHBoxLayout* row = nullptr;
    buttonpanel = liveboxpanel(assetinfopanel, "buttonpanel", row);
    buttonpanel->setFixedHeight(24);
    QHBoxLayout* g = nullptr;
    QWidget* p13 = liveboxpanel(buttonpanel, "Panel13", g);
    directionsbtn = livebutton(p13, g, "directionsbtn", QStringLiteral("Dir"), QStringLiteral("Get Directions"));
    zoomtobtn = livebutton(p13, g, "zoomtobtn", QStringLiteral("Zoom"), QStringLiteral("Zoom to Asset"));
    followbtn = livebutton(p13, g, "followbtn", QStringLiteral("Follow"), QStringLiteral("Follow Asset"));
    row->addWidget(p13);
    QWidget* p8 = liveboxpanel(buttonpanel, "Panel8", g);
    pollbtn = livebutton(p8, g, "pollbtn", QStringLiteral("Poll"), QStringLiteral("Poll Asset"));
    trackbtn = livebutton(p8, g, "trackbtn", QStringLiteral("Trips"), QStringLiteral("Track Movements"));
    row->addWidget(p8);
    avideobuttonsettings vs;
    vs.copyrequester = true;
    avbtnpanel = new tassetvideobuttons(vs, QStringLiteral("Tvideoliveframe"), buttonpanel);
    // The request is queued so that the row changes after the button block's own handler has
    // returned.
    avbtnpanel->fonlive = [this](int channel) {
        later([this, channel] { livevideo(QString::number(channel)); });
    };
    avbtnpanel->fonctrllive = [this] { playallbtnClick(); };
    avbtnpanel->fctrldown = [this] { return ctrl(); };
    avbtnpanel->fshiftdown = [this] { return shift(); };
    avbtnpanel->fclock = [this] { return now(); };
    // A hook that is set takes the message in place of the data system; with neither, the text is
    // dropped.
    avbtnpanel->fmessage = [this](const QString& text) {
        if (fmessage)
            fmessage(text);
        else if (datasystem)
            datasystem->showInfoMessage(text, ttiinfo, true);
    };
    row->addWidget(avbtnpanel);
    row->addStretch(1);
    iv->addWidget(buttonpanel);

    basepanel = liveboxpanel(assetinfopanel, "basepanel", row);
    basepanel->setFixedHeight(24);
    QWidget* p5 = liveboxpanel(basepanel, "Panel5", g);
    floatframebtn = livebutton(p5, g, "floatframebtn", QStringLiteral("\u2197"), QStringLiteral("Float"));
    mapdisplaybtn = livebutton(p5, g, "mapdisplaybtn", QStringLiteral("Map"), QStringLiteral("Display Map"));
    menuopenclosebtn =
        livebutton(p5, g, "menuopenclosebtn", QStringLiteral("\u25be"), QStringLiteral("Collapse Panel"));
    row->addWidget(p5);
    row->addStretch(1);
    Panel6 = liveboxpanel(basepanel, "Panel6", g);
    mapmenubtn = livebutton(Panel6, g, "mapmenubtn", QStringLiteral("\u2261"), QString());
    scrolllockbtn = livebutton(Panel6, g, "scrolllockbtn", QStringLiteral("[  ]"), QStringLiteral("Lock Scrolling Channel"));
    rotatecamerabtn = livebutton(Panel6, g, "rotatecamerabtn", QStringLiteral("\u21bb"), QStringLiteral("Rotate Cameras"));
    playlivevideobtn =
        livebutton(Panel6, g, "playlivevideobtn", QStringLiteral("Live"), QStringLiteral("Live Stream All Channels"));
    playallbtn = livebutton(Panel6, g, "playallbtn", QStringLiteral("\u25b6"), QStringLiteral("Play All Channels"));
    // Must come after playallbtn is assigned: setbtnimage compares the button with that member to
    // choose the image list.
    setbtnimage(playallbtn, 0);
    setbtnimage(rotatecamerabtn, 67);
    // trackbtn and scrolllockbtn have no entry here and so get no icon.
    for (const auto& [b, image] : std::initializer_list<std::pair<QToolButton*, int>>{
             {closebtn, 4}, {menubtn, 24}, {assetinfoexpandbtn, 69}, {directionsbtn, 6}, {zoomtobtn, 7},
             {followbtn, 8}, {pollbtn, 9}, {floatframebtn, 10}, {mapdisplaybtn, 11}, {menuopenclosebtn, 66},
             {mapmenubtn, 24}, {playlivevideobtn, 64}})
        setbtnimage(b, image);
    row->addWidget(Panel6);
    iv->addWidget(basepanel);
    body->addWidget(assetinfopanel);

    videolist = new tvideoscrollbox(Qt::Horizontal, this);
    videolist->setObjectName(QStringLiteral("videolist"));
    videolist->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    // Wheel events arrive at the viewport, not at the scroll box, so the filter that turns them
    // into sideways steps goes there.
    videolist->viewport()->installEventFilter(this);
    body->addWidget(videolist, 1);

    gappanel = new QWidget(this);
    gappanel->setObjectName(QStringLiteral("gappanel"));
    gappanel->setFixedHeight(2);
    gappanel->hide();
    outer->addWidget(gappanel);

    // A left press on the strip or on either name goes through eventFilter to
    // captionpanelMouseDown, which moves a floating window.
    for (QWidget* w : {captionpanel, static_cast<QWidget*>(assetname), static_cast<QWidget*>(assetnamepanel)})
        w->installEventFilter(this);
    Panel6->installEventFilter(this);
    // The colour test's label sits in the status bar after the speed.
    colorlabel = new QLabel(maincaptionpanel->sbpanel);
    colorlabel->setObjectName(QStringLiteral("colorlabel"));
    colorlabel->setGeometry(104, 1, 110, 16);

    resizetimer = new QTimer(this);
    resizetimer->setSingleShot(true);
    resizetimer->setInterval(100);
    scrolltimer = new QTimer(this);
    // One step of the row every 10 seconds. The timer is left stopped here; setscrolling starts
    // it.
    scrolltimer->setInterval(10000);
    connect(resizetimer, &QTimer::timeout, this, [this] { resizetimerTimer(); });
    connect(scrolltimer, &QTimer::timeout, this, [this] { scrolltimerTimer(); });

    // Comes after the buttons are made, since it attaches menus to scrolllockbtn and
    // playlivevideobtn.
    buildmenus();

    connect(closebtn, &QToolButton::clicked, this, [this] { closebtnClick(); });
    connect(menubtn, &QToolButton::clicked, this, [this] {
        guarded("menubtnClick", [this] { LiveVideoMenu->popup(menubtn->mapToGlobal(QPoint(0, menubtn->height() + 2))); });
    });
    connect(mapmenubtn, &QToolButton::clicked, this, [this] {
        guarded("mapmenubtnClick",
                [this] { LiveVideoMenu->popup(mapmenubtn->mapToGlobal(QPoint(0, mapmenubtn->height()))); });
    });
    connect(assetinfoexpandbtn, &QToolButton::clicked, this, [this] { assetinfoexpandbtnClick(); });
    connect(zoomtobtn, &QToolButton::clicked, this, [this] { zoomtobtnClick(); });
    connect(pollbtn, &QToolButton::clicked, this, [this] { pollbtnClick(); });
    // Ctrl without Shift passes true, the same argument as the menu entry "Track (Date Select)".
    connect(trackbtn, &QToolButton::clicked, this, [this] { trackbtnClick(ctrl() && !shift()); });
    connect(floatframebtn, &QToolButton::clicked, this, [this] { FloatLivePanelClick(); });
    connect(mapdisplaybtn, &QToolButton::clicked, this, [this] { mapdisplaybtnClick(); });
    connect(menuopenclosebtn, &QToolButton::clicked, this, [this] { menuopenclosebtnClick(); });
    connect(rotatecamerabtn, &QToolButton::clicked, this, [this] { rotatecamerabtnClick(); });
    connect(playlivevideobtn, &QToolButton::clicked, this, [this] { playlivevideobtnClick(); });
    connect(playallbtn, &QToolButton::clicked, this, [this] { playallbtnClick(); });
}

void Tvideoliveframe::buildmenus()
{
    // One menu serves both menu buttons; each opens it below itself.
    LiveVideoMenu = new QMenu(this);
    LiveVideoMenu->setObjectName(QStringLiteral("LiveVideoMenu"));
    connect(LiveVideoMenu->addAction(QStringLiteral("Track (Date Select)")), &QAction::triggered, this,
            [this] { trackbtnClick(true); });
    connect(LiveVideoMenu->addAction(QStringLiteral("Toggle Map Display")), &QAction::triggered, this,
            [this] { mapdisplaybtnClick(); });
    MapMenu = LiveVideoMenu->addMenu(QStringLiteral("Map"));
    MapMenu->setObjectName(QStringLiteral("MapMenu"));
    LiveVideoMenu->addSeparator();
    connect(LiveVideoMenu->addAction(QStringLiteral("Play All Channels")), &QAction::triggered, this,
            [this] { playallbtnClick(); });
    connect(LiveVideoMenu->addAction(QStringLiteral("Live Stream All Channels")), &QAction::triggered, this,
            [this] { playlivevideobtnClick(); });
    QMenu* scroll = LiveVideoMenu->addMenu(QStringLiteral("Channel Scrolling"));
    connect(scroll->addAction(QStringLiteral("Scroll Channels")), &QAction::triggered, this,
            [this] { rotatecamerabtnClick(); });
    QMenu* lock = scroll->addMenu(QStringLiteral("Lock Scrolling Channel"));
    scrolllockmenu = new QMenu(this);
    scrolllockmenu->setObjectName(QStringLiteral("scrolllockmenu"));
    const char* names[] = {"Clear", "Cam 1", "Cam 2", "Cam 3", "Cam 4"};
    // The entry's number is the lock value: 0 clears the lock, 1 to 4 name a channel. The same
    // five entries go into the submenu and into the lock button's own drop-down.
    for (int i = 0; i <= 4; ++i) {
        for (QMenu* m : {lock, scrolllockmenu}) {
            QAction* a = m->addAction(QLatin1String(names[i]));
            a->setData(i);
            connect(a, &QAction::triggered, this, [this, i] { scrolllockmenuclick(i); });
        }
    }
    scrolllockbtn->setMenu(scrolllockmenu);
    scrolllockbtn->setPopupMode(QToolButton::MenuButtonPopup);
    LiveVideoMenu->addSeparator();
    FloatLivePanel = LiveVideoMenu->addAction(QStringLiteral("Float Panel"));
    FloatLivePanel->setObjectName(QStringLiteral("FloatLivePanel"));
    connect(FloatLivePanel, &QAction::triggered, this, [this] { FloatLivePanelClick(); });
    SaveDefaultSizemenu = LiveVideoMenu->addAction(QStringLiteral("Save Default Size"));
    SaveDefaultSizemenu->setObjectName(QStringLiteral("SaveDefaultSizemenu"));
    connect(SaveDefaultSizemenu, &QAction::triggered, this, [this] { SaveDefaultSizemenuClick(); });
    // Captions and visibility that depend on the view's state are set just before the menu opens.
    connect(LiveVideoMenu, &QMenu::aboutToShow, this, [this] { LiveVideoMenuPopup(); });
    playtimemenu = new QMenu(this);
    for (const char* t : {"Full Live", "10 sec", "60 sec"})
        playtimemenu->addAction(QLatin1String(t));
    playlivevideobtn->setMenu(playtimemenu);
    playlivevideobtn->setPopupMode(QToolButton::DelayedPopup);
}

// ---------------------------------------------------------------- asset

void Tvideoliveframe::loadassetinfo()
{
    guarded("loadassetinfo", [this] {
        const aassetrow row = readassetrow(frequestownertype, frequestownerid, fassetid, holdtableprefix);
        // When no row is found the members keep their earlier values, and the steps below run with
        // those.
        if (row.found) {
            holdvideodevice = row.videodevice;
            holdvideodevtype = std::uint8_t(row.videodevtype);
            fassetname = row.description;
            forgid = row.orgid;
            flivechannels = row.livechannels;
        }
        assetname->setText(fassetname);
        assetname->setToolTip(fassetname);
        // The title keeps the block's fixed width: a longer name ends in an
        // ellipsis and the tooltip holds it whole.
        assetnamepanel->ensurePolished();
        // The name is measured after polishing, when the style sheet's bold font is in force. In a
        // block 235 wide with a space of 4 pixels, 235 - 4 - 4 leaves 227 for the name.
        const int room = assetinfopanel->minimumWidth() - assetnamepanel->fontMetrics().horizontalAdvance(QLatin1Char(' ')) - 4;
        assetnamepanel->setText(QLatin1Char(' ') +
                                assetnamepanel->fontMetrics().elidedText(fassetname, Qt::ElideRight, std::max(0, room)));
        assetnamepanel->setToolTip(fassetname);
        // Follows the row's values because it passes the asset's name and organisation on to the
        // button block as well.
        setrecorder(holdvideodevice, holdvideodevtype, flivechannels);
        // Below user level 2 the view asks the asset table manager for this asset. fmonitoring
        // records that, and the destructor withdraws the request by it.
        if (options().userlevel < 2 && datasystem && datasystem->AssetTableManager) {
            datasystem->AssetTableManager->requestassets(
                this, aotspecified, fassetid, [this](QObject*) { fmonitoring = true; }, false, true);
            fmonitoring = true;
        }
        maincaptionpanel->loadasset(fassetid, holdvideodevice, forgid);
        if (SystemNotifyEngine) {
            // The handle tag carries this view's address as a number, and the other tags name the
            // owner and the asset.
            QString data = addxmltag(QString(), QStringLiteral("handle"), QString::number(quintptr(this)));
            data = addxmltag(data, QStringLiteral("primary"), QStringLiteral("false"));
            data = addxmltag(data, QStringLiteral("owntype"), QString::number(int(frequestownertype)));
            data = addxmltag(data, QStringLiteral("ownid"), QString::number(frequestownerid));
            data = addxmltag(data, QStringLiteral("assetid"), QString::number(fassetid));
            data = addxmltag(data, QStringLiteral("focus"), QStringLiteral("true"));
            SystemNotifyEngine->sendnotifymsg(this, snrtinfopanel, snmidfocuswindowregister, data);
        }
    });
}

// Stores the recorder's data and passes the device and its type to the video button block. The
// live channels stay here, for the play and stream buttons.
void Tvideoliveframe::setrecorder(std::uint32_t videodevice, std::uint8_t videodevtype, std::uint8_t livechannels)
{
    holdvideodevice = videodevice;
    holdvideodevtype = videodevtype;
    // One bit per channel, channel 1 in the lowest: a value of 5 means channels 1 and 3.
    flivechannels = livechannels;
    avbtnpanel->setasset(fassetid, fassetname, frequestownertype, frequestownerid, forgid, holdvideodevice,
                         holdvideodevtype);
}

void Tvideoliveframe::OnShow()
{
    guarded("OnShow", [this] {
        if (options().LiveVideoMapDisplay && !wrkmapframe)
            mapdisplaybtnClick();
        // Queued, so that playing starts after the show handling has returned. With an empty row
        // it opens a panel for each live channel.
        if (fautostart)
            later([this] { playallbtnClick(); });
    });
}

void Tvideoliveframe::Onclose()
{
    guarded("Onclose", [this] {
        if (wrkmapframe)
            wrkmapframe->OnClose();
    });
}

// ---------------------------------------------------------------- the row

Tvideoframe* Tvideoliveframe::video(int index) const
{
    // Null for an index outside the row and also for the map's item, which has no video panel.
    return index >= 0 && index < fitems.size() ? fitems[index].video : nullptr;
}

QWidget* Tvideoliveframe::item(int index) const
{
    return index >= 0 && index < fitems.size() ? fitems[index].item : nullptr;
}

// Returns a separate list of the panels in row order without the map's item, so callers need no
// null test.
QList<Tvideoframe*> Tvideoliveframe::videos() const
{
    QList<Tvideoframe*> out;
    for (const aitem& i : fitems)
        if (i.video)
            out << i.video;
    return out;
}

// A list 234 high with a gap of 54 leaves a picture height of 180, and so a width of 270. A list
// lower than the gap gives 0.
int Tvideoliveframe::itemwidth() const
{
    // The picture of a panel is 3 wide for 2 high.
    return std::max(0, int((videolist->height() - fvideoframegap) * 1.5));
}

// Compares the sum of the item widths with the list: four items of 270 make 1080, which does not
// fit in 820. An exact fit does not count as scrolling.
bool Tvideoliveframe::rowscrolls() const
{
    int total = 0;
    for (const aitem& i : fitems)
        total += i.item->width();
    return total > videolist->width();
}

// The state lives in the button's "tag" property, which setscrolling writes; a property not yet
// set reads as 0, so not scrolling.
bool Tvideoliveframe::scrolling() const
{
    return rotatecamerabtn->property("tag").toInt() == 1;
}

// 0 means no lock; otherwise the highest channel that stays in place while the row scrolls.
int Tvideoliveframe::scrolllock() const
{
    return scrolllockbtn->property("tag").toInt();
}

// Leaves the entry's video pointer null, which marks an item that is not a video panel; addvideo
// fills it in afterwards.
void Tvideoliveframe::insertitem(int position, QWidget* control)
{
    // The control is the row's item itself: a picture sits as few levels
    // deep as it can, since each level costs every repaint of it.
    control->setFixedWidth(itemwidth());
    aitem it;
    it.item = control;
    // A position outside the row appends, so -1 means at the end.
    if (position < 0 || position > fitems.size())
        fitems.append(it);
    else
        fitems.insert(position, it);
    relayout();
}

// Must follow a change to the order in fitems, because the scroll box works from the list it was
// last given.
void Tvideoliveframe::relayout()
{
    // The row grows with its items: the scroll bar shows when they do not fit.
    QList<QWidget*> order;
    for (const aitem& i : fitems)
        order << i.item;
    videolist->setitems(order);
}

void Tvideoliveframe::sizeitems()
{
    const int w = itemwidth();
    // An item already at the right width is left alone to spare it a layout pass. The minimum is
    // tested too, because a width can be right without being fixed.
    for (const aitem& i : fitems)
        if (i.item->width() != w || i.item->minimumWidth() != w)
            i.item->setFixedWidth(w);
    relayout();
}

// Creates a panel, puts it in the row and fills in the asset's data, but does not start it. On an
// exception it returns what exists so far: null if the panel could not be made, otherwise a panel
// that may be only partly set up.
Tvideoframe* Tvideoliveframe::addvideo(int position)
{
    // Counts the stages, so that the log entry tells how far the set-up got.
    int step = 1;
    Tvideoframe* v = nullptr;
    try {
        zqvideodetailsrecord details;
        if (fgetassetvideodata)
            details = fgetassetvideodata(fassetid);
        else if (datasystem && datasystem->AssetTableManager)
            details = datasystem->AssetTableManager->getassetvideodata(fassetid);
        const bool connected = details.valid && details.connected;
        step = 2;
        v = new Tvideoframe(videolist);
        // The panel fills its item exactly, whatever its controls would ask for.
        v->setMinimumSize(1, 1);
        insertitem(position, v);
        // Works out where insertitem put the panel: position 1 stays 1, while -1 in a row that now
        // has four items gives 3.
        const int at = position < 0 || position >= fitems.size() ? int(fitems.size()) - 1 : position;
        step = 3;
        // Until this is set the entry looks like the map's slot, which clearvideolist hands to
        // removemap instead of deleting.
        fitems[at].video = v;
        v->fImageEngine = datasystem ? datasystem->ImageEngine.get() : nullptr;
        v->sethorizontaldisplay(true);
        if (fgetassetvideodata)
            v->fgetassetvideodata = fgetassetvideodata;
        QPointer<Tvideoliveframe> self(this);
        v->onpanelclick = [self](Tvideoframe*) {
            if (self)
                self->videolist->setFocus();
        };
        // Queued because the panel is still inside its own callback. removevideo compares the
        // pointer with the row's entries and does nothing when it finds no match.
        v->CloseProc = [self](Tvideoframe* p) {
            if (self)
                self->later([self, p] { self->removevideo(p); });
        };
        v->OnDblClick = [self](Tvideoframe* p) {
            if (self)
                self->imagedblclick(p);
        };
        v->OnPlayBTNClick = [self](Tvideoframe* p) {
            if (self)
                self->videoplaybtnchange(p);
        };
        v->DblClickFloat = true;
        // Lets a left press on the panel reach captionpanelMouseDown, which also deals with
        // presses right after a double click.
        v->installEventFilter(this);
        step = 4;
        v->fassetid = fassetid;
        v->setvideoconnectstate(connected ? 1 : 0);
        // Without a connection the unit, address and port keep the panel's own defaults.
        if (connected) {
            v->funitid = getxmltag(details.info, 1);
            v->fmac = getxmltag(details.info, 2);
            v->fconnectaddress = getxmltag(details.info, 3);
            v->fhost = details.server;
            v->fportno = details.port;
        }
        step = 5;
        if (datasystem && datasystem->AssetTableManager) {
            const zqassetdetailsrecord d = datasystem->AssetTableManager->getassetdetails(fassetid);
            v->fassetname = d.assetname;
            v->fassetorg = d.orgname;
            v->fassetorgid = d.orgid;
            v->fdevicetype = std::uint8_t(d.devtype);
        }
        // Falls back on the view's own name when the asset table gave none.
        if (v->fassetname.isEmpty())
            v->fassetname = fassetname;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tvideoliveframe.addvideo [") + QString::number(step) + QStringLiteral("] : ") +
                      QString::fromUtf8(e.what()),
                  &e);
    }
    return v;
}

void Tvideoliveframe::livevideo(const QString& request)
{
    // The request is either a plain channel number or tagged text with "lif" and "channel"; the
    // tagged form also sets the frame limit, and playlivevideobtnClick sends it with 0.
    guarded("livevideo", [&] {
        int channel = 0;
        int limit = 0;
        bool withlimit = false;
        if (xmltagexists(request, QStringLiteral("lif"))) {
            limit = getxmltag(request, QStringLiteral("lif")).toInt();
            channel = getxmltag(request, QStringLiteral("channel")).toInt();
            withlimit = true;
        } else {
            channel = request.trimmed().toInt();
        }
        if (!avbtnpanel->devicechecks())
            return;
        // Text that is not a number converts to 0 and is refused here too.
        if (channel < 1 || channel > 6)
            return;
        // Stopping the scrolling also puts the row back into channel order, which the search below
        // depends on.
        setscrolling(false);
        int position = -1;
        // Finds the first panel with a higher channel and inserts before it. In a row of channels
        // 1, 2 and 5, channel 3 gets position 2. With none higher, -1 appends.
        for (int n = 0; n < fitems.size(); ++n) {
            Tvideoframe* v = fitems[n].video;
            if (!v)
                continue;
            // A channel already in the row is not opened twice. The search may stop at the first
            // higher channel because the row is sorted.
            if (v->Channel() == channel)
                return;
            if (v->Channel() > channel) {
                position = n;
                break;
            }
        }
        Tvideoframe* v = addvideo(position);
        if (!v)
            return;
        v->assetnamepanel->clear();
        v->setchannel(std::uint8_t(channel));
        v->setrequesttype(vcrlimitedlive);
        v->frequestownertype = frequestownertype;
        v->frequestownerid = frequestownerid;
        v->LimitedFloat = true;
        QPointer<Tvideoliveframe> self(this);
        // Queued because adding a panel changes the row while the asking panel is still in its
        // callback.
        v->OnNewChannelClick = [self](Tvideoframe*, std::uint8_t c) {
            if (self)
                self->later([self, c] { self->livevideo(QString::number(c)); });
        };
        // A plain request leaves the panel's own limit as it is; 0 from a tagged one asks for the
        // full stream.
        if (withlimit)
            v->setactivelimitedframe(std::uint16_t(limit));
        if (fstartpanel)
            fstartpanel(v);
        else
            v->start();
    });
}

void Tvideoliveframe::replayvideo(const QString& request)
{
    guarded("replayvideo", [&] {
        if (!avbtnpanel->devicechecks())
            return;
        // The launchers supply the replay panel, which does not join this row. Without launchers,
        // or when they return null, nothing is played.
        amainformlaunchers* l = mainformlaunchers();
        avideopanel* v = l ? l->videoreplayplay(fassetid, 0, 0, std::uint8_t(request.toInt()), false,
                                                static_cast<adevicetype>(holdvideodevtype))
                           : nullptr;
        if (!v)
            return;
        v->setassetcaption(assetname->text());
        v->setrequesttype(vcrvelmorareplay);
        v->start();
    });
}

void Tvideoliveframe::downloadvideos(std::uint8_t mask)
{
    avbtnpanel->downloadvideos(mask);
}

// Deletes the panel together with its place in the row; a pointer that is not in the row changes
// nothing.
void Tvideoliveframe::removevideo(Tvideoframe* panel)
{
    guarded("removevideo", [&] {
        for (int n = 0; n < fitems.size(); ++n)
            if (fitems[n].video == panel) {
                QWidget* w = fitems[n].item;
                // The entry goes before the widget is deleted, so the row holds no pointer to a
                // deleted panel.
                fitems.removeAt(n);
                // The channel is read while the panel still exists. For channel 3 this clears bit
                // 2 of the playing mask.
                if (panel->Channel() >= 1 && panel->Channel() <= 6)
                    fplayingchannels &= std::uint8_t(~(1u << (panel->Channel() - 1)));
                delete w;
                relayout();
                return;
            }
    });
}

// Takes items off the end until `from` are left, so 0 empties the row and 1 keeps the first item.
void Tvideoliveframe::clearvideolist(int from)
{
    try {
        while (fitems.size() > from) {
            const aitem it = fitems.takeLast();
            // The map slot's item is the map frame, which its closing frees.
            if (!it.video)
                removemap();
            else
                delete it.item;
        }
        // During destruction the scroll box is not given a new order.
        if (!stopping)
            relayout();
    } catch (const std::exception& e) {
        fault(QStringLiteral("clearvideolist"), &e);
    }
}

void Tvideoliveframe::stopallvideos()
{
    try {
        // Calls stop directly instead of toggling, so a panel that is not playing is not started
        // by mistake.
        for (Tvideoframe* v : videos())
            v->stop();
    } catch (const std::exception& e) {
        fault(QStringLiteral("stopallvideos"), &e);
    }
}

// ---------------------------------------------------------------- all channels

bool Tvideoliveframe::panelplaying(const Tvideoframe* v) const
{
    // The play and stream buttons ask through this method, stopreason and toggle, so that hooks,
    // when set, replace the panel's own state and action together.
    return fplaying ? fplaying(v) : v->Playing();
}

zqplaystoppedreason Tvideoliveframe::stopreason(const Tvideoframe* v) const
{
    return fstopreason ? fstopreason(v) : v->PlayStopReason();
}

void Tvideoliveframe::toggle(Tvideoframe* v)
{
    if (ftoggleplay)
        ftoggleplay(v);
    else
        v->toggleplay();
}

// Seven entries let the channel number be the index; entry 0 stays null. Channels outside 1 to 6
// are left out, and of two panels with the same channel the later one in the row is kept.
void Tvideoliveframe::slotsbychannel(Tvideoframe* (&bychannel)[7]) const
{
    std::fill(std::begin(bychannel), std::end(bychannel), nullptr);
    for (Tvideoframe* v : videos())
        if (v->Channel() >= 1 && v->Channel() <= 6)
            bychannel[v->Channel()] = v;
}

void Tvideoliveframe::playallbtnClick()
{
    guarded("playallbtnClick", [this] {
        if (!avbtnpanel->devicechecks())
            return;
        Tvideoframe* bychannel[7];
        slotsbychannel(bychannel);
        const QList<Tvideoframe*> row = videos();
        // An empty row or Ctrl means start everything: idle panels are started and missing live
        // channels opened. Otherwise the button turns the present panels one way, on or off.
        const bool allon = row.isEmpty() || ctrl();
        int playing = 0, stopped = 0;
        for (Tvideoframe* v : row)
            (panelplaying(v) ? playing : stopped)++;
        // The majority decides and a tie plays: with two playing and two stopped the rest start,
        // with three playing and one stopped the three stop.
        const bool play = !(stopped < playing);
        for (int c = 1; c <= 6; ++c) {
            Tvideoframe* v = bychannel[c];
            if (allon) {
                if (v) {
                    // A panel whose stop reason is psrbutton is left stopped.
                    if (!panelplaying(v) && stopreason(v) != psrbutton)
                        toggle(v);
                } else if (flivechannels & (1u << (c - 1))) {
                    // Queued one by one in channel order. A mask of 11 has bits 0, 1 and 3 set, so
                    // channels 1, 2 and 4 are opened if they have no panel.
                    later([this, c] { livevideo(QString::number(c)); });
                }
            } else if (v) {
                if (panelplaying(v) && !play)
                    toggle(v);
                else if (!panelplaying(v) && play && stopreason(v) != psrbutton)
                    toggle(v);
            }
        }
    });
}

void Tvideoliveframe::playlivevideobtnClick()
{
    guarded("playlivevideobtnClick", [this] {
        if (!avbtnpanel->devicechecks())
            return;
        Tvideoframe* bychannel[7];
        slotsbychannel(bychannel);
        const QList<Tvideoframe*> row = videos();
        // Same two modes as playallbtnClick, but the choice is between the full stream and a frame
        // limit instead of playing and stopping.
        const bool allon = row.isEmpty() || ctrl();
        int full = 0, limited = 0;
        // An active limit of 0 stands for the full stream.
        for (Tvideoframe* v : row)
            (v->ActiveLimitedIframe() == 0 ? full : limited)++;
        // A tie goes to full: two full and two limited turn the limited ones full, while three
        // full and one limited send the full ones back to their limit.
        const bool tofull = !(limited < full);
        for (int c = 1; c <= 6; ++c) {
            Tvideoframe* v = bychannel[c];
            // Counts as running unless it stands still with the reason psrbutton; such a panel is
            // not switched to the full stream.
            const bool running = v && (panelplaying(v) || stopreason(v) != psrbutton);
            if (allon) {
                if (v) {
                    if (running)
                        v->setactivelimitedframe(0);
                } else if (flivechannels & (1u << (c - 1))) {
                    // The tagged form is needed to carry the limit of 0; a bare channel number
                    // would open the panel with its own limit.
                    const QString request = addxmltag(addxmltag(QString(), QStringLiteral("lif"), QStringLiteral("0")),
                                                      QStringLiteral("channel"), QString::number(c));
                    later([this, request] { livevideo(request); });
                }
            } else if (v) {
                // Going back to limited uses the panel's own LimitedIframe setting, and does not
                // ask whether it is running.
                if (v->ActiveLimitedIframe() == 0 && !tofull)
                    v->setactivelimitedframe(v->LimitedIframe);
                else if (v->ActiveLimitedIframe() != 0 && tofull && running)
                    v->setactivelimitedframe(0);
            }
        }
    });
}

void Tvideoliveframe::triggerallthevideos(bool start)
{
    guarded("triggerallthevideos", [&] {
        // Toggles just the panels not yet in the wanted state, so a repeated call does not flip
        // them back. Unlike the play-all button it does not look at the stop reason.
        for (Tvideoframe* v : videos())
            if (panelplaying(v) != start)
                toggle(v);
    });
}

void Tvideoliveframe::streamallthevideos(bool start)
{
    guarded("streamallthevideos", [&] {
        for (Tvideoframe* v : videos()) {
            if (start) {
                // Skips a panel that already plays the full stream; an idle one is given limit 0
                // as well.
                if (!panelplaying(v) || v->ActiveLimitedIframe() != 0)
                    v->setactivelimitedframe(0);
            } else if (panelplaying(v) && v->ActiveLimitedIframe() == 0) {
                v->setactivelimitedframe(v->LimitedIframe);
            }
        }
    });
}

// Keeps one bit per playing channel in fplayingchannels and chooses the play-all button's face
// from it.
void Tvideoliveframe::videoplaybtnchange(Tvideoframe* panel)
{
    guarded("videoplaybtnchange", [&] {
        const int c = panel->Channel();
        if (c < 1 || c > 6)
            return;
        const std::uint8_t before = fplayingchannels;
        if (panelplaying(panel))
            fplayingchannels |= std::uint8_t(1u << (c - 1));
        else
            fplayingchannels &= std::uint8_t(~(1u << (c - 1)));
        // With the mask unchanged the counts are the same too, so the button needs no update.
        if (before == fplayingchannels)
            return;
        // The dtvelmoraR7410 type is counted over six channels, other types over four.
        const int last = holdvideodevtype == dtvelmoraR7410 ? 6 : 4;
        int playing = 0, notplaying = 0;
        for (int n = 1; n <= last; ++n)
            if (flivechannels & (1u << (n - 1)))
                ((fplayingchannels & (1u << (n - 1))) ? playing : notplaying)++;
        // The stop face needs a true majority of the live channels: three of four playing show it,
        // two of four do not. This matches the tie rule in playallbtnClick, which however counts
        // the panels in the row and not the live channels.
        if (notplaying < playing) {
            setbtnimage(playallbtn, 1);
            playallbtn->setText(QStringLiteral("\u25a0"));
            playallbtn->setToolTip(QStringLiteral("Stop All Channels"));
        } else {
            setbtnimage(playallbtn, 0);
            playallbtn->setText(QStringLiteral("\u25b6"));
            playallbtn->setToolTip(QStringLiteral("Play All Channels"));
        }
    });
}

// ---------------------------------------------------------------- scrolling

void Tvideoliveframe::setscrolling(bool on)
{
    // The tag is what scrolling() reads, so it changes here together with the timer and the
    // button's image.
    if (on) {
        setbtnimage(rotatecamerabtn, 68, false);
        scrolltimer->start();
        rotatecamerabtn->setProperty("tag", 1);
    } else {
        setbtnimage(rotatecamerabtn, 67, true);
        scrolltimer->stop();
        // Scrolling leaves the row rotated; this brings back the channel order that livevideo
        // needs for inserting.
        restorevideoslots();
        rotatecamerabtn->setProperty("tag", 0);
    }
}

void Tvideoliveframe::rotatecamerabtnClick()
{
    guarded("rotatecamerabtnClick", [this] {
        if (scrolling())
            setscrolling(false);
        else if (rowscrolls())
            setscrolling(true);
    });
}

void Tvideoliveframe::scrolltimerTimer()
{
    guarded("scrolltimerTimer", [this] {
        int at = firstslot();
        const int lock = scrolllock();
        // Passes over the panels at the front up to the locked channel, so a lock of 2 holds
        // channels 1 and 2.
        if (lock > 0)
            while (at < fitems.size() && fitems[at].video && fitems[at].video->Channel() <= lock)
                ++at;
        // With fewer than two items left to rotate, moving one would change nothing.
        if (at >= fitems.size() - 1)
            return;
        // The first free item goes to the end: with a lock of 2, channels 1 2 3 4 become 1 2 4 3,
        // and the next step makes them 1 2 3 4 again.
        fitems.append(fitems.takeAt(at));
        relayout();
    });
}

void Tvideoliveframe::scrolllockmenuclick(int lock)
{
    guarded("scrolllockmenuclick", [&] {
        // Zero or less clears the lock and is stored as 0.
        if (lock <= 0) {
            scrolllockbtn->setText(QStringLiteral("[  ]"));
            scrolllockbtn->setProperty("imageindex", -1);
            lock = 0;
        } else {
            scrolllockbtn->setText(QStringLiteral("Cam %1").arg(lock));
            scrolllockbtn->setProperty("imageindex", lock - 1);
        }
        scrolllockbtn->setProperty("tag", lock);
        // The lock is counted from the front of the row, so a row already rotated must return to
        // channel order first.
        restorevideoslots();
    });
}

void Tvideoliveframe::restorevideoslots()
{
    guarded("restorevideoslots", [this] {
        // Items before firstslot() keep their place; the sort covers the rest.
        const int first = firstslot();
        if (fitems.size() - first < 2)
            return;
        // Sorts by channel; an item without a panel counts as 0 and goes ahead of the cameras.
        std::stable_sort(fitems.begin() + first, fitems.end(), [](const aitem& a, const aitem& b) {
            return (a.video ? a.video->Channel() : 0) < (b.video ? b.video->Channel() : 0);
        });
        relayout();
    });
}

// ---------------------------------------------------------------- size and parts

void Tvideoliveframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The row's own layout has already given the list its new height: the
    // items take their widths now, in the same layout and paint as the
    // resize, instead of a second pass of both when the timer runs.
    if (!stopping && event->size().height() != event->oldSize().height())
        guarded("resizeEvent", [this] { sizeitems(); });
    // Restarting the timer puts its pass 100 ms after the last resize. A change of width alone is
    // handled only there.
    if (!stopping && resizetimer) {
        resizetimer->stop();
        resizetimer->start();
    }
}

void Tvideoliveframe::resizetimerTimer()
{
    resizetimer->stop();
    guarded("resizetimerTimer", [this] {
        sizeitems();
        // Once the items fit there is nothing to scroll, so the rotation ends and channel order
        // returns.
        if (!rowscrolls() && scrolling())
            setscrolling(false);
        // Too low for the button rows: the buttons fold away, and come back with room.
        const int h = maincaptionpanel->height();
        // The distance between 100 and 130 keeps the rows from flickering: folding at 95 gives
        // back the button row's 24 pixels, and the resulting 119 is still too low to unfold.
        if (h < 100 && buttonpanel->isVisibleTo(this))
            menuopenclosebtnClick();
        else if (h > 130 && !buttonpanel->isVisibleTo(this))
            menuopenclosebtnClick();
    });
}

void Tvideoliveframe::menuopenclosebtnClick()
{
    guarded("menuopenclosebtnClick", [this] {
        // isHidden reads the panel's own flag, so the answer holds even while the view itself is
        // not on screen. The button sits on the other row and stays within reach.
        const bool shown = !buttonpanel->isHidden();
        buttonpanel->setVisible(!shown);
        setbtnimage(menuopenclosebtn, shown ? 65 : 66);
        menuopenclosebtn->setText(shown ? QStringLiteral("\u25b4") : QStringLiteral("\u25be"));
        menuopenclosebtn->setToolTip(shown ? QStringLiteral("Expand Panel") : QStringLiteral("Collapse Panel"));
    });
}

bool Tvideoliveframe::assetinfoshown() const
{
    // Reads the block's own flag and not whether it can be seen, so it also works before the view
    // is shown.
    return !assetinfopanel->isHidden();
}

void Tvideoliveframe::assetinfoexpandbtnClick()
{
    guarded("assetinfoexpandbtnClick", [this] {
        const bool shown = assetinfoshown();
        // The button is on the caption strip, outside the block it hides, and so can bring the
        // block back.
        assetinfopanel->setVisible(!shown);
        setbtnimage(assetinfoexpandbtn, shown ? 70 : 69);
        assetinfoexpandbtn->setText(shown ? QStringLiteral("\u25b8") : QStringLiteral("\u25c2"));
        assetinfoexpandbtn->setToolTip(shown ? QStringLiteral("Expand Asset Info")
                                             : QStringLiteral("Collapse Asset Info"));
    });
}

// ---------------------------------------------------------------- float and attach

void Tvideoliveframe::setfloating(bool value)
{
    // Records the state and words the tooltip for the next click; moving the view is the caller's
    // part.
    ffloating = value;
    floatframebtn->setToolTip(value ? QStringLiteral("Attach") : QStringLiteral("Float"));
}

void Tvideoliveframe::FloatLivePanelClick()
{
    guarded("FloatLivePanelClick", [this] {
        // Paired with the call at the end, so a branch added here must not return early or the
        // view stays paused.
        setpaused(true);
        auto* window = dynamic_cast<Tmainform*>(mainformservices());
        // A floating view goes back to the main window's holder. If the main window's active video
        // panel is not such a holder, the view stays as it is.
        if (ffloating) {
            if (window)
                if (auto* holder = dynamic_cast<TVideoLiveHoldFrame*>(window->getactivevideopanel()))
                    holder->attachliveviewpanel(this);
        } else if (ctrl()) {
            if (amainformlaunchers* l = mainformlaunchers())
                l->newlivevideoview(fassetid, static_cast<aassetownertypes>(frequestownertype), frequestownerid,
                                    this, true);
        } else if (window) {
            // The state changes only once the main window has taken the view. OnCloseEvent comes
            // after setfloating, so its handler already finds the view marked as floating.
            if (window->floatlivevideopanel(this)) {
                setfloating(true);
                if (OnCloseEvent)
                    OnCloseEvent(this);
            }
        }
        setpaused(false);
    });
}

void Tvideoliveframe::closebtnClick()
{
    guarded("closebtnClick", [this] {
        if (ffloating) {
            // Closes the window around the view; a view that is its own window is not closed from
            // here.
            if (QWidget* w = window(); w && w != this)
                w->close();
            return;
        }
        // Queued so that a handler which deletes this view does not do it inside the view's own
        // button click.
        later([this] {
            if (OnCloseEvent)
                OnCloseEvent(this);
        });
    });
}

// ---------------------------------------------------------------- mouse

bool Tvideoliveframe::eventFilter(QObject* watched, QEvent* event)
{
    if (stopping)
        return QWidget::eventFilter(watched, event);
    if (watched == videolist->viewport() && event->type() == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = videolist->horizontalScrollBar();
        // Wheel up moves the row left and wheel down moves it right, one single step per event
        // however large the turn.
        bar->setValue(bar->value() + (w->angleDelta().y() > 0 ? -bar->singleStep() : bar->singleStep()));
        // Marks the event as handled, so the scroll box does not act on it a second time.
        return true;
    }
    if (watched == Panel6 && event->type() == QEvent::MouseButtonDblClick) {
        Panel6DblClick();
        return true;
    }
    // The press is not swallowed: the widget under the mouse still receives it. Panel6 is left out
    // because its double click has its own use.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        watched != Panel6)
        captionpanelMouseDown();
    return QWidget::eventFilter(watched, event);
}

void Tvideoliveframe::captionpanelMouseDown()
{
    guarded("captionpanelMouseDown", [this] {
        // An attached view just reports the press; moving a window applies to a floating one.
        if (!ffloating) {
            if (fmousedownevent)
                fmousedownevent();
            return;
        }
        // A press within 300 ms of a double click on a picture belongs to that gesture: at 200 ms
        // it floats the panel, at 350 ms it moves the window.
        if (now() - fdelaymousedown < std::chrono::milliseconds(300)) {
            if (Tvideoframe* v = fcancelmouseobj.data()) {
                // Cleared before the call is queued, so one double click is carried out once.
                fcancelmouseobj = nullptr;
                later([this, p = QPointer<Tvideoframe>(v)] {
                    if (p)
                        executedblclick(p);
                });
            }
            return;
        }
        // A widget still holding the mouse would keep the system move from getting it.
        if (QWidget* g = QWidget::mouseGrabber())
            g->releaseMouse();
        if (QWindow* w = window()->windowHandle())
            w->startSystemMove();
    });
}

void Tvideoliveframe::imagedblclick(Tvideoframe* panel)
{
    guarded("imagedblclick", [&] {
        // The panel and the time are noted for captionpanelMouseDown, which treats a press soon
        // afterwards as part of this double click.
        fcancelmouseobj = panel;
        fdelaymousedown = now();
        // The keys are read now because they may have been let go by the time the queued work
        // runs.
        const bool c = ctrl(), s = shift();
        QPointer<Tvideoframe> p(panel);
        later([p, c, s] {
            if (!p)
                return;
            // Ctrl with Shift starts the replay. Ctrl alone, or a panel on the full stream, floats
            // the panel. A panel with a frame limit and no Ctrl shows its history images.
            if (c && s)
                p->replay30secbtnClick(p->replay30secbtn);
            else if (c || p->ActiveLimitedIframe() == 0)
                p->floatframebtnClick(p->floatframebtn);
            else
                p->displayhistoryimages(p);
        });
    });
}

void Tvideoliveframe::executedblclick(Tvideoframe* panel)
{
    guarded("executedblclick", [&] {
        // The float button pressed and released, as a click on it would.
        if (panel)
            panel->floatframebtnClick(panel->floatframebtn);
    });
}

// ---------------------------------------------------------------- menus and buttons

void Tvideoliveframe::LiveVideoMenuPopup()
{
    guarded("LiveVideoMenuPopup", [this] {
        // The map submenu is hidden unless a map is open and has put entries into it.
        MapMenu->menuAction()->setVisible(wrkmapframe && !MapMenu->actions().isEmpty());
        FloatLivePanel->setText(ffloating ? QStringLiteral("Attach Panel") : QStringLiteral("Float Panel"));
    });
}

void Tvideoliveframe::SaveDefaultSizemenuClick()
{
    guarded("SaveDefaultSizemenuClick", [this] {
        const QString size = addxmltag(addxmltag(QString(), QStringLiteral("width"), QString::number(width())),
                                       QStringLiteral("height"), QString::number(height()));
        options().saveparameter(QStringLiteral("LiveVideoViewSize"), size);
        // Also set on the options object, so that code reading the member gets the new size at
        // once.
        options().LiveVideosize = size;
    });
}

void Tvideoliveframe::Panel6DblClick()
{
    guarded("Panel6DblClick", [this] {
        // Entries 1..61 of the colour table in turn, then silver, then again.
        std::uint32_t colour = 0xC0C0C0;
        // The counter runs from 1 to 62: showing entry 61 leaves it at 62, the next double click
        // shows silver and resets it to 1.
        if (ftestcolor > 61) {
            colorlabel->setText(QStringLiteral("999 [silver]"));
            ftestcolor = 1;
        } else {
            colorlabel->setText(QString::number(ftestcolor) + QStringLiteral(" [") + colourname(ftestcolor) +
                                QLatin1Char(']'));
            colour = colourvalue(ftestcolor);
            ++ftestcolor;
        }
        for (Tvideoframe* v : videos())
            v->setsbbarcolor(colour);
    });
}

void Tvideoliveframe::pollbtnClick()
{
    guarded("pollbtnClick", [this] {
        amainformservices* m = mainformservices();
        // Without main form services or their function object the click does nothing. The asset's
        // number travels in tag A1.
        if (zqcommfunctionobject* f = m ? m->functionobject() : nullptr)
            f->executepollrequest(this, fassetname,
                                  addxmltag(QString(), QStringLiteral("A1"), QString::number(fassetid)));
    });
}

void Tvideoliveframe::trackbtnClick(bool today)
{
    guarded("trackbtnClick", [&] { assetmovementrequest(assetname->text(), fassetid, today); });
}

// ---------------------------------------------------------------- registration

void registerliveviews()
{
    // The factory's unique_ptr owns the panel while `owner` becomes its Qt parent too. The holder
    // must therefore delete or release it before the parent is destroyed, or it would be deleted
    // twice.
    registershellpanel(spkvideolive, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<Tvideoliveframe>(owner);
    });
    registershellpanel(spkvideoliveholder, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<TVideoLiveHoldFrame>(owner);
    });
    registerliveviewgrid();
}
