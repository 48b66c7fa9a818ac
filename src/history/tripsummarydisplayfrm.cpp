/*
 * Shows one item of a movement history as a row: a coloured strip, a time or duration, a status
 * picture with joining bars, and a page of text chosen by the movement type. The type has to be
 * set first, because settimedisplay and setlocation pick their labels and markup by it. Clicks on
 * tagged children pass through one click control, while the buttons report to the owner through
 * onclickprocedure. Enter and leave events drive three timers that show and hide the side buttons.
 * The video picker and the function buttons share one flying container, whose close handler keeps
 * a download selection for the next click.
 */
#include "history/tripsummarydisplayfrm.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/flyingcontainer.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_clickcontrol.h"
#include "foundation/strfunc_measure.h"
#include "history/tripdbfunc.h"
#include "shell/mainformservices.h"
#include "tracking/assetvideobuttons.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Marks the widgets that belong to the row's surface. addclickprocs gives the click control and
// the hover filter to children carrying this tag, so a new display widget without it would take no
// row clicks and report no hover.
constexpr int kdisplaytag = 99;
constexpr int kledwidth = 8;
constexpr int kleftwidth = 79;
constexpr int kiconwidth = 25;
constexpr int ksidewidth = 20;

// Tags the label as row surface, so that a click on the text counts as a click on the row. The
// font is only a default: timelabel replaces it afterwards, and setlocation adjusts it for the
// shortened texts.
QLabel* htmllabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setFont(QFont(QStringLiteral("Tahoma"), 8));
    l->setProperty("tag", kdisplaytag);
    return l;
}

// Leaves the button untagged on purpose of its use: it answers through its own clicked signal and
// is not attached to the click control, so pressing it is not also taken as a click on the row.
QToolButton* imagebutton(QWidget* parent, const char* name, const QString& hint, const QSize& size)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(size);
    return b;
}

// The page takes the sheet in here, so the order of the calls is the order of the pages. The
// background is filled because setsheetcolours later colours the sheets through their palettes.
QWidget* sheet(QStackedWidget* page, const char* name)
{
    auto* w = new QWidget(page);
    w->setObjectName(QString::fromLatin1(name));
    w->setProperty("tag", kdisplaytag);
    w->setAutoFillBackground(true);
    page->addWidget(w);
    return w;
}

// A plain child widget does not paint its palette's window colour by itself, so the automatic fill
// has to be switched on together with the colour.
void setbackground(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void settextcolour(QLabel* l, const QColor& colour)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}

// Declared ahead because displayhtml needs it, while its body follows further down.
QString imagedata(int index);

// The shown form of a row's HTML text: a font's size="n" is n points (Qt's
// rich text would read it as an HTML size, 7 the largest), and images of the
// shared list are resolved.
QString displayhtml(const QString& html)
{
    QString shown = html;
    // Most rows' texts hold neither: the searches below are not run for them.
    const bool sized = html.contains(QLatin1StringView("size=\""));
    const bool images = html.contains(QLatin1StringView("src=\"idx:"));
    if (!sized && !images)
        return shown;
    // Compiled once and kept for later calls. As an example, size="8" becomes
    // style="font-size:8pt", with the captured digits put in where \1 stands.
    static const QRegularExpression size(QStringLiteral("size=\"(\\d+)\""));
    if (sized)
        shown.replace(size, QStringLiteral("style=\"font-size:\\1pt\""));
    static const QRegularExpression image(QStringLiteral("src=\"idx:(\\d+)\""));
    QRegularExpressionMatch m = image.match(shown);
    // Each hit is replaced and the search goes on just behind the inserted text, so the encoded
    // picture is not searched again. The match keeps its own offsets, which is why capturedStart
    // still holds after shown has changed. If no picture is found, src becomes empty and the loop
    // still moves on.
    while (m.hasMatch()) {
        const QString data = QStringLiteral("src=\"") + imagedata(m.captured(1).toInt()) + QLatin1Char('"');
        shown.replace(m.capturedStart(), m.capturedLength(), data);
        m = image.match(shown, m.capturedStart() + data.size());
    }
    return shown;
}

// The label keeps the text as written and shows its display form.
void sethtml(QLabel* label, const QString& html)
{
    // Keeps the text before conversion, so that a reader of the property gets the idx references
    // and sizes instead of long encoded pictures.
    label->setProperty("html", html);
    label->setText(displayhtml(html));
}

// Turns a picture of the shared 16x16 list into a data URI that rich text can show without a file.
// A missing data system, list or picture gives an empty string. The cache is a plain static
// without a lock, so calls belong on the GUI thread, where pixmaps have to be used anyway.
QString imagedata(int index)
{
    if (!datasystem || !datasystem->PngImage16x16)
        return QString();
    // Every painted row with a count shows the same few pictures: each is
    // encoded once, for as long as the list holds that very image (an image
    // put in its place has a key of its own).
    const QImage source = datasystem->PngImage16x16->image(index);
    if (source.isNull())
        return QString();
    // The key is the image's cache key and not its index, so a picture replaced under the same
    // index is encoded afresh.
    static QHash<qint64, QString> encoded;
    const auto known = encoded.constFind(source.cacheKey());
    if (known != encoded.constEnd())
        return known.value();
    // The pixmap is fetched only after a cache miss, so rows that show a known picture skip both
    // the fetch and the PNG encoding.
    const QPixmap image = datasystem->PngImage16x16->pixmap(index);
    if (image.isNull())
        return QString();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // Keys of images since replaced are never asked for again.
    if (encoded.size() >= 64)
        encoded.clear();
    encoded.insert(source.cacheKey(), data);
    return data;
}

} // namespace

// Gives code outside this file the same treatment the row uses itself: the text is kept in the
// property and its display form is shown.
void Ttripsummarydisplayframe::sethtmltext(QLabel* label, const QString& html)
{
    sethtml(label, html);
}

void ttripshape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), fbrush);
}

// Builds the widgets of all pages once; setmovementtype later only switches between them. The
// click control is attached after the last tagged widget exists, because addclickprocs walks the
// tree as it stands at that moment. An exception is logged and not passed on to the creator.
Ttripsummarydisplayframe::Ttripsummarydisplayframe(QWidget* owner)
    : QWidget(owner), factivetripcolor(tripdbfunc::clNone), finfoobj(std::make_unique<tmovementinfoobject>())
{
    try {
        fdownloadclicktime = fnow();
        resize(designwidth, designheight);
        setbackground(this, Qt::white);
        setFont(QFont(QStringLiteral("Tahoma"), 8));

        activeled = new ttripshape(this);
        activeled->setObjectName(QStringLiteral("activeled"));
        activeled->setProperty("tag", kdisplaytag);

        // Two sheets share the left column: time and date for the start, stop and end of a trip,
        // and the duration for a parked period.
        leftpage = new QStackedWidget(this);
        leftpage->setObjectName(QStringLiteral("leftpage"));
        Leftpagetripsheet = sheet(leftpage, "Leftpagetripsheet");
        timelabel = htmllabel(Leftpagetripsheet, "timelabel");
        QFont bold(QStringLiteral("Tahoma"));
        bold.setPixelSize(13);
        bold.setBold(true);
        timelabel->setFont(bold);
        datelabel = htmllabel(Leftpagetripsheet, "datelabel");
        auto* lt = new QVBoxLayout(Leftpagetripsheet);
        lt->setContentsMargins(2, 4, 4, 4);
        lt->setSpacing(0);
        lt->addWidget(timelabel);
        lt->addWidget(datelabel);
        leftpagestopsheet = sheet(leftpage, "leftpagestopsheet");
        stopduration = htmllabel(leftpagestopsheet, "stopduration");
        auto* ls = new QVBoxLayout(leftpagestopsheet);
        ls->setContentsMargins(2, 2, 2, 2);
        ls->addWidget(stopduration);

        iconpanel = new QWidget(this);
        iconpanel->setObjectName(QStringLiteral("iconpanel"));
        iconpanel->setProperty("tag", kdisplaytag);
        setbackground(iconpanel, Qt::white);
        displayicon = new QLabel(iconpanel);
        displayicon->setObjectName(QStringLiteral("displayicon"));
        displayicon->setProperty("tag", kdisplaytag);
        // The picture covers x 2 to 21 and y 17 to 36. The bars at x 11 and 12 run through its
        // middle, and the top bar ends at y 15, just above it.
        displayicon->setGeometry(2, 17, 20, 20);
        displayicon->setAlignment(Qt::AlignCenter);
        // Stays hidden until setmovementtype has a type to show.
        displayicon->hide();
        topbar = new ttripshape(iconpanel);
        topbar->setObjectName(QStringLiteral("topbar"));
        topbar->setProperty("tag", kdisplaytag);
        topbar->setbrush(Qt::black);
        topbar->setGeometry(11, 0, 2, 16);
        bottombar = new ttripshape(iconpanel);
        bottombar->setObjectName(QStringLiteral("bottombar"));
        bottombar->setProperty("tag", kdisplaytag);
        bottombar->setbrush(Qt::black);
        // Placed from the design height, not from the current height, so the bar meets the lower
        // edge only in a row of that height.
        bottombar->setGeometry(11, designheight - 16, 2, 16);

        rightpage = new QStackedWidget(this);
        rightpage->setObjectName(QStringLiteral("rightpage"));
        rpstarttripsheet = sheet(rightpage, "rpstarttripsheet");
        starttriplocation = htmllabel(rpstarttripsheet, "starttriplocation");
        auto* counts = new QWidget(rpstarttripsheet);
        counts->setProperty("tag", kdisplaytag);
        counts->setFixedWidth(70);
        stopcount = htmllabel(counts, "stopcount");
        eventcount = htmllabel(counts, "eventcount");
        // Both counts start hidden and appear when setstoppedcnt or seteventcnt gets a value other
        // than zero.
        stopcount->hide();
        eventcount->hide();
        auto* lc = new QVBoxLayout(counts);
        lc->setContentsMargins(0, 2, 2, 2);
        lc->addWidget(stopcount);
        lc->addWidget(eventcount);
        auto* l0 = new QHBoxLayout(rpstarttripsheet);
        l0->setContentsMargins(4, 0, 0, 0);
        l0->addWidget(starttriplocation, 1);
        l0->addWidget(counts);

        rpstopsheet = sheet(rightpage, "rpstopsheet");
        stoppedlocation = htmllabel(rpstopsheet, "stoppedlocation");
        auto* l1 = new QHBoxLayout(rpstopsheet);
        l1->setContentsMargins(4, 0, 4, 0);
        l1->addWidget(stoppedlocation);

        rpendtripsheet = sheet(rightpage, "rpendtripsheet");
        endtriplocation = htmllabel(rpendtripsheet, "endtriplocation");
        auto* info = new QWidget(rpendtripsheet);
        info->setObjectName(QStringLiteral("endtripinfopanel"));
        info->setProperty("tag", kdisplaytag);
        info->setFixedWidth(72);
        endtripinfo = htmllabel(info, "endtripinfo");
        endtripinfo->setToolTip(QStringLiteral("Duration & Distance"));
        // The text ends 18 pixels above the bottom of the design height, leaving room for the 16
        // pixel strip with the warning flag and the video button.
        endtripinfo->setGeometry(0, 0, 72, designheight - 18);
        auto* strip = new QWidget(info);
        strip->setProperty("tag", kdisplaytag);
        strip->setGeometry(0, designheight - 18, 72, 16);
        gpsunlockflag = new QLabel(strip);
        gpsunlockflag->setObjectName(QStringLiteral("gpsunlockflag"));
        gpsunlockflag->setToolTip(QStringLiteral("GPS Unlock Warning"));
        gpsunlockflag->setProperty("tag", kdisplaytag);
        gpsunlockflag->setFixedSize(16, 16);
        gpsunlockflag->hide();
        tripavplaybtn = imagebutton(strip, "tripavplaybtn", QStringLiteral("Stored Videos"), QSize(20, 16));
        tripavplaybtn->move(50, 0);
        // With the button at x 50 the flag starts at 31 and, being 16 wide, ends at 46, which
        // leaves a gap of 3 pixels. setgpsflag uses the same distance when it moves the flag.
        gpsunlockflag->move(tripavplaybtn->x() - 19, 0);
        auto* l2 = new QHBoxLayout(rpendtripsheet);
        l2->setContentsMargins(4, 0, 0, 0);
        l2->addWidget(endtriplocation, 1);
        l2->addWidget(info);

        rpparkedsheet = sheet(rightpage, "rpparkedsheet");
        parkedinfo = htmllabel(rpparkedsheet, "parkedinfo");
        parkediconpanel = new QWidget(rpparkedsheet);
        parkediconpanel->setObjectName(QStringLiteral("parkediconpanel"));
        parkediconpanel->setProperty("tag", kdisplaytag);
        parkediconpanel->setFixedWidth(20);
        parkedAVPlaybtn = imagebutton(parkediconpanel, "parkedAVPlaybtn", QStringLiteral("Stored Videos"), QSize(20, 20));
        parkedAVPlaybtn->move(0, (designheight - 20) / 2);
        auto* l3 = new QHBoxLayout(rpparkedsheet);
        l3->setContentsMargins(4, 0, 0, 0);
        l3->addWidget(parkedinfo, 1);
        l3->addWidget(parkediconpanel);

        sidepanel = new QWidget(this);
        sidepanel->setObjectName(QStringLiteral("sidepanel"));
        setbackground(sidepanel, Qt::white);
        functionselbtn = imagebutton(sidepanel, "functionselbtn", QString(), QSize(20, 18));
        avreplaybtn = imagebutton(sidepanel, "avreplaybtn", QStringLiteral("Video Replay"), QSize(20, 18));
        avdownloadbtn = imagebutton(sidepanel, "avdownloadbtn", QStringLiteral("Video Download"), QSize(20, 18));
        functionselbtn->move(0, 0);
        avreplaybtn->move(0, 18);
        avdownloadbtn->move(0, 36);

        functionselectpanel = new QWidget(this);
        functionselectpanel->setObjectName(QStringLiteral("functionselectpanel"));
        functionselectpanel->resize(67, 21);
        funcbtn1 = imagebutton(functionselectpanel, "funcbtn1", QStringLiteral("Zoom to Location"), QSize(18, 19));
        funcbtn2 = imagebutton(functionselectpanel, "funcbtn2", QStringLiteral("Create Point of Interest"), QSize(18, 19));
        funcbtn1->move(1, 1);
        funcbtn2->move(20, 1);

        avselectcontainer = new tflyingcontainer(this);
        avselectcontainer->setObjectName(QStringLiteral("avselectcontainer"));
        avselectcontainer->setdelayedfocus(true);
        // Ties the container's closing to the clean-up of whatever it holds. The destructor takes
        // this callback away again, because it captures the row.
        avselectcontainer->fonclose = [this] { avselectcontainerClose(); };

        // The pictures are optional: without the data system or one of its lists the row still
        // works, with a blank button or flag.
        if (datasystem) {
            if (datasystem->pngimage18x16)
                parkedAVPlaybtn->setIcon(datasystem->pngimage18x16->icon(9));
            if (datasystem->PngImage16x16)
                gpsunlockflag->setPixmap(datasystem->PngImage16x16->pixmap(24));
        }

        // These four buttons need no handling in the row, so each goes straight to the owner with
        // itself as the sender, by which the owner can tell them apart.
        for (QToolButton* b : {tripavplaybtn, parkedAVPlaybtn, funcbtn1, funcbtn2})
            connect(b, &QToolButton::clicked, this, [this, b] { genericclickproc(b); });
        connect(functionselbtn, &QToolButton::clicked, this, [this] { functionselbtnClick(); });
        connect(avreplaybtn, &QToolButton::clicked, this, [this] { avbtnclick(avreplaybtn); });
        connect(avdownloadbtn, &QToolButton::clicked, this, [this] { avbtnclick(avdownloadbtn); });

        // All three timers repeat by nature. The menu and leave handlers stop their own timer
        // first and so act once per start, while the frame check keeps running until it finds the
        // mouse outside.
        delayedmenudisplay = new QTimer(this);
        delayedmenudisplay->setInterval(500);
        mouseleavetimer = new QTimer(this);
        mouseleavetimer->setInterval(100);
        onframechecktimer = new QTimer(this);
        onframechecktimer->setInterval(1000);
        connect(delayedmenudisplay, &QTimer::timeout, this, [this] { menutimer(); });
        connect(mouseleavetimer, &QTimer::timeout, this, [this] { leavetimer(); });
        connect(onframechecktimer, &QTimer::timeout, this, [this] { framechecktimer(); });

        fclickcontrol = new zqclickcontrolobject(this);
        fclickcontrol->setOnClick([this](QObject* s) { objectclick(s); });
        fclickcontrol->setOnDblClick([this](QObject* s) { objectdblclick(s); });
        fclickcontrol->setOnLongClick([this](QObject* s) { objectlongclick(s); });
        // Has to follow the creation of both the click control and the tagged widgets; anything
        // added to the row later is not picked up.
        addclickprocs(this);

        sidepanel->hide();
        functionselectpanel->hide();
        // Shrinks the panel to its buttons: funcbtn2 starts at 20 and is 18 wide, so its right
        // edge is 37 and the panel becomes 39 wide.
        functionselectpanel->resize(funcbtn2->geometry().right() + 2, functionselectpanel->height());
        // Qt holds back the resize event of a widget that has not been shown, so the children are
        // placed here once by hand.
        FrameResize();
    } catch (const std::exception& e) {
        report("Create", e);
    }
}

// Raises the stopping flag before anything else, so that enter and leave events arriving during
// the teardown no longer start timers.
Ttripsummarydisplayframe::~Ttripsummarydisplayframe()
{
    fstopping = true;
    delayedmenudisplay->stop();
    mouseleavetimer->stop();
    onframechecktimer->stop();
    try {
        // Disabled before it is deleted, and guarded by its own handler, so that a failure here is
        // logged and the rest of the destructor still runs.
        fclickcontrol->setdisable(true);
        delete fclickcontrol;
        fclickcontrol = nullptr;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Ttripsummarydisplayframe.Destroy Release Click Control Object : ")
                      + QString::fromUtf8(e.what()),
                  &e);
    }
    // The container still exists when this body ends. Without its callback, a close during the
    // deletion of the children cannot call into a row that is already partly destroyed.
    avselectcontainer->fonclose = nullptr;
}

void Ttripsummarydisplayframe::report(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Ttripsummarydisplayframe.") + QLatin1String(method) + QStringLiteral(" : ")
                  + QString::fromUtf8(e.what()),
              &e);
}

// Walks the whole tree and goes into untagged widgets too, since the page stacks carry no tag but
// the sheets inside them do. The row itself is not attached, as only children are visited.
void Ttripsummarydisplayframe::addclickprocs(QWidget* parent)
{
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        if (w->property("tag").toInt() == kdisplaytag) {
            fclickcontrol->attach(w);
            w->installEventFilter(this);
        }
        addclickprocs(w);
    }
}

// Lets tagged children report hover as if the mouse had entered or left the row. The event is only
// watched and goes on to the child as usual.
bool Ttripsummarydisplayframe::eventFilter(QObject* watched, QEvent* event)
{
    if (!fstopping) {
        if (event->type() == QEvent::Enter)
            FrameMouseEnter();
        else if (event->type() == QEvent::Leave)
            FrameMouseLeave();
    }
    return QWidget::eventFilter(watched, event);
}

void Ttripsummarydisplayframe::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!fstopping)
        FrameMouseEnter();
}

void Ttripsummarydisplayframe::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (!fstopping)
        FrameMouseLeave();
}

void Ttripsummarydisplayframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

// Places the columns from left to right. A QRect's right() is its last pixel, hence the + 1: the
// strip takes 0 to 7, the left page 8 to 86, the icon panel 87 to 111, and the right page starts
// at 112.
void Ttripsummarydisplayframe::FrameResize()
{
    try {
        const int h = height();
        activeled->setGeometry(0, 0, kledwidth, h);
        leftpage->setGeometry(activeled->geometry().right() + 1, 0, kleftwidth, h);
        iconpanel->setGeometry(leftpage->geometry().right() + 1, 0, kiconwidth, h);
        const int left = iconpanel->geometry().right() + 1;
        int w = width() - left;
        // The room for the side panel is kept free even while the panel is hidden, so the text
        // does not shift when hovering brings it up. Only fhidesidepanel gives these 20 pixels to
        // the right page.
        if (!fhidesidepanel)
            w -= ksidewidth;
        // A row narrower than its fixed columns would give a negative width, which is raised to
        // zero.
        rightpage->setGeometry(left, 0, std::max(0, w), h);
        sidepanel->setGeometry(width() - ksidewidth, 0, ksidewidth, h);
    } catch (const std::exception& e) {
        report("FrameResize", e);
    }
}

// ---------------------------------------------------------------- properties

void Ttripsummarydisplayframe::setsheetcolours(bool parked)
{
    // Skips the palette changes when the state stays the same, for instance when a row goes from
    // the start to the end of a trip.
    if (fsheetsparked == int(parked))
        return;
    fsheetsparked = int(parked);
    const QColor back = parked ? tripdbfunc::tcolor2qcolor(parkedcolour) : QColor(Qt::white);
    setbackground(this, back);
    setbackground(iconpanel, back);
    setbackground(parkediconpanel, back);
    setbackground(rpparkedsheet, back);
    setbackground(sidepanel, parked ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
    // Of these sheets only the duration sheet follows the parked colour; the others stay white in
    // both states. rpparkedsheet is missing from the list because it was coloured above.
    for (QWidget* w : {Leftpagetripsheet, leftpagestopsheet, rpstarttripsheet, rpstopsheet, rpendtripsheet})
        setbackground(w, parked && w == leftpagestopsheet ? back : QColor(Qt::white));
    const QColor text = parked ? QColor(Qt::white) : QColor(Qt::black);
    settextcolour(stopduration, text);
    settextcolour(parkedinfo, text);
}

// Selects the pages, bars, colours and picture for a type. Setting the same type again does
// nothing. A type outside the four cases keeps the former pages and colours, and only makes the
// icon visible and refreshes the strip.
void Ttripsummarydisplayframe::setmovementtype(amovementobjtypes value)
{
    try {
        if (value == fmovementtype)
            return;
        fmovementtype = value;
        displayicon->setVisible(true);
        int icon = ficonindex;
        switch (value) {
        case motstarttrip:
            // Rows run from the end of a trip at the top to its start at the bottom. The start
            // therefore joins only upwards, the end only downwards, a stop both ways, and a parked
            // period stands alone.
            icon = 7;
            topbar->show();
            bottombar->hide();
            break;
        case motstationary:
            icon = 4;
            topbar->show();
            bottombar->show();
            break;
        case motendtrip:
            icon = 8;
            topbar->hide();
            bottombar->show();
            break;
        case motparked:
            icon = 5;
            topbar->hide();
            bottombar->hide();
            break;
        default: break;
        }
        // Relies on the order of the enumeration, in which the trip types come before motparked.
        // settimedisplay and activetripcolorsetup depend on the same order.
        if (value <= motendtrip) {
            leftpage->setCurrentWidget(Leftpagetripsheet);
            timelabel->show();
            datelabel->show();
            rightpage->setCurrentWidget(value == motstarttrip    ? rpstarttripsheet
                                        : value == motstationary ? rpstopsheet
                                                                 : rpendtripsheet);
            leftpage->show();
            rightpage->show();
            setsheetcolours(false);
        } else if (value == motparked) {
            leftpage->setCurrentWidget(leftpagestopsheet);
            timelabel->hide();
            datelabel->hide();
            rightpage->setCurrentWidget(rpparkedsheet);
            setsheetcolours(true);
        }
        // The picture is loaded and scaled only when the index changes, so rows that are used
        // again for the same kind of item keep their pixmap.
        if (icon != ficonindex) {
            ficonindex = icon;
            if (datasystem && datasystem->stdstatusimages) {
                // Sized once here, without smooth scaling: the label then draws it as it is.
                QPixmap image = datasystem->stdstatusimages->pixmap(icon);
                if (!image.isNull() && image.size() != displayicon->size())
                    image = image.scaled(displayicon->size(), Qt::KeepAspectRatio, Qt::FastTransformation);
                displayicon->setPixmap(image);
            }
        }
        // Comes last because the strip depends on the new type and, when it is not highlighted, on
        // the window colour that setsheetcolours has just set.
        activetripcolorsetup();
    } catch (const std::exception& e) {
        report("setmovementtype", e);
    }
}

// Parked rows return at once, since their time labels are hidden. The packed UTC value is turned
// into local time and split over two labels, such as "Mon 14:05" above "03 Feb 2025". The English
// locale keeps the names the same whatever the system language is.
void Ttripsummarydisplayframe::settimedisplay(std::uint32_t packedutc)
{
    try {
        if (fmovementtype >= motparked)
            return;
        const QDateTime local = tripdbfunc::localof(packedutc);
        const QLocale en(QLocale::English);
        const QString t = QStringLiteral("<P align=\"right\">") + en.toString(local, QStringLiteral("ddd hh:mm"))
                          + QStringLiteral("</P>");
        const QString d = QStringLiteral("<P align=\"right\">") + en.toString(local, QStringLiteral("dd MMM yyyy"))
                          + QStringLiteral("</P>");
        sethtml(timelabel, t);
        sethtml(datelabel, d);
    } catch (const std::exception& e) {
        report("settimedisplay", e);
    }
}

// Writes the location into the label of the current type. Stops and parked periods also get
// fstoppedtimeinfo on a second line, so that text has to be set before this call; changing it
// later does not update the label. Start and end locations go in at full length and wrap.
void Ttripsummarydisplayframe::setlocation(const QString& value)
{
    try {
        const auto shortened = [&](QLabel* label) {
            // The label takes the italic 8 point font used for measuring, because the text is
            // shown inside italic markup and would otherwise be cut at the wrong place.
            QFont f = label->font();
            f.setPointSize(8);
            f.setItalic(true);
            label->setFont(f);
            int width = label->contentsRect().width();
            // A label that has not been laid out yet has no useful width, so it is worked out from
            // the page: 8 pixels go for the margins, and 20 more for the icon panel beside
            // parkedinfo. On a page 180 wide this gives 172 for a stop and 152 for a parked
            // period.
            if (width < 20)
                width = rightpage->width() - 8 - (label == parkedinfo ? 20 : 0);
            return choptexttolabelheight(value, f, std::int16_t(std::max(20, width)), 2);
        };
        QString html;
        switch (fmovementtype) {
        case motstarttrip:
            html = QStringLiteral("<P align=\"left\">") + value + QStringLiteral("</P>");
            sethtml(starttriplocation, html);
            break;
        case motstationary:
            html = QStringLiteral("<P align=\"center\"><FONT color=\"#808080\"><I>") + shortened(stoppedlocation)
                   + QStringLiteral("</I></FONT><BR>") + fstoppedtimeinfo + QStringLiteral("</P>");
            sethtml(stoppedlocation, html);
            break;
        case motendtrip:
            html = QStringLiteral("<P align=\"left\">") + value + QStringLiteral("</P>");
            sethtml(endtriplocation, html);
            break;
        case motparked:
            html = QStringLiteral("<P align=\"center\"><I>") + shortened(parkedinfo) + QStringLiteral("</I><BR>")
                   + fstoppedtimeinfo + QStringLiteral("</P>");
            sethtml(parkedinfo, html);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        report("setlocation", e);
    }
}


// Zero hides the label and leaves its old text in place, which the next count other than zero
// overwrites. In the markup displayhtml turns size="8" into 8 points and idx:22 into a picture of
// the shared list.
void Ttripsummarydisplayframe::setstoppedcnt(std::uint32_t value)
{
    try {
        fstopcnt = value;
        stopcount->setVisible(value != 0);
        if (value != 0) {
            const QString html = QStringLiteral("<P align=\"right\"><FONT face=\"Tahoma\" size=\"8\"><IMG src=\"idx:22\" "
                                                "align=\"middle\"> ")
                                 + QString::number(value) + QStringLiteral("</FONT></P>");
            sethtml(stopcount, html);
        }
    } catch (const std::exception& e) {
        report("setstoppedcnt", e);
    }
}

void Ttripsummarydisplayframe::seteventcnt(std::uint32_t value)
{
    try {
        feventcnt = value;
        eventcount->setVisible(value != 0);
        if (value != 0) {
            const QString html = QStringLiteral("<P align=\"right\"><FONT face=\"Tahoma\" size=\"8\"><IMG src=\"idx:23\" "
                                                "align=\"middle\"> ")
                                 + QString::number(value) + QStringLiteral("</FONT></P>");
            sethtml(eventcount, html);
        }
    } catch (const std::exception& e) {
        report("seteventcnt", e);
    }
}

// Puts the flag left of the video button, at x 31, or at x 52 in the button's place when that is
// hidden. The position is worked out only here, so the button's visibility has to be settled
// before this call.
void Ttripsummarydisplayframe::setgpsflag(bool value)
{
    try {
        gpsunlockflag->setVisible(value);
        // isHidden tells whether the button itself was hidden. isVisible would also be false
        // whenever the end sheet is not the page on show.
        if (!value || !tripavplaybtn->isHidden())
            gpsunlockflag->move(tripavplaybtn->x() - 19, gpsunlockflag->y());
        else
            gpsunlockflag->move(tripavplaybtn->x() + 2, gpsunlockflag->y());
    } catch (const std::exception& e) {
        report("setgpsflag", e);
    }
}

// True takes the side panel away and gives its width to the text. False only reserves the width
// again; the panel itself comes back with the next hover, through menutimer.
void Ttripsummarydisplayframe::setsidepanel(bool value)
{
    if (value == fhidesidepanel)
        return;
    fhidesidepanel = value;
    if (value)
        sidepanel->hide();
    FrameResize();
}

void Ttripsummarydisplayframe::setactivetrip(bool value)
{
    if (value == factivetrip)
        return;
    factivetrip = value;
    activetripcolorsetup();
}

void Ttripsummarydisplayframe::setactivetripcolor(std::uint32_t value)
{
    if (value == factivetripcolor)
        return;
    factivetripcolor = value;
    activetripcolorsetup();
}

// The strip is coloured only for an active trip row; otherwise it takes the window colour and
// blends in. A colour of clNone stands for the default active colour.
void Ttripsummarydisplayframe::activetripcolorsetup()
{
    try {
        if (fmovementtype >= motparked || !factivetrip)
            activeled->setbrush(palette().color(QPalette::Window));
        else
            activeled->setbrush(tripdbfunc::tcolor2qcolor(factivetripcolor == tripdbfunc::clNone ? defaultactivecolour
                                                                                                 : factivetripcolor));
    } catch (const std::exception& e) {
        report("activetripcolorsetup", e);
    }
}

// ---------------------------------------------------------------- clicks

void Ttripsummarydisplayframe::objectclick(QObject*)
{
    try {
        if (onpanelclick)
            onpanelclick(this);
    } catch (const std::exception& e) {
        report("objectclick", e);
    }
}

void Ttripsummarydisplayframe::objectlongclick(QObject*)
{
    try {
        if (onpanellongclick)
            onpanellongclick(this);
    } catch (const std::exception& e) {
        report("objectlongclick", e);
    }
}

// A double click on the status picture goes to the owner as a click on that picture. Anywhere else
// on the surface it counts as a double click on the row.
void Ttripsummarydisplayframe::objectdblclick(QObject* sender)
{
    try {
        if (sender == displayicon)
            genericclickproc(displayicon);
        else if (OnpanelDblClick)
            OnpanelDblClick(this);
    } catch (const std::exception& e) {
        report("objectdblclick", e);
    }
}

// Passes the row together with the widget that was used, so one owner procedure can serve many
// rows and still tell the commands apart.
void Ttripsummarydisplayframe::genericclickproc(QObject* sender)
{
    try {
        if (onclickprocedure)
            onclickprocedure(this, sender);
    } catch (const std::exception& e) {
        report("genericclickproc", e);
    }
}

// ---------------------------------------------------------------- hover

bool Ttripsummarydisplayframe::mouseinside() const
{
    // An owner can supply its own test through fmouseinside; without one, the row's own area
    // decides.
    return fmouseinside ? fmouseinside() : MouseInsideControl(this);
}

void Ttripsummarydisplayframe::closecontainer()
{
    if (avselectcontainer->control())
        avselectcontainer->closecontainer();
}

// Runs for the row and for each tagged child the mouse enters. Every call restarts the half second
// wait, so the side panel appears once the mouse has stopped crossing from one child to another.
void Ttripsummarydisplayframe::FrameMouseEnter()
{
    mouseleavetimer->stop();
    fhovered = true;
    onframechecktimer->start();
    delayedmenudisplay->start();
}

// A leave event may only mean that the mouse went to another child, so nothing is hidden yet. The
// leave timer looks again after 100 ms, unless an enter event stops it first.
void Ttripsummarydisplayframe::FrameMouseLeave()
{
    mouseleavetimer->stop();
    if (fhovered) {
        delayedmenudisplay->stop();
        mouseleavetimer->start();
    }
}

// Shows the side panel if the row is still hovered. If it is not, an open picker or function menu
// is closed as well, since the button it belongs to is gone.
void Ttripsummarydisplayframe::menutimer()
{
    try {
        delayedmenudisplay->stop();
        if (fhidesidepanel)
            return;
        sidepanel->setVisible(fhovered);
        if (sidepanel->isHidden())
            closecontainer();
    } catch (const std::exception& e) {
        report("delayedmenudisplayTimer", e);
    }
}

void Ttripsummarydisplayframe::leavetimer()
{
    try {
        mouseleavetimer->stop();
        // If the mouse is still inside, the leave came from a move within the row and everything
        // stays as it is. fhovered is cleared before the panels go, so a late menutimer cannot
        // show them again.
        if (!mouseinside() && fhovered && !fhidesidepanel) {
            fhovered = false;
            onframechecktimer->stop();
            sidepanel->hide();
            functionselectpanel->hide();
            closecontainer();
        }
    } catch (const std::exception& e) {
        report("mouseleavetimerTimer", e);
    }
}

// Checks once a second while the row is hovered, for the case that no leave event arrives, and
// then takes the same path as the leave timer.
void Ttripsummarydisplayframe::framechecktimer()
{
    if (!mouseinside()) {
        onframechecktimer->stop();
        leavetimer();
    }
}

// ---------------------------------------------------------------- function menu and video

void Ttripsummarydisplayframe::functionselbtnClick()
{
    try {
        amainformservices* s = mainformservices();
        const bool editmap = s && s->haseditmap(fassetdetails.orgid);
        // The second button is offered only when the asset's organisation has an edit map. The
        // panel is cut to the last button in use: 20 pixels wide with funcbtn1 alone, 39 with
        // both.
        QToolButton* last = editmap ? funcbtn2 : funcbtn1;
        funcbtn2->setVisible(editmap);
        functionselectpanel->resize(last->geometry().right() + 2, functionselectpanel->height());
        avselectcontainer->setcontrol(functionselectpanel);
        // Offset by the panel's own width to the left, so that it opens beside the button and over
        // the row's text.
        avselectcontainer->showfrom(functionselbtn, QPoint(-functionselectpanel->width(), 0));
    } catch (const std::exception& e) {
        report("functionselbtnClick", e);
    }
}

// Opens the channel picker for replay or download. Replay is done with one channel click, through
// avchannelselected. Download allows several channels: closing the picker stores them in
// fdownloadtag, and a click on the download button straight afterwards sends them.
void Ttripsummarydisplayframe::avbtnclick(QObject* sender)
{
    try {
        // A click within 200 ms of the picker's closing is taken as the press that closed it, and
        // so as the confirmation. If the picker closed at 1000 ms, a click at 1120 sends the
        // request, while one at 1500 opens the picker again with the same channels selected.
        if (sender == avdownloadbtn && fdownloadtag > 0
            && zqmillisecondsbetween(fnow(), fdownloadclicktime) < 200) {
            if (onclickprocedure) {
                // The row has one info object and fills it anew for each request, so the owner
                // must read it during the call and not keep it for later.
                finfoobj->numberinfo = fdownloadtag;
                finfoobj->stringinfo = QStringLiteral("VIDEODOWNLOAD");
                onclickprocedure(this, finfoobj.get());
            }
            // Cleared even when no owner procedure is set, so that the same selection cannot be
            // sent twice.
            fdownloadtag = 0;
            return;
        }
        const auto& make = assetvideoparts().picker;
        if (!make)
            return; // no video library: nothing to pick from
        // Has to come before fpicker takes the new picker, because the close handler clears away
        // whatever picker fpicker holds at that time.
        closecontainer();
        avideochannelpicker* p = make(this);
        if (!p)
            return;
        fpicker = p;
        // The channel count and the orientation are set before BuildSelector is called. One device
        // type gets six channels, the others four.
        p->fnochannels = fassetdetails.videodevtype == dtvelmoraR7410 ? 6 : 4;
        p->forientation = avohorizontal;
        // Remembers which button opened the picker; the close handler compares it with the
        // download button to decide whether to keep the selection.
        p->fclickowner = qobject_cast<QWidget*>(sender);
        p->BuildSelector();
        p->widget()->setFixedHeight(20);
        avselectcontainer->setcontrol(p->widget());
        if (sender == avreplaybtn) {
            p->fselecttype = avstsingleclick;
            p->fchannelclickfunc = [this](avideochannelpicker* picker) { avchannelselected(picker); };
        } else {
            // Brings back the channels left from an earlier picker that was closed without a
            // confirming click. The value is then reset below, so opening the replay picker drops
            // it too.
            p->setselectbtns(fdownloadtag);
            p->fselecttype = avstavselect;
        }
        fdownloadtag = 0;
        avselectcontainer->adjustSize();
        avselectcontainer->showfrom(qobject_cast<QWidget*>(sender), QPoint(-p->widget()->width(), 0));
    } catch (const std::exception& e) {
        report("avbtnclick", e);
    }
}

// Empties the container after it closes. A picker is made for one use and deleted, while the
// function panel belongs to the row for good and is only put back and hidden.
void Ttripsummarydisplayframe::avselectcontainerClose()
{
    try {
        if (avideochannelpicker* p = fpicker) {
            // Cleared before the rest, so that a second call, should detaching the control cause
            // one, does not treat the same picker twice.
            fpicker = nullptr;
            if (p->fclickowner == avdownloadbtn) {
                // The time is stored along with the selection, because avbtnclick needs both to
                // tell a confirming click from a new one.
                fdownloadtag = p->fselectedbtns;
                fdownloadclicktime = fnow();
            }
            QWidget* w = p->widget();
            avselectcontainer->setcontrol(nullptr);
            w->hide();
            // Deleted later and not at once, because this can run inside the picker's own click
            // callback, by way of avchannelselected and closecontainer.
            w->deleteLater();
        } else if (QWidget* c = avselectcontainer->control()) {
            avselectcontainer->setcontrol(nullptr);
            if (c == functionselectpanel) {
                // Makes the panel a child of the row again, so that the next functionselbtnClick
                // finds it and it is destroyed together with the row.
                c->setParent(this);
                c->hide();
            }
        }
    } catch (const std::exception& e) {
        report("avselectcontainerClose", e);
    }
}

void Ttripsummarydisplayframe::avchannelselected(avideochannelpicker* picker)
{
    if (fstopping || !picker)
        return;
    try {
        // Read before the container closes, since closing gives the picker up for deletion. The
        // owner is called last, when the popup is already out of the way.
        const int channel = picker->fselectedbutton;
        avselectcontainer->closecontainer();
        if (onclickprocedure) {
            finfoobj->numberinfo = channel;
            finfoobj->stringinfo = QStringLiteral("VIDEOREPLAY");
            onclickprocedure(this, finfoobj.get());
        }
    } catch (const std::exception& e) {
        report("avchannelselected", e);
    }
}
