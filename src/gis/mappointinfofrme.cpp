// The point info panel of a map information click.

#include "gis/mappointinfofrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "gis/mapfrme.h"
#include "gis/mapfrme_services.h"
#include "gis/tatukgisfunc_descpos.h"
#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <thread>

namespace {

QString centred(const QString& text) { return QStringLiteral("<P align=\"center\">") + text + QStringLiteral("</P>"); }

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

// The panel is a child of the map frame, yet it reads keys, wheel and presses through a filter on
// the whole application, so it reacts without having the focus.
Tmappointinfoframe::Tmappointinfoframe(Tmapframe* owner) : QWidget(owner), fownermap(owner)
{
    setObjectName(QStringLiteral("mappointinfoframe"));
    resize(308, 74);
    // A plain child widget does not paint its own background, and the map would show through; the
    // fill makes the white palette colour take effect.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 2, 2);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    Image1->setAlignment(Qt::AlignCenter);
    row->addWidget(Image1);
    auto* texts = new QVBoxLayout;
    locationdescription = new QLabel(this);
    locationdescription->setTextFormat(Qt::RichText);
    locationdescription->setWordWrap(true);
    locationdescription->setFont(QFont(QStringLiteral("Tahoma"), 8));
    locationlnglat = new QLabel(this);
    locationlnglat->setAlignment(Qt::AlignCenter);
    locationlnglat->setStyleSheet(QStringLiteral("color: grey"));
    texts->addWidget(locationdescription, 1);
    texts->addWidget(locationlnglat);
    row->addLayout(texts, 1);
    auto* buttons = new QVBoxLayout;
    // Makes one button and appends it to the column, so the order of the calls below is the order
    // from top to bottom.
    const auto button = [&](const char* name, const QString& hint, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setText(text);
        b->setAutoRaise(true);
        b->setFixedSize(22, 22);
        buttons->addWidget(b);
        return b;
    };
    directionsbtn = button("directionsbtn", QStringLiteral("Get Directions"), QStringLiteral("D"));
    googlegeobtn = button("googlegeobtn", QStringLiteral("Google Location"), QStringLiteral("G"));
    poicreatebtn = button("poicreatebtn", QStringLiteral("Create Point of Interest"), QStringLiteral("+"));
    row->addLayout(buttons);
    // The two buttons that act on other panels run after the click has ended.
    connect(directionsbtn, &QToolButton::clicked, this,
            [this] { QMetaObject::invokeMethod(this, [this] { executedirectionsbtn(); }, Qt::QueuedConnection); });
    connect(poicreatebtn, &QToolButton::clicked, this,
            [this] { QMetaObject::invokeMethod(this, [this] { executepoicreate(); }, Qt::QueuedConnection); });
    // Runs within the click itself, as it does no more than start a thread.
    connect(googlegeobtn, &QToolButton::clicked, this, [this] { googlegeobtnClick(); });
    // The key and wheel hook lives exactly as long as the panel; it also sees
    // the clicks of the labels (a filter of their own would see them twice).
    qApp->installEventFilter(this);
}

Tmappointinfoframe::~Tmappointinfoframe()
{
    // Closing calls that are still queued check this flag or the guarded pointer, and then do
    // nothing.
    fstopping = true;
    qApp->removeEventFilter(this);
}

void Tmappointinfoframe::populateinfo(const QString& text, const afloatpoint& location)
{
    try {
        const ameasureformat unit = fownermap ? fownermap->fmeasureformat : mfmetric;
        const tcoordformat coords = fownermap ? fownermap->fcoordformat : cfdegree;
        // Emptied first, so that a text without client fields does not keep those of an earlier
        // one.
        fclienttext.clear();
        // Fields 1 and 2 are kept apart as the client's text, because applygeocode puts them in
        // front of the looked-up address, which replaces the rest of the description.
        const QString client = getxmltag(text, QStringLiteral("1"), true) + getxmltag(text, QStringLiteral("2"), true);
        if (!client.isEmpty())
            fclienttext = breakoutdescriptiveposition(location, QStringLiteral("*PRE*") + client, {}, unit,
                                                      coords);
        const QString words =
            breakoutdescriptiveposition(location, text, {}, unit, coords);
        locationdescription->setText(centred(words));
        // Must be set before the coordinates are displayed, as they are read from it. The words
        // are kept for directions too; a later lookup changes the label but not them.
        flocation = location;
        flocationtxt = words;
        displaylocationcoordinates();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmappointinfoframe.populateinfo : ") + what(e));
    }
}

void Tmappointinfoframe::displaylocationcoordinates()
{
    const double x = flocation.x, y = flocation.y;
    switch (options().locationcoordinatedisplayformat) {
    case cfdegree:
        locationlnglat->setText(QStringLiteral("Lng: ") + QString::number(x, 'f', 6) + QStringLiteral("   Lat: ")
                                + QString::number(y, 'f', 6));
        break;
    case cfgarmin:
        locationlnglat->setText(decimaltogarminlabel(y, false) + QStringLiteral("   ") + decimaltogarminlabel(x, true));
        break;
    case cfdegmin:
        locationlnglat->setText(decimaltodegminlabel(x, true) + QStringLiteral("   ") + decimaltodegminlabel(y, false));
        break;
    case cfdegminsec:
        locationlnglat->setText(decimaltodegminseclabel(x, true) + QStringLiteral("  ")
                                + decimaltodegminseclabel(y, false));
        break;
    default:
        break;
    }
}

void Tmappointinfoframe::locationlnglatClick()
{
    try {
        aoptionsobj& o = options();
        // Steps through the formats 0 to 3 and wraps: 2 goes to 3, 3 goes back to 0. The options
        // are shared, so panels filled later use the new format as well.
        const int next = o.locationcoordinatedisplayformat >= 3 ? 0 : o.locationcoordinatedisplayformat + 1;
        o.locationcoordinatedisplayformat = tcoordformat(next);
        displaylocationcoordinates();
        o.saveparameter(QStringLiteral("CoOrdType"), QString::number(next));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmappointinfoframe.locationlnglatClick : ") + what(e));
    }
}

void Tmappointinfoframe::executepoicreate()
{
    try {
        const amapframeservices& s = mapframeservices();
        // Either hook may be unset, and calling an empty function would throw. The organisation
        // must also have an edit map open to receive the point.
        if (fstopping || !s.haseditmap || !s.addeditmappoi || !s.haseditmap(forgid))
            return;
        s.addeditmappoi(forgid, flocation);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmappointinfoframe.executepoicreate : ") + what(e));
    }
}

void Tmappointinfoframe::executedirectionsbtn()
{
    try {
        // Directions are started just while the map's expand button panel is visible; otherwise
        // the click does nothing.
        if (fstopping || !fownermap || !fownermap->mapexpandbtnpanel || !fownermap->mapexpandbtnpanel->isVisible())
            return;
        // applygeocode stores the place id, so directions asked for after a lookup carry the id it
        // returned.
        fownermap->triggernavigate(flocation, fplaceid, flocationtxt);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmappointinfoframe.executedirectionsbtn : ") + what(e));
    }
}

void Tmappointinfoframe::googlegeobtnClick()
{
    try {
        const auto lookup = mapframeservices().googlegeocode;
        // One answer is enough for a panel, and a disabled button means that a lookup is still
        // running.
        if (fgoogledata || !lookup || !googlegeobtn->isEnabled())
            return;
        googlegeobtn->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The location is copied, so the worker does not read the panel, which can change or go
        // meanwhile. The guarded pointer is passed through the thread but used on the main thread
        // alone.
        const afloatpoint at = flocation;
        QPointer<Tmappointinfoframe> self(this);
        std::thread([self, lookup, at] {
            QString address, placeid;
            // An exception leaving a thread function would end the program. After a failure both
            // texts stay empty, and the call below still goes out to restore the cursor and the
            // button.
            try {
                lookup(at, address, placeid);
            } catch (const std::exception& e) {
                logfaults(QStringLiteral("Tmappointinfoframe.googlegeobtnClick : ") + what(e));
            }
            // Back on the main thread; a panel closed meanwhile drops the answer.
            QMetaObject::invokeMethod(
                qApp,
                [self, address, placeid] {
                    // The override cursor belongs to the application and not to the panel, so it
                    // is restored even when the panel is gone; each set needs its own restore.
                    QApplication::restoreOverrideCursor();
                    if (self)
                        self->applygeocode(address, placeid);
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        googlegeobtn->setEnabled(true);
        logfaults(QStringLiteral("Tmappointinfoframe.googlegeobtnClick : ") + what(e));
    }
}

void Tmappointinfoframe::applygeocode(const QString& address, const QString& placeid)
{
    // Enabled again before the early returns, so that an empty answer allows another try.
    googlegeobtn->setEnabled(true);
    if (fstopping)
        return;
    // Joins client text and address with a comma. If the result is blank, the description on show
    // stays and the lookup does not count as done.
    const QString text = tokenadd(fclienttext, address, QStringLiteral(", "));
    if (text.trimmed().isEmpty())
        return;
    locationdescription->setText(centred(text));
    fplaceid = placeid;
    fgoogledata = true;
}

void Tmappointinfoframe::doubleclickroutine()
{
    // With Ctrl held the double click leaves the map where it is.
    if (fstopping || isCtrlDown() || !fownermap)
        return;
    fownermap->centertolocation(flocation);
}

void Tmappointinfoframe::scrollmap(int key)
{
    try {
        if (!fownermap)
            return;
        // A tenth of the view in metres each way; the centre moves against the
        // arrow so that the picture follows it (Up shows more of the south).
        const afloatrect e = fownermap->fliveextents;
        const afloatpoint c = getcenterofrect(e);
        // The width is measured along the centre's latitude, because a degree of longitude covers
        // fewer metres towards the poles. For a view 10 km wide and 6 km high, Left moves the
        // centre 1000 m, Up 600 m and Page Up 1200 m.
        const double ew = Distance(e.left, c.y, e.right, c.y, dum) / 10;
        const double ns = Distance(c.x, e.top, c.x, e.bottom, dum) / 10;
        struct panstep
        {
            int key;
            double bearing, metres;
        };
        const panstep steps[] = {{Qt::Key_Left, 90, ew},       {Qt::Key_Right, 270, ew},
                                 {Qt::Key_Up, 180, ns},        {Qt::Key_Down, 0, ns},
                                 {Qt::Key_PageUp, 180, 2 * ns}, {Qt::Key_PageDown, 0, 2 * ns}};
        // 200 is no valid longitude, so it marks that no step matched; a key outside the table
        // then leaves the map alone.
        afloatpoint to{200, 200};
        for (const panstep& s : steps)
            if (s.key == key)
                to = anglepoint(c, s.bearing, s.metres);
        if (to.x != 200)
            fownermap->centertolocation(to);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmappointinfoframe.ApplicationEvents1Message scrollmap : ") + what(e));
    }
}

// Returns true when the event is used up, which holds for a wheel turn with a vertical step. Keys
// act on the map and return false.
bool Tmappointinfoframe::handlemapevent(QEvent* event)
{
    if (fstopping || !fownermap)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
            scrollmap(key);
            break;
        case Qt::Key_Plus:
        // Plus shares its key with the equals sign on many keyboards, so zooming in works without
        // Shift.
        case Qt::Key_Equal:
            fownermap->changegmzoom(1);
            break;
        case Qt::Key_Minus:
        case Qt::Key_Underscore: // the minus key with Shift, as the plus key is
            fownermap->changegmzoom(-1);
            break;
        default:
            break;
        }
        return false; // keys still reach their own controls
    }
    if (event->type() == QEvent::Wheel) {
        const auto* we = static_cast<QWheelEvent*>(event);
        // Only a turn of the vertical wheel counts: a sideways wheel and the
        // start or end of a touchpad scroll carry no vertical step and go on
        // to their own controls.
        if (we->angleDelta().y() == 0)
            return false;
        if (QWidget* w = QApplication::focusWidget())
            vo::debuglog::message(QStringLiteral("Active Control ") + w->objectName());
        const int level = fownermap->getzoomlevel();
        // Ctrl turns the wheel from zooming to panning, using the same steps as the arrow keys.
        const bool ctrl = we->modifiers() & Qt::ControlModifier;
        // The wheel zooms in up to level 22 and out down to level 2: at 21 a turn up gives one
        // more step, at 22 none. The event counts as used even at a limit, so it does not scroll
        // something else.
        if (we->angleDelta().y() > 0) {
            if (ctrl)
                scrollmap(Qt::Key_Up);
            else if (level < 22)
                fownermap->changegmzoom(1);
        } else {
            if (ctrl)
                scrollmap(Qt::Key_Down);
            else if (level > 2)
                fownermap->changegmzoom(-1);
        }
        return true;
    }
    return false;
}

bool Tmappointinfoframe::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // Events also reach the filter for objects that are not widgets, such as the native
        // window. They are dropped here, which is what allows the cast to QWidget for a press
        // below.
        if (fstopping || !watched->isWidgetType())
            return QWidget::eventFilter(watched, event);
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonRelease && watched == locationlnglat) {
            locationlnglatClick();
        } else if (type == QEvent::MouseButtonDblClick
                   && (watched == locationlnglat || watched == locationdescription)) {
            doubleclickroutine();
            return true; // not once more by the panel it would travel up to
        } else if (type == QEvent::MouseButtonPress) {
            // A flying panel: a press anywhere outside it closes it.
            auto* w = static_cast<QWidget*>(watched);
            const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // The window is compared as well as the position, since another window can lie over
            // the panel and a press there would fall within its rectangle. The press itself goes
            // on to its target.
            if (w->window() != window() || !rect().contains(at))
                requestclose();
        } else if (type == QEvent::KeyPress || type == QEvent::Wheel) {
            // The application filter sees an event again for each parent it
            // travels up to; only its first sight counts.
            const auto* ie = static_cast<QInputEvent*>(event);
            // The address alone does not identify an event, as a later one can be built at the
            // same place; time and type are compared too. Without this check one key press could
            // scroll or zoom the map several times.
            if (event == flastevent && ie->timestamp() == flasttime && type == flasttype)
                return QWidget::eventFilter(watched, event);
            flastevent = event;
            flasttime = ie->timestamp();
            flasttype = type;
            // Escape closes the panel but is not used up, so the focused control receives it as
            // well.
            if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                requestclose();
            else if (handlemapevent(event))
                return true;
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("ApplicationEvents1Message : ") + what(e));
    }
    return QWidget::eventFilter(watched, event);
}

void Tmappointinfoframe::requestclose()
{
    // Several presses can arrive before the queued close runs; the flag lets the first one alone
    // queue it.
    if (fclosing || !fownermap)
        return;
    fclosing = true;
    // After the event that asked for it; a panel already replaced by the next
    // one, or freed with its owner, is left alone.
    QPointer<Tmappointinfoframe> self(this);
    // The map frame is the receiver, so Qt drops the call if the frame is destroyed first. The
    // panel is held by a guarded pointer because it may go before its frame does.
    QMetaObject::invokeMethod(
        fownermap,
        [self] {
            if (!self || self->fstopping || !self->fownermap)
                return;
            Tmapframe* owner = self->fownermap;
            // The container is compared at the time of closing: if the frame now holds a different
            // one, closing it would take away the wrong panel.
            if (self->parentWidget() == owner->mappointinfocontainer)
                owner->mappointinfocontainerClose(owner->mappointinfocontainer);
        },
        Qt::QueuedConnection);
}

void Tmappointinfoframe::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Covers the parts of the panel outside the two labels, whose double clicks the event filter
    // has already dealt with.
    doubleclickroutine();
    QWidget::mouseDoubleClickEvent(event);
}
