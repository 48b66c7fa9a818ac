/*
 * Builds the shell shared by the route rows and, on top of it, the row for one alternative route.
 * The shell's constructor lays out the panels, the hover button and the click object; the subclass
 * then adds its labels to ftextlayout and calls finishcontrols to hook up the clicks. Clicks come
 * back through the virtual onClickproc and ondblClickproc, which hand the row to a callback if one
 * is set. Mouse enter and leave work the hover button through fmouseover and a short timer. Once
 * stopping is set, input and updates are ignored.
 */
#include "webpanel/routedisplayfrme.h"

#include "data/faultlog.h"
#include "foundation/strfunc_clickcontrol.h"
#include "tracking/assetposdisplay.h"
#include "webpanel/googleplacefrme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr std::uint32_t kRowWhite = 0xFFFFFF;
constexpr std::uint32_t kRowSeparator = 15790320;
constexpr std::uint32_t kRowRouteSelected = 14591263;
constexpr int kRowSelectBar = 7;
constexpr int kRowSeparatorHeight = 3;
constexpr int kRowIconPanel = 28;

} // namespace

// The colour has blue in the high byte: 0x808000 is blue 80, green 80, red 0, a teal, where an RGB
// reading would give olive.
QLabel* routerowlabel(QWidget* parent, const char* name, int pixelheight, std::uint32_t colour, bool bold)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Plain text shows a name containing markup characters as it is, instead of rendering it as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    l->setProperty("tag", 99);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelheight);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colorrefcolor(colour));
    l->setPalette(p);
    return l;
}

troutelistrow::troutelistrow(QWidget* owner, int width, int height, std::uint32_t selectcolour)
    : QFrame(owner), fselectcolour(selectcolour)
{
    QPalette start = palette();
    start.setColor(QPalette::Window, Qt::white);
    start.setColor(QPalette::WindowText, Qt::black);
    setPalette(start);
    setAutoFillBackground(true);
    resize(width, height);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);
    selectbar = new QWidget(this);
    selectbar->setObjectName(QStringLiteral("selectbar"));
    selectbar->setFixedWidth(kRowSelectBar);
    paintcolorref(selectbar, kRowWhite);
    body->addWidget(selectbar);
    fulltextbackpanel = new QWidget(this);
    fulltextbackpanel->setObjectName(QStringLiteral("fulltextbackpanel"));
    fulltextbackpanel->setProperty("tag", 99);
    ftextlayout = new QVBoxLayout(fulltextbackpanel);
    ftextlayout->setContentsMargins(4, 2, 2, 2);
    ftextlayout->setSpacing(1);
    body->addWidget(fulltextbackpanel, 1);
    iconpanel = new QWidget(this);
    iconpanel->setObjectName(QStringLiteral("iconpanel"));
    // The fixed width keeps the text panel from changing size when the button inside is shown or
    // hidden.
    iconpanel->setFixedWidth(kRowIconPanel);
    auto* icons = new QVBoxLayout(iconpanel);
    icons->setContentsMargins(0, 2, 2, 0);
    hoverbutton = new QToolButton(iconpanel);
    hoverbutton->setAutoRaise(true);
    icons->addWidget(hoverbutton);
    icons->addStretch(1);
    body->addWidget(iconpanel);
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(kRowSeparatorHeight);
    paintcolorref(Panel2, kRowSeparator);
    outer->addWidget(Panel2);
    hoverbutton->hide();

    mouseleavetimer = new QTimer(this);
    // The timer repeats by nature; mouseleavetimerTimer stops it first thing, so each leave gives
    // one shot after 100 ms.
    mouseleavetimer->setInterval(100);
    connect(mouseleavetimer, &QTimer::timeout, this, [this] { mouseleavetimerTimer(); });
    fclickcontrol = new zqclickcontrolobject(this);
    fclickcontrol->setLongClickDuration(500);
    fclickcontrol->setclickdelay(150);
    fclickcontrol->setOnClick([this](QObject*) {
        if (!stopping)
            onClickproc();
    });
    fclickcontrol->setOnDblClick([this](QObject* sender) {
        if (!stopping)
            ondblClickproc(sender);
    });
}

troutelistrow::~troutelistrow()
{
    // The subclass part is already destroyed here and onClickproc is pure virtual in this class,
    // so the flag has to stop the click lambdas before they make the virtual call.
    stopping = true;
    mouseleavetimer->stop();
}

void troutelistrow::finishcontrols()
{
    // Only children that exist now are hooked, so a control added later gets no clicks from here.
    // The hover button has no tag and keeps its own clicked signal.
    addclickprocs(this, fclickcontrol);
}

// The subclass passes its own name, since the shell serves more than one. The logged text reads
// like "Troutedisplayframe.Create addclickprocs : " followed by the exception's message.
void troutelistrow::fault(const char* classname, const char* operation, const std::exception& e) const
{
    logfaults(QLatin1String(classname) + QLatin1Char('.') + QLatin1String(operation) + QStringLiteral(" : ")
                  + QString::fromStdString(e.what()),
              &e);
}

void troutelistrow::setselected(bool value)
{
    // The bar starts white and fselected starts false, so skipping an unchanged value never leaves
    // the bar in the wrong colour.
    if (stopping || fselected == value)
        return;
    fselected = value;
    paintcolorref(selectbar, value ? fselectcolour : kRowWhite);
}

void troutelistrow::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    FrameMouseEnter();
}

void troutelistrow::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    FrameMouseLeave();
}

void troutelistrow::FrameMouseEnter()
{
    if (stopping)
        return;
    // Stopped before the fmouseover test: a mouse that returns within the 100 ms still counts as
    // over the row, and the pending timer would otherwise hide the button under it.
    mouseleavetimer->stop();
    if (fmouseover)
        return;
    fmouseover = true;
    if (fshowhoverbutton)
        hoverbutton->show();
}

// Leaving only starts the countdown; fmouseover stays true until the timer fires. Stopping the
// timer first makes a repeated leave count the full interval again.
void troutelistrow::FrameMouseLeave()
{
    if (stopping)
        return;
    mouseleavetimer->stop();
    if (fmouseover)
        mouseleavetimer->start();
}

void troutelistrow::mouseleavetimerTimer()
{
    mouseleavetimer->stop();
    if (stopping || !fmouseover)
        return;
    fmouseover = false;
    hoverbutton->hide();
}

// ---------------------------------------------------------------- an alternative route

Troutedisplayframe::Troutedisplayframe(QWidget* owner) : troutelistrow(owner, 320, 57, kRowRouteSelected)
{
    setFixedHeight(57);
    Panel1 = new QWidget(fulltextbackpanel);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setProperty("tag", 99);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    routename = routerowlabel(Panel1, "routename", 16, 0);
    routetime = routerowlabel(Panel1, "routetime", 13, 0x808000, true);
    // Replaces the Tahoma set by routerowlabel; size and weight stay the same.
    routetime->setFont([&] {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(13);
        f.setBold(true);
        return f;
    }());
    routetime->setText(QStringLiteral("13 min"));
    top->addWidget(routename, 1);
    top->addWidget(routetime);
    topinfopanel = new QWidget(fulltextbackpanel);
    topinfopanel->setObjectName(QStringLiteral("topinfopanel"));
    topinfopanel->setProperty("tag", 99);
    auto* info = new QHBoxLayout(topinfopanel);
    info->setContentsMargins(0, 0, 0, 0);
    routedistance = routerowlabel(topinfopanel, "routedistance", 13, 0x808080);
    routedistance->setText(QStringLiteral("23.4 km"));
    info->addWidget(routedistance, 1);
    ftextlayout->addWidget(Panel1);
    ftextlayout->addWidget(topinfopanel);
    ftextlayout->addStretch(1);
    // An alias of the shell's button, not a second one: the shell goes on showing and hiding it
    // with the mouse.
    directionsbtn = hoverbutton;
    directionsbtn->setObjectName(QStringLiteral("directionsbtn"));
    directionsbtn->setToolTip(QStringLiteral("Select Route"));
    directionsbtn->setText(QStringLiteral(">"));
    connect(directionsbtn, &QToolButton::clicked, this, [this] { directionsbtnClick(); });
    // A failure here is logged and the row is still built; controls not yet hooked then simply
    // give no clicks.
    try {
        finishcontrols();
    } catch (const std::exception& e) {
        fault("Troutedisplayframe", "Create addclickprocs", e);
    }
}

void Troutedisplayframe::updaterouteinfo(const QString& name, const QString& distance, const QString& duration)
{
    if (stopping)
        return;
    froutename = name;
    routename->setText(name);
    routedistance->setText(distance);
    routetime->setText(duration);
}

// The row does not select itself on a click; whoever handles the callback calls setselected.
void Troutedisplayframe::onClickproc()
{
    if (fonclickevent)
        fonclickevent(this);
}

void Troutedisplayframe::ondblClickproc(QObject*)
{
    if (fdblclickevent)
        fdblclickevent(this);
}

// Tests stopping itself because the button's signal comes straight here, while the two click procs
// are guarded by the shell's lambdas.
void Troutedisplayframe::directionsbtnClick()
{
    if (!stopping && fdirectionsbtnclick)
        fdirectionsbtnclick(this);
}
