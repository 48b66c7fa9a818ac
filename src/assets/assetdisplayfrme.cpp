/*
 * Builds one row of the asset list and keeps its look in step with the fields its owner fills in.
 * The owner sets the public fields and then calls paintpaneldata, which turns them into lights, an
 * icon and a status line; changing a field repaints nothing by itself. Selection, tick, hover and
 * base colour are separate states that setpanelcolors merges into one background and text colour.
 * Mouse input comes through a click control and an event filter, and leaves through the owner's
 * callbacks, which may be unset. Once fstopping is set in the destructor, the mouse handlers and
 * the selected and checked setters do nothing.
 */
#include "assets/assetdisplayfrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/DnDfunc.h"
#include "foundation/GISFunc.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_clickcontrol.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"

#include <QDrag>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kselected(0x13, 0x7D, 0xFF);
const QColor khover(0xF0, 0xF0, 0xF0);
const QColor kgrey(0x80, 0x80, 0x80);
const QColor kgreen(0x00, 0xFF, 0x00);
const QColor kblue(0x00, 0x00, 0xFF);

// 00BBGGRR as a colour.
QColor fromcolorref(std::int32_t c)
{
    // The unsigned copy keeps the shifts well defined for negative input, and the top byte is
    // dropped. For example 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    const auto v = static_cast<std::uint32_t>(c);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Changes a copy of the palette and sets it back, so the other colour roles stay as they were. The
// colour shows only on widgets that fill their own background, which panel() switches on.
void fillbackground(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

void settextcolour(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

QWidget* panel(QWidget* parent, const char* name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    // A plain child QWidget does not paint its palette background by default; without this the
    // colours from fillbackground would not show.
    w->setAutoFillBackground(true);
    return w;
}

// Light colours and hints of a connection byte: 0 off, 1 over 3G, 2 over WIFI.
void connectionlight(std::uint8_t value, const QString& device, QColor& colour, QString& hint)
{
    switch (value) {
    case 1:
        colour = kgreen;
        hint = device + QStringLiteral(" Device Connected 3G");
        break;
    case 2:
        colour = kblue;
        hint = device + QStringLiteral(" Device Connected WIFI");
        break;
    // Takes 0 and also any value above 2, so an unknown byte reads as disconnected.
    default:
        colour = Qt::white;
        hint = device + QStringLiteral(" Device Disconnected");
        break;
    }
}

// The wall-clock time of a UTC moment in the local zone, with the offset of that
// moment (a summer fix read in winter keeps its summer hour).
TDateTime localof(TDateTime utc)
{
    // The converted value carries the right date and clock time but not the UTC meaning, so the
    // next line rebuilds it as UTC before the zone change. In a zone two hours ahead, 12:00 comes
    // back as 14:00.
    const QDateTime wall = TDateTimeToDateTime(utc);
    const QDateTime u(wall.date(), wall.time(), QTimeZone::utc());
    return DateTimeToTDateTime(u.toTimeZone(localTimeZone()));
}

// A null list gives an empty pixmap, so a caller can pass the image list on without checking that
// it is loaded.
QPixmap imageof(timagelist* list, int index)
{
    return list ? list->pixmap(index) : QPixmap();
}

} // namespace

// ---------------------------------------------------------------- light

tassetlight::tassetlight(QWidget* parent) : QWidget(parent) {}

void tassetlight::setcolours(const QColor& fill, const QColor& outline)
{
    // Repainting the tile with unchanged values costs nothing here, as no update is queued.
    if (fill == ffill && outline == foutline)
        return;
    ffill = fill;
    foutline = outline;
    update();
}

void tassetlight::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves a margin of 2 pixels on each side of the shorter dimension, and never goes below a
    // diameter of 2. A 14 by 23 widget gets d = 10, drawn from x = 2 and y = 6.
    const int d = std::max(2, std::min(width(), height()) - 4);
    const QRect r((width() - d) / 2, (height() - d) / 2, d, d);
    // A white outline is drawn in light grey, so that an unlit white light still shows as a ring
    // on a white tile.
    p.setPen(QPen(foutline == Qt::white ? QColor(0xC0, 0xC0, 0xC0) : foutline, 1));
    p.setBrush(ffill);
    p.drawEllipse(r);
}

// ---------------------------------------------------------------- tile

Tassetdisplayframe::Tassetdisplayframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Tassetdisplayframe"));
    resize(designwidth, designheight);
    try {
        // Without a user profile the defaults from the class stay in force: degrees and metric
        // units.
        if (userprofile) {
            fcoordformat = userprofile->coordformat;
            fmeasureformat = userprofile->speedunit;
        }

        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        activepanel = panel(this, "activepanel");
        // Its design width sets the tile's own (the list's default width is
        // taken from it); then it fills the tile, so a tile in a narrower
        // list narrows its name and status and keeps its menu mark in view.
        activepanel->resize(designwidth, designheight);
        outer->addWidget(activepanel);
        auto* row = new QHBoxLayout(activepanel);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);

        ledpanel = panel(activepanel, "ledpanel");
        ledpanel->setFixedWidth(33);
        auto* leds = new QHBoxLayout(ledpanel);
        leds->setContentsMargins(2, 2, 2, 2);
        leds->setSpacing(1);
        connectledpanel = panel(ledpanel, "connectledpanel");
        auto* cl = new QVBoxLayout(connectledpanel);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(0);
        trackconnectled = new tassetlight(connectledpanel);
        trackconnectled->setObjectName(QStringLiteral("trackconnectled"));
        videoconnectled = new tassetlight(connectledpanel);
        videoconnectled->setObjectName(QStringLiteral("videoconnectled"));
        // The video light is half as high as its panel.
        videoconnectled->setFixedHeight((designheight - 4) / 2);
        cl->addWidget(trackconnectled);
        cl->addWidget(videoconnectled);
        Panel1 = panel(ledpanel, "Panel1");
        auto* pl = new QVBoxLayout(Panel1);
        pl->setContentsMargins(0, 0, 0, 0);
        timeexpiredled = new tassetlight(Panel1);
        timeexpiredled->setObjectName(QStringLiteral("timeexpiredled"));
        pl->addWidget(timeexpiredled);
        leds->addWidget(connectledpanel);
        leds->addWidget(Panel1);
        row->addWidget(ledpanel);

        statuspanel = panel(activepanel, "statuspanel");
        statuspanel->setFixedWidth(26);
        // The icon and the warning mark are placed by fixed coordinates, not by a layout. Both are
        // centred in the 26 pixel panel: 3 + 20 + 3 for the icon and 8 + 10 + 8 for the mark.
        activestatus = new QLabel(statuspanel);
        activestatus->setObjectName(QStringLiteral("activestatus"));
        activestatus->setGeometry(3, 6, 20, 20);
        alertstatus = new QLabel(statuspanel);
        alertstatus->setObjectName(QStringLiteral("alertstatus"));
        alertstatus->setGeometry(8, 31, 10, 10);
        // A radius of half the 10 pixel side turns the square label into a red dot.
        alertstatus->setStyleSheet(QStringLiteral("background:#FF0000;border-radius:5px;"));
        alertstatus->setToolTip(QStringLiteral("Warning Status Triggered "));
        row->addWidget(statuspanel);

        middlepanel = panel(activepanel, "middlepanel");
        auto* ml = new QVBoxLayout(middlepanel);
        ml->setContentsMargins(2, 2, 2, 2);
        ml->setSpacing(0);
        toppanel = panel(middlepanel, "toppanel");
        auto* tl = new QHBoxLayout(toppanel);
        tl->setContentsMargins(0, 0, 0, 0);
        assetname = new QLabel(toppanel);
        assetname->setObjectName(QStringLiteral("assetname"));
        QFont bold = assetname->font();
        bold.setBold(true);
        assetname->setFont(bold);
        timeexpiredlabel = new QLabel(toppanel);
        timeexpiredlabel->setObjectName(QStringLiteral("timeexpiredlabel"));
        timeexpiredlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Only the name stretches, so the age text keeps the width it needs and the name gives way
        // when the tile is narrow.
        tl->addWidget(assetname, 1);
        tl->addWidget(timeexpiredlabel, 0);
        statuslabel = new QLabel(middlepanel);
        statuslabel->setObjectName(QStringLiteral("statuslabel"));
        // Text set on this label is read as HTML, which is why setstatusline escapes it first.
        statuslabel->setTextFormat(Qt::RichText);
        statuslabel->setWordWrap(true);
        statuslabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        settextcolour(statuslabel, kgrey);
        ml->addWidget(toppanel);
        ml->addWidget(statuslabel, 1);
        row->addWidget(middlepanel, 1);

        rightpanel = panel(activepanel, "rightpanel");
        rightpanel->setFixedWidth(19);
        auto* rl = new QVBoxLayout(rightpanel);
        rl->setContentsMargins(0, 0, 0, 0);
        menuselectbtn = new QToolButton(rightpanel);
        menuselectbtn->setObjectName(QStringLiteral("menuselectbtn"));
        menuselectbtn->setAutoRaise(true);
        menuselectbtn->setFixedSize(19, designheight);
        rl->addWidget(menuselectbtn);
        row->addWidget(rightpanel);

        mouseleavetimer = new QTimer(this);
        mouseleavetimer->setSingleShot(true);
        // Gives the pointer 100 ms to pass from one part of the tile to another. Such a move sends
        // a Leave and then an Enter, and the Enter stops the timer before the hover state is
        // dropped.
        mouseleavetimer->setInterval(100);
        connect(mouseleavetimer, &QTimer::timeout, this, [this] { mouseleavetimerTimer(); });
        // Starts empty; addtofunctiopopup fills it, and until then a right click opens nothing.
        assetpopup = new QMenu(this);
        assetpopup->setObjectName(QStringLiteral("assetpopup"));

        // Comes after all the panels, labels and the menu button exist, because setpanelcolors
        // uses them without null checks. The value equals the initial one, so colours are applied
        // only if the panel does not already show fbackground.
        setselected(false);
        alertstatus->hide();

        fclickcontrol = new zqclickcontrolobject(this);
        fclickcontrol->setLongClickDuration(500);
        fclickcontrol->setclickdelay(150);
        fclickcontrol->setDnDEnabled(true);
        fclickcontrol->setOnClick([this](QObject*) { onClickproc(); });
        fclickcontrol->setOnDblClick([this](QObject*) { ondblClickproc(); });
        fclickcontrol->setOnLongClick([this](QObject*) { onlongClickproc(); });
        fclickcontrol->setDnDStartProc([this](QObject* object, Qt::KeyboardModifiers) { OnDnDStart(object); });
        // The parts that take the mouse: everything but the warning mark and the menu mark.
        const QList<QWidget*> routed{activepanel,      statuspanel, activestatus, middlepanel,
                                     toppanel,         assetname,   timeexpiredlabel,
                                     statuslabel,      rightpanel,  trackconnectled,
                                     videoconnectled,  timeexpiredled};
        for (QWidget* w : routed) {
            fclickcontrol->attach(w);
            w->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& p) {
                if (!fstopping && !assetpopup->actions().isEmpty())
                    assetpopup->popup(w->mapToGlobal(p));
            });
        }
        // Hover: every part but the warning mark.
        for (QWidget* w : routed)
            w->installEventFilter(this);
        // These four take part in hover but get no click control and no context menu here. The
        // menu button has its own clicked signal instead.
        for (QWidget* w : {ledpanel, connectledpanel, Panel1, static_cast<QWidget*>(menuselectbtn)})
            w->installEventFilter(this);
        connect(menuselectbtn, &QToolButton::clicked, this, [this] { genericonobjectclick(); });
        menuselectbtn->hide();
        clearpanel();
    } catch (const std::exception& e) {
        // The exception stops here and the tile stays partly built: members not reached yet are
        // still null, which the destructor allows for.
        fault("Create", e);
    }
}

Tassetdisplayframe::~Tassetdisplayframe()
{
    // Set before anything is torn down, so a mouse or timer handler that still runs returns at
    // once.
    fstopping = true;
    try {
        if (mouseleavetimer)
            mouseleavetimer->stop();
        if (fclickcontrol) {
            fclickcontrol->setdisable(true);
            // Deleted by hand, ahead of the child widgets it is attached to. Qt takes a deleted
            // object off its parent's child list, so it is not deleted a second time.
            delete fclickcontrol;
            fclickcontrol = nullptr;
        }
    } catch (const std::exception& e) {
        fault("Destroy", e);
    }
}

void Tassetdisplayframe::fault(const char* method, const std::exception& e) const
{
    // Gives the log line the form "Tassetdisplayframe.Create : message". Callers catch and log
    // instead of letting an exception travel into Qt's event handling.
    logfaults(QStringLiteral("Tassetdisplayframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

QColor Tassetdisplayframe::backgroundcolour() const
{
    return fbackground;
}

void Tassetdisplayframe::setselected(bool value)
{
    if (fstopping)
        return;
    // An equal value is not enough to skip the work: the panel must also really show the colour
    // last chosen. That lets the constructor call this with the initial value and still get the
    // tile painted.
    if (value == fselected && activepanel->palette().color(QPalette::Window) == fbackground)
        return;
    fselected = value;
    setpanelcolors();
}

void Tassetdisplayframe::setchecked(bool value)
{
    if (fstopping || value == fchecked)
        return;
    fchecked = value;
    setpanelcolors();
}

void Tassetdisplayframe::setpanelcolor(const QColor& colour)
{
    if (colour == fpaintcolor)
        return;
    fpaintcolor = colour;
    // During hover the new colour is only stored; mouseleavetimerTimer applies it when it calls
    // setpanelcolors at the end of the hover.
    if (!fmouseover)
        setpanelcolors();
}

void Tassetdisplayframe::setpanelcolors()
{
    try {
        // Selection beats hover and hover beats the owner's colour. A selected tile therefore
        // looks the same with the pointer over it.
        fbackground = fselected ? kselected : (fmouseover ? khover : fpaintcolor);
        const QColor text = setlabelcolor(fbackground);
        const bool whitetext = text == QColor(Qt::white);
        for (QWidget* w : {activepanel, statuspanel, ledpanel, toppanel, middlepanel, connectledpanel, Panel1})
            fillbackground(w, fbackground);
        // The tick shows only on the right panel, so it stays visible next to a selection or hover
        // colour on the rest of the tile.
        fillbackground(rightpanel, fchecked ? QColor(0xFF, 0x00, 0x00) : fbackground);
        settextcolour(assetname, text);
        settextcolour(timeexpiredlabel, text);
        settextcolour(statuslabel, whitetext ? QColor(Qt::white) : kgrey);
        // The light dots are needed on either dark ground: a background that calls for white text,
        // or the red of a ticked tile.
        fdotimage = (whitetext || fchecked) ? 1 : 0;
        if (datasystem && datasystem->dotimages)
            menuselectbtn->setIcon(datasystem->dotimages->icon(fdotimage));
    } catch (const std::exception& e) {
        fault("setpanelcolors", e);
    }
}

void Tassetdisplayframe::setstatusline(const QString& text, bool centred)
{
    // Skips the label when the text is unchanged, and text that differs only in case counts as
    // unchanged, along with its alignment. An empty text still goes through if the label shows
    // something, so stale text can be cleared.
    if (text.compare(fstatusline, Qt::CaseInsensitive) == 0 && !(text.isEmpty() && !statuslabel->text().isEmpty()))
        return;
    fstatusline = text;
    statuslabel->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    // Escaping keeps characters such as < or & in a place name from being read as markup;
    // fstatusline keeps the plain form.
    statuslabel->setText(text.toHtmlEscaped());
}

// Resets the lights, age text, icon, warning mark and status line, but leaves the asset name, the
// colours and the hover state alone. Emptying fstatusline as well as the label makes the next
// setstatusline call write its text.
void Tassetdisplayframe::clearpanel()
{
    try {
        for (tassetlight* l : {trackconnectled, videoconnectled, timeexpiredled}) {
            l->setcolours(Qt::white, Qt::white);
            l->setToolTip(QString());
        }
        timeexpiredlabel->clear();
        activestatus->hide();
        alertstatus->hide();
        fstatusline.clear();
        statuslabel->clear();
    } catch (const std::exception& e) {
        fault("clearpanel", e);
    }
}

void Tassetdisplayframe::paintpaneldata()
{
    try {
        // The layout gives a hidden light no room, so a tile without video shows the tracking
        // light alone in that column.
        videoconnectled->setVisible(fvideoconnected);
        if (!fposdatavalid) {
            // While this is true activepanelMouseEnter starts no hover, so the menu button does
            // not appear on a tile without a position. It is also true from construction until the
            // first paint with valid data.
            fnopositiondata = true;
            clearpanel();
            setstatusline(QStringLiteral("No Tracking Information Available"), true);
            return;
        }
        fnopositiondata = false;

        QColor colour;
        QString hint;
        connectionlight(ftrackingconnectbyte, QStringLiteral("Tracking"), colour, hint);
        trackconnectled->setcolours(colour, colour);
        trackconnectled->setToolTip(hint);
        if (fvideoconnected)
            connectionlight(fvideoconnectbyte, QStringLiteral("Video"), colour, hint);
        videoconnectled->setcolours(colour, colour);
        videoconnectled->setToolTip(hint);

        // Age: the light from UTC times, the text from local ones.
        const TDateTime fix = int2date(fpositiondate);
        const TDateTime utcnow = GMTNow();
        const QColor age = fromcolorref(GetTimeExpiredColor(utcnow, fix, false));
        timeexpiredled->setcolours(age, age);
        const TDateTime localfix = localof(fix);
        timeexpiredlabel->setText(timexpired(localfix));

        const astatusresultrecord result = extractstatusvalues(fstatus, true, false);
        // A status that could not be read counts as id 0 and gets the standard icon for that id.
        const std::uint8_t statusid = result.valid ? getmapstatusid(fstatus, fpositiondate) : 0;
        // A moving asset gets an icon picked by heading from one image list; other states get one
        // picked by status id from a second list.
        if (statusid == st_moving)
            activestatus->setPixmap(imageof(datasystem ? datasystem->movestatusimages : nullptr,
                                            getmovingstatusimageindex(fheading)));
        else
            activestatus->setPixmap(imageof(datasystem ? datasystem->stdstatusimages : nullptr,
                                            getSTDstatusimageindex(statusid)));
        // Keeps the chosen index on the label, because the pixmap alone does not tell which image
        // was picked.
        activestatus->setProperty("imageindex", statusid == st_moving ? getmovingstatusimageindex(fheading)
                                                                      : getSTDstatusimageindex(statusid));
        activestatus->setProperty("moving", statusid == st_moving);
        activestatus->show();

        QStringList statuses;
        if (!result.description.isEmpty())
            for (const QString& s : result.description.split(QLatin1Char(',')))
                statuses << s.trimmed();

        const aoptionsobj* o = optionsifcreated();
        // System and agent users always see warnings; others need the ufshowwarnings bit in
        // userfunctions. Without an options object the mark stays hidden, whatever
        // falarmledvisible says.
        const bool warnings =
            o && (o->userlevel == ulsystem || o->userlevel == ulagent || ((o->userfunctions >> ufshowwarnings) & 1u));
        alertstatus->setVisible(falarmledvisible && warnings);

        QString timetext;
        // A zero date means there is no fix time, so the line starts with no time text.
        if (fpositiondate != 0) {
            const QDateTime dt = TDateTimeToDateTime(localfix);
            // The difference is in days and is cut to whole days: 47 hours gives 1 and shows only
            // the time, 48 hours gives 2 and shows the full date. The absolute value treats a fix
            // slightly ahead of the local clock as recent too.
            const bool recent = std::trunc(std::fabs(Now() - localfix)) < 2;
            // The C locale keeps day and month names in English whatever the system language.
            timetext = QLocale::c().toString(dt, recent ? QStringLiteral("hh:mm")
                                                        : QStringLiteral("ddd dd MMM yyyy hh:mm"));
        }
        QString speedtext;
        // Speed is shown only for moving and idle assets; for other states the text stays empty.
        if (statusid == st_moving || statusid == st_idle) {
            if (fmeasureformat == mfimperial)
                speedtext = QString::number(static_cast<long long>(std::nearbyint(fspeed * 0.6214))) +
                            QStringLiteral(" mph");
            else
                speedtext = QString::number(fspeed) + QStringLiteral(" km/h");
        }
        // With two statuses the result reads like "14:05 : [a, b] 62 mph place". It is
        // left-aligned, unlike the centred message shown when there is no position.
        setstatusline(timetext + QStringLiteral(" : [") + statuses.join(QStringLiteral(", ")) + QStringLiteral("] ") +
                          speedtext + QStringLiteral(" ") + flocationdescription,
                      false);
    } catch (const std::exception& e) {
        fault("paintpaneldata", e);
    }
}

bool Tassetdisplayframe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter)
        activepanelMouseEnter();
    else if (event->type() == QEvent::Leave)
        activepanelMouseLeave();
    // The event is only observed here; the base class does not consume it, so the part still
    // handles its own Enter and Leave.
    return QWidget::eventFilter(watched, event);
}

void Tassetdisplayframe::activepanelMouseEnter()
{
    if (fstopping)
        return;
    // Cancels a pending end of hover, even when the tile is already in hover and nothing else has
    // to change.
    mouseleavetimer->stop();
    if (!fnopositiondata && !fmouseover) {
        fmouseover = true;
        menuselectbtn->show();
        setpanelcolors();
    }
}

void Tassetdisplayframe::activepanelMouseLeave()
{
    if (fstopping)
        return;
    mouseleavetimer->stop();
    // Leaving only starts the countdown; the hover look stays until the timer fires.
    if (fmouseover)
        mouseleavetimer->start();
}

void Tassetdisplayframe::mouseleavetimerTimer()
{
    mouseleavetimer->stop();
    if (fstopping || !fmouseover)
        return;
    fmouseover = false;
    menuselectbtn->hide();
    // Runs after fmouseover is cleared, so the background falls back to the selection colour or to
    // the latest owner colour.
    setpanelcolors();
}

void Tassetdisplayframe::genericonobjectclick()
{
    // Hands the owner both the tile and the button, unlike the other click callbacks, which pass
    // only the tile.
    if (!fstopping && fclickprocedure)
        fclickprocedure(this, menuselectbtn);
}

void Tassetdisplayframe::onClickproc()
{
    if (!fstopping && fclickevent)
        fclickevent(this);
}

void Tassetdisplayframe::onlongClickproc()
{
    if (!fstopping && flongclickevent)
        flongclickevent(this);
}

void Tassetdisplayframe::ondblClickproc()
{
    if (!fstopping && fdblclickevent)
        fdblclickevent(this);
}

void Tassetdisplayframe::OnDnDStart(QObject* object)
{
    if (fstopping)
        return;
    try {
        // A drag can start only from the three text labels; a drag start from another attached
        // part is ignored, before any drag state is set.
        if (object != assetname && object != statuslabel && object != timeexpiredlabel)
            return;
        // Marks the drag as active before it begins; startdrag clears the mark again once the drag
        // is over.
        fclickcontrol->setDnDActive(true);
        startdrag();
    } catch (const std::exception& e) {
        fault("OnDnDStart", e);
    }
}

void Tassetdisplayframe::startdrag()
{
    if (fstartdrag) {
        // The replacement runs instead of the Qt drag, so no QDrag or drag data is made on this
        // path.
        fstartdrag(this);
        fclickcontrol->setDnDActive(false);
        return;
    }
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the data, so it must not be deleted here.
    drag->setMimeData(dragdata());
    // The drag picture is 172 pixels wide and keeps its proportions, so a full size tile of 344 x
    // 50 becomes 172 x 25.
    drag->setPixmap(grab().scaledToWidth(designwidth / 2));
    // Blocks until the drop or cancel, while events go on being handled. The click control is
    // therefore checked again afterwards.
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    if (fclickcontrol)
        fclickcontrol->setDnDActive(false);
}

QMimeData* Tassetdisplayframe::dragdata()
{
    // Drop targets find the tile through the in-process reference and read its texts.
    auto* data = new QMimeData;
    settreereference(data, this);
    QString ids;
    GetSelectedAssetIDs(ids);
    // The text holds the ids the owner's callback supplies and is empty when no callback is set.
    data->setText(ids);
    return data;
}

void Tassetdisplayframe::GetSelectedAssets(QString& text)
{
    // Cleared first, so a caller that reuses a string gets an empty one, not old contents, when
    // the owner has set no callback.
    text.clear();
    if (fselectedassetsproc)
        fselectedassetsproc(this, text);
}

void Tassetdisplayframe::GetSelectedAssetIDs(QString& text)
{
    text.clear();
    if (fselectedassetidsproc)
        fselectedassetidsproc(this, text);
}

void Tassetdisplayframe::copymenu(QMenu* from, QMenu* to)
{
    // Walks the source in order and calls itself for submenus. Text, shortcut, visibility and
    // object name are taken as they are at this moment; later changes to the source actions do not
    // reach the copies.
    for (QAction* a : from->actions()) {
        if (a->isSeparator()) {
            to->addSeparator();
            continue;
        }
        QAction* copy = nullptr;
        if (QMenu* sub = a->menu()) {
            QMenu* subcopy = to->addMenu(a->text());
            subcopy->setObjectName(sub->objectName());
            subcopy->setProperty("tag", 101);
            copymenu(sub, subcopy);
            // A submenu's own action gets the same properties as a plain item below, but no
            // trigger connection; only its items run commands.
            copy = subcopy->menuAction();
        } else {
            copy = to->addAction(a->text());
            // The copy runs the owner's command.
            connect(copy, &QAction::triggered, a, &QAction::trigger);
        }
        copy->setShortcut(a->shortcut());
        copy->setVisible(a->isVisible());
        copy->setObjectName(a->objectName());
        copy->setProperty("tag", 101);
    }
}

void Tassetdisplayframe::addtofunctiopopup(QMenu* menu)
{
    if (!menu)
        return;
    try {
        // Adds to what the pop-up already holds, so a second call with another menu puts its items
        // after the first ones.
        copymenu(menu, assetpopup);
        assetpopup->setProperty("tag", 101);
        // Opening the tile's pop-up also raises the source menu's aboutToShow, so handlers the
        // owner attached there run for the tile as well.
        connect(assetpopup, &QMenu::aboutToShow, menu, &QMenu::aboutToShow);
    } catch (const std::exception& e) {
        fault("addtofunctiopopup", e);
    }
}
