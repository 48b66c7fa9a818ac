/*
 * Shows one place of a result list as a light row and reports clicks, mouse-over and moves through
 * callbacks its owner sets. Records enter by setplacerecord, positions by posrecordupdate and
 * applyposition; storerecord keeps the row's copy and its slot in the shared result set alike.
 * Selection and mouse-over meet in setpanelcolors, which paints the row and has the buttons made
 * when first needed. A location is reported either directly or after a details request, and
 * fdetailbusy holds back further requests and button clicks meanwhile. Deferred calls test
 * stopping before they act.
 */
#include "webpanel/googleplacefrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_clickcontrol.h"
#include "foundation/strfunc_measure.h"
#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <stdexcept>

namespace {

const QColor kselected(19, 125, 255);
const QColor khover(240, 240, 240);
const QColor kgrey(128, 128, 128);
constexpr int ktopheight = 24;
constexpr int kseparator = 2;
constexpr int kiconwidth = 30;

// Whether the text surely fits on one line of width: the sum of its
// characters' advances, with room for kerning, is within it. Only for plain
// characters below the combining marks, whose shapes do not join. The
// advances are kept for the last font asked (rows share one font).
bool fitsoneline(const QString& text, const QFont& font, int width)
{
    if (text.isEmpty())
        return true;
    static QFont lastfont;
    static std::array<int, 0x300> advances{};
    static bool filled = false;
    // Another font empties the table. -1 marks an advance not measured yet, as 0 is a possible
    // width. The table is shared without a lock, so the function belongs to the main thread.
    if (!filled || !(font == lastfont)) {
        advances.fill(-1);
        lastfont = font;
        filled = true;
    }
    const QFontMetrics fm(font);
    int sum = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Control characters, a line break among them, and characters from 0x300 up are left to
        // the full measurement.
        if (u >= advances.size() || u < 0x20)
            return false;
        int& a = advances[u];
        if (a < 0)
            a = fm.horizontalAdvance(c);
        sum += a;
        // Whole-number form of "more than nine tenths of the width": at 319 pixels a sum of 287
        // still passes and 288 does not. A refusal costs just the slower measurement, while a
        // wrong yes would cut the text off.
        if (sum * 10 > width * 9)
            return false;
    }
    return true;
}

// The palette's window colour is seen only if the widget fills its own background, so both are
// set.
void paint(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void textcolour(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText); // names from outside are text, never markup
    return l;
}

void setimage(QToolButton* b, int index)
{
    // The index is kept as a property even when there is no image list to take the icon from.
    b->setProperty("imageindex", index);
    if (datasystem && datasystem->googlemapfuncimages)
        b->setIcon(QIcon(datasystem->googlemapfuncimages->pixmap(index)));
}

} // namespace

// Attaches the click control to the widgets below control whose tag property is 99. The search
// goes down through unmarked widgets too, so a marked label inside an unmarked panel is found;
// control itself is not attached. A property that is not set reads as 0 and does not match.
void addclickprocs(QWidget* control, zqclickcontrolobject* click)
{
    if (!control || !click)
        return;
    for (QObject* o : control->children())
        if (auto* w = qobject_cast<QWidget*>(o)) {
            if (w->property("tag").toInt() == 99)
                click->attach(w);
            addclickprocs(w, click);
        }
}

Tgoogleplaceframe::Tgoogleplaceframe(QWidget* owner) : QFrame(owner)
{
    // The panel makes hundreds of rows at a time, so a row is kept light: its
    // controls are placed by layoutcontrols (no layout objects, whose set-up
    // posts requests the event queue compares one by one), the separator is
    // painted, and the two buttons with their panel are made at the first
    // mouse-over, the only time they show.
    // White and black text before the children are made: they inherit it
    // without a palette change going through them.
    QPalette start = palette();
    start.setColor(QPalette::Window, Qt::white);
    start.setColor(QPalette::WindowText, Qt::black);
    setPalette(start);
    setAutoFillBackground(true);
    resize(349, kdesignheight);
    setFixedHeight(kdesignheight);

    fulltextbackpanel = new QWidget(this);
    fulltextbackpanel->setObjectName(QStringLiteral("fulltextbackpanel"));
    topinfopanel = new QWidget(fulltextbackpanel);
    topinfopanel->setObjectName(QStringLiteral("topinfopanel"));
    placetypeimage = label(topinfopanel, "placetypeimage");
    placename = label(topinfopanel, "placename");
    QFont f = placename->font();
    f.setPixelSize(13);
    placename->setFont(f);
    distancelabel = label(topinfopanel, "distancelabel");
    distancelabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeaddress = label(fulltextbackpanel, "placeaddress");
    QFont g = placeaddress->font();
    g.setPixelSize(11);
    placeaddress->setFont(g);
    placeaddress->setWordWrap(true);
    placeaddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    mouseleavetimer = new QTimer(this);
    // The time a row stays highlighted after the mouse has left it; coming back sooner cancels the
    // change.
    mouseleavetimer->setInterval(100);
    connect(mouseleavetimer, &QTimer::timeout, this, [this] { mouseleavetimerTimer(); });

    for (QWidget* w : {topinfopanel, fulltextbackpanel})
        w->setAutoFillBackground(true);
    textcolour(placeaddress, kgrey);
    fpaintedstate = 0; // white, not under the mouse
    layoutcontrols();

    fclickcontrol = new zqclickcontrolobject(this);
    fclickcontrol->setLongClickDuration(500);
    fclickcontrol->setclickdelay(150);
    fclickcontrol->setOnClick([this](QObject*) {
        if (fonclickevent && !stopping)
            fonclickevent(this);
    });
    fclickcontrol->setOnDblClick([this](QObject*) {
        if (fdblclickevent && !stopping)
            fdblclickevent(this);
    });
    try {
        // The row's text controls report clicks (the buttons do not).
        for (QWidget* w : {static_cast<QWidget*>(fulltextbackpanel), topinfopanel, static_cast<QWidget*>(placetypeimage),
                           static_cast<QWidget*>(placename), static_cast<QWidget*>(distancelabel),
                           static_cast<QWidget*>(placeaddress)})
            fclickcontrol->attach(w);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tgoogleplaceframe.Create addclickprocs : ") + QString::fromStdString(e.what()), &e);
    }
}

void Tgoogleplaceframe::makebuttons()
{
    // setpanelcolors calls this whenever it repaints a row under the mouse, so a second call must
    // end here.
    if (iconpanel)
        return;
    iconpanel = new QWidget(this);
    iconpanel->setObjectName(QStringLiteral("iconpanel"));
    iconpanel->setAutoFillBackground(true);
    zoombtn = new QToolButton(iconpanel);
    zoombtn->setObjectName(QStringLiteral("zoombtn"));
    directionsbtn = new QToolButton(iconpanel);
    directionsbtn->setObjectName(QStringLiteral("directionsbtn"));
    directionsbtn->setToolTip(QStringLiteral("Get Directions"));
    connect(zoombtn, &QToolButton::clicked, this, [this] { zoombtnClick(); });
    connect(directionsbtn, &QToolButton::clicked, this, [this] { directionsbtnClick(); });
    // The buttons start hidden; setpanelcolors shows them with the mouse-over state.
    zoombtn->hide();
    directionsbtn->hide();
    layoutcontrols();
    // A child made after its parent was shown stays hidden until it is shown itself.
    iconpanel->show();
}

void Tgoogleplaceframe::layoutcontrols()
{
    // The text on the left, the buttons' column on the right, the separator below;
    // in the text, the kind icon, the name and the distance on a line of their own.
    const int w = width(), body = std::max(0, height() - kseparator);
    const int textwidth = std::max(0, w - kiconwidth);
    fulltextbackpanel->setGeometry(0, 0, textwidth, body);
    topinfopanel->setGeometry(0, 0, textwidth, ktopheight);
    placetypeimage->setGeometry(0, 0, 28, ktopheight);
    int namewidth = textwidth - 28 - 4;
    // Asked relative to the row, because isVisible would be false for a label of a row that is not
    // on the screen yet, and its place would then not be kept free.
    if (distancelabel->isVisibleTo(this)) {
        // In a row 349 wide the text part is 319. A distance text of 46 pixels gives dw 50 and
        // starts at 265; the name gets 287 - 56 = 231 and ends at 259, which leaves a gap of 6.
        const int dw = distancelabel->fontMetrics().horizontalAdvance(distancelabel->text()) + 4;
        distancelabel->setGeometry(textwidth - 4 - dw, 0, dw, ktopheight);
        namewidth -= dw + 6;
    }
    placename->setGeometry(28, 0, std::max(0, namewidth), ktopheight);
    placeaddress->setGeometry(0, ktopheight, textwidth, std::max(0, body - ktopheight));
    if (iconpanel) {
        iconpanel->setGeometry(textwidth, 0, kiconwidth, body);
        const QSize b = zoombtn->sizeHint();
        zoombtn->setGeometry(0, 0, kiconwidth, b.height());
        directionsbtn->setGeometry(0, b.height() + 6, kiconwidth, b.height());
    }
}

void Tgoogleplaceframe::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layoutcontrols();
}

void Tgoogleplaceframe::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    // layoutcontrols ends the child widgets kseparator pixels above the bottom, so this strip is
    // not covered by them.
    p.fillRect(0, height() - kseparator, width(), kseparator, khover);
}

Tgoogleplaceframe::~Tgoogleplaceframe()
{
    // Set before anything else, so a callback started from here on finds the row closing. The
    // owner's close procedure runs while the row's members still exist.
    stopping = true;
    try {
        mouseleavetimer->stop();
        // No request thread touches a row: the end of its details request
        // reaches it on the main thread, through a guard that sees it gone.
        if (fcloseprocedure)
            fcloseprocedure(this);
    } catch (const std::exception& e) {
        fault("Destroy", e);
    }
}

void Tgoogleplaceframe::fault(const char* operation, const std::exception& e) const
{
    logfaults(QStringLiteral("Tgoogleplaceframe.") + QLatin1String(operation) + QStringLiteral(" : ")
                  + QString::fromStdString(e.what()),
              &e);
}

// Keeps the row's copy and the result set's entry the same. A row without a set, or with an index
// outside it, keeps just its own copy, so a set that has become shorter is not written past its
// end.
void Tgoogleplaceframe::storerecord(const zqplacerecord& record)
{
    fplacerecord = record;
    if (fresultslist && fresultsindex >= 0 && std::size_t(fresultsindex) < fresultslist->resultlist.size())
        fresultslist->resultlist[std::size_t(fresultsindex)] = record;
}

void Tgoogleplaceframe::setplacerecord(const zqplacerecord& record)
{
    try {
        storerecord(record);
        updatedisplay();
    } catch (const std::exception& e) {
        fault("setplacerecord", e);
    }
}

// Puts the record into the controls and fits the row's height to the address. The distance text
// must be set before layoutcontrols, which measures it to place the name.
void Tgoogleplaceframe::updatedisplay()
{
    if (stopping)
        return;
    try {
        placename->setText(fplacerecord.maintext);
        placeaddress->setText(fplacerecord.secondarytext);
        if (datasystem && datasystem->placetypeimages)
            placetypeimage->setPixmap(datasystem->placetypeimages->pixmap(fplacerecord.placetype));
        placetypeimage->setProperty("imageindex", int(fplacerecord.placetype));
        // distancetext gives empty text for a distance that is none, so such a record hides the
        // label just as one without a distance does.
        const QString distance = fplacerecord.distanceactive ? distancetext(fplacerecord.distance) : QString();
        distancelabel->setVisible(!distance.isEmpty());
        distancelabel->setText(distance);
        // A long address makes the row taller by what it needs beyond its place.
        const int room = kdesignheight - ktopheight - kseparator;
        const int width = std::max(1, this->width() - kiconwidth);
        const QFont& font = placeaddress->font();
        // The quick test spares most of the text measuring in long lists; 0 means that the address
        // fits the room it has.
        const int need = fitsoneline(fplacerecord.secondarytext, font, width)
                             ? 0
                             : textlinespixelheight(fplacerecord.secondarytext, font, width);
        // An address that needs 14 pixels more than the room makes the row kdesignheight + 14
        // high; a shorter one leaves it at kdesignheight.
        setFixedHeight(kdesignheight + std::max(0, need - room));
        // Called explicitly, since an unchanged height brings no resize event although the texts
        // may have changed.
        layoutcontrols();
    } catch (const std::exception& e) {
        fault("updatedisplay", e);
    }
}

void Tgoogleplaceframe::setselected(bool value)
{
    if (fselected == value)
        return;
    fselected = value;
    setpanelcolors();
}

// Turning the display of the whole list on asks for this row's location; turning it off just drops
// the flag, which applyposition reads.
void Tgoogleplaceframe::setalldisplayed(bool value)
{
    if (falldisplayed == value)
        return;
    falldisplayed = value;
    if (value)
        triggerlocationinfo();
}

void Tgoogleplaceframe::setpanelcolors()
{
    if (stopping)
        return;
    try {
        // Selection outranks mouse-over: a selected row keeps its blue under the mouse.
        const QColor back = fselected ? kselected : fmouseover ? khover : QColor(Qt::white);
        // A palette change goes through every child: made only when the state changed.
        const int state = (fselected ? 1 : 0) | (fmouseover ? 2 : 0);
        // Bit 0 is the selection and bit 1 the mouse, so a selected row under the mouse is 3. The
        // colours of 1 and 3 are equal, but the buttons differ, so both bits count.
        if (state == fpaintedstate)
            return;
        fpaintedstate = state;
        // Comes before the painting, so that a button panel made just now gets the background too.
        if (fmouseover)
            makebuttons();
        for (QWidget* w : {static_cast<QWidget*>(this), topinfopanel, fulltextbackpanel})
            paint(w, back);
        if (iconpanel)
            paint(iconpanel, back);
        const QColor fore = setlabelcolor(back);
        textcolour(placename, fore);
        textcolour(distancelabel, fore);
        // The address is grey on light rows and takes the white of the name where setlabelcolor
        // chooses white.
        textcolour(placeaddress, fore == QColor(Qt::white) ? fore : kgrey);
        if (zoombtn) {
            zoombtn->setVisible(fmouseover);
            directionsbtn->setVisible(fmouseover);
        }
        if (fmouseover) {
            setimage(directionsbtn, fselected ? 12 : 0);
            setimage(zoombtn, fselected ? 62 : 25);
        }
    } catch (const std::exception& e) {
        fault("setpanelcolors", e);
    }
}

// Has the row's location reported to the owner. A locked location needs no request and is reported
// through the event queue; otherwise details are requested first, and the report follows from
// enddetailsproc. While a request is under way a further call does nothing.
void Tgoogleplaceframe::triggerlocationinfo()
{
    if (stopping)
        return;
    try {
        if (fplacerecord.locationlocked) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!stopping && flocationinfoproc)
                        flocationinfoproc(this);
                },
                Qt::QueuedConnection);
        } else if (fdetailsrequestproc && !fdetailbusy) {
            // Raised before the call, so a request that ends within it finds the flag set and can
            // lower it.
            fdetailbusy = true;
            fdetailsrequestproc(this);
        }
    } catch (const std::exception& e) {
        fault("triggerlocationinfo", e);
    }
}

// Ends a details request: the report is queued, not made here, and the busy flag is lowered
// whether or not the queuing succeeds, so that a later request is possible.
void Tgoogleplaceframe::enddetailsproc()
{
    try {
        vo::debuglog::message(QStringLiteral("2. enddetailsproc"));
        if (!stopping)
            QMetaObject::invokeMethod(this, [this] { peformenddetailsproc(); }, Qt::QueuedConnection);
        fdetailbusy = false;
    } catch (const std::exception& e) {
        fdetailbusy = false;
        fault("enddetailsproc", e);
    }
}

void Tgoogleplaceframe::peformenddetailsproc()
{
    if (stopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("4. peformenddetailsproc"));
        if (flocationinfoproc)
            flocationinfoproc(this);
    } catch (const std::exception& e) {
        fault("peformenddetailsproc", e);
    }
}

void Tgoogleplaceframe::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    FrameMouseEnter();
}

void Tgoogleplaceframe::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    FrameMouseLeave();
}

void Tgoogleplaceframe::FrameMouseEnter()
{
    try {
        // Returning within the timer's interval stops the pending change, and the row stays
        // highlighted without a repaint or a second report.
        mouseleavetimer->stop();
        if (fmouseover)
            return;
        fmouseover = true;
        setpanelcolors();
        if (fmouseenterexitproc)
            fmouseenterexitproc(this);
    } catch (const std::exception& e) {
        fault("FrameMouseEnter", e);
    }
}

// Does not end the mouse-over itself but starts the timer, whose handler does.
void Tgoogleplaceframe::FrameMouseLeave()
{
    try {
        mouseleavetimer->stop();
        if (fmouseover)
            mouseleavetimer->start();
    } catch (const std::exception& e) {
        fault("FrameMouseLeave", e);
    }
}

void Tgoogleplaceframe::mouseleavetimerTimer()
{
    try {
        // The timer repeats by nature; stopping it here makes it fire once for each leaving.
        mouseleavetimer->stop();
        if (!fmouseover)
            return;
        fmouseover = false;
        setpanelcolors();
        if (fmouseenterexitproc)
            fmouseenterexitproc(this);
    } catch (const std::exception& e) {
        fault("mouseleavetimerTimer", e);
    }
}

void Tgoogleplaceframe::directionsbtnClick()
{
    // A click during a details request is dropped, not kept for later.
    if (!fdetailbusy && froutebtnclick)
        froutebtnclick(this);
}

void Tgoogleplaceframe::zoombtnClick()
{
    if (!fdetailbusy && fzoombtnclick)
        fzoombtnclick(this);
}

void Tgoogleplaceframe::posrecordupdate(const auipositionrecord& record)
{
    if (stopping)
        return;
    // The record and the result set belong to the main thread: the position goes there.
    const double longitude = record.longitude, latitude = record.latitude;
    const QString description = record.posdesc;
    QMetaObject::invokeMethod(
        this, [this, longitude, latitude, description] { applyposition(longitude, latitude, description); },
        Qt::QueuedConnection);
}

// Takes a new position on the main thread. The values are compared exactly, so a repeated report
// ends without a store, a repaint or a callback.
void Tgoogleplaceframe::applyposition(double longitude, double latitude, const QString& description)
{
    if (stopping)
        return;
    try {
        const bool moved = longitude != fplacerecord.location.x || latitude != fplacerecord.location.y;
        const bool textchanged = description != fplacerecord.secondarytext;
        if (!moved && !textchanged)
            return;
        zqplacerecord r = fplacerecord;
        r.location = afloatpoint{longitude, latitude};
        r.secondarytext = description;
        // Stored before the callback below, so the owner finds the new position in the row and in
        // the result set.
        storerecord(r);
        // A move alone changes nothing the row shows, so the texts are set and measured again just
        // for a new description.
        if (textchanged)
            updatedisplay();
        // The owner hears of a move when the place is selected or the whole list is displayed; in
        // other cases the new position is merely kept.
        if (moved && (fselected || falldisplayed) && flocationmoveproc)
            flocationmoveproc(this);
    } catch (const std::exception& e) {
        fault("posrecordupdate", e);
    }
}
