/*
 * Measures text, shortens it to fit a width or a number of lines, picks label colours, places
 * windows on the screen and reads the mouse and modifier keys. The shortening functions measure
 * again after each cut, so their cost grows with the amount removed. Window placement goes from
 * the owner's centre, through an optional point to follow, to a clamp against the work area. Shift
 * side detection combines flags gathered by an application event filter with the current modifier
 * state, so the filter must be installed before sides can be told apart. Both keyboard readings
 * can be redirected to a replacement source, held in file-level pointers.
 */
#include "foundation/strfunc_measure.h"

#include <QColor>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <climits>

int textpixelwidth(const QString& text, const QFont& font)
{
    try {
        return QFontMetrics(font).horizontalAdvance(text);
    } catch (...) {
        return 0;
    }
}

int textlinepixelwidth(const QString& text, const QString& separator, const QFont& font)
{
    int widest = 0;
    // An empty separator means one single line; QString::split would otherwise cut between the
    // characters.
    const QStringList lines = separator.isEmpty() ? QStringList{text} : text.split(separator);
    // Lines of nothing but white space count as width 0, but the spaces around other text are
    // measured.
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty())
            widest = std::max(widest, textpixelwidth(line, font));
    return widest;
}

int textlinespixelheight(const QString& text, const QFont& font, int width)
{
    // The rectangle is practically unlimited in height, so only the width makes the text wrap.
    // Wrapping happens at word boundaries, and a width of zero or less is raised to 1.
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), INT_MAX / 2), Qt::TextWordWrap, text).height();
}

QString choptxt2size(const QString& text, const QFont& font, int width, Qt::Alignment alignment)
{
    try {
        const QFontMetrics fm(font);
        // Right alignment loses characters at the start, centring in the middle and anything else
        // at the end; right is tested first.
        const bool right = alignment & Qt::AlignRight;
        const bool centre = alignment & Qt::AlignHCenter;
        QString work = text;
        bool removed = false;
        auto withdots = [&](const QString& s) {
            if (right)
                return QStringLiteral("...") + s;
            if (centre)
                return s.left(s.length() / 2) + QStringLiteral("...") + s.mid(s.length() / 2);
            return s + QStringLiteral("...");
        };
        int measured = fm.horizontalAdvance(work);
        // The first test measures the bare text, so text that fits gets no dots. Later tests
        // include them. If even the dots are too wide, work runs empty and "..." is returned
        // although it exceeds width.
        while (measured > width && !work.isEmpty()) {
            if (right)
                work.remove(0, 1);
            else if (centre)
                work.remove(work.length() / 2, 1);
            else
                work.chop(1);
            removed = true;
            measured = fm.horizontalAdvance(work + QStringLiteral("..."));
        }
        return removed ? withdots(work) : text;
    } catch (...) {
        return text;
    }
}

QString choptexttolabelheight(const QString& text, const QFont& font, std::int16_t width, std::int16_t lines)
{
    try {
        const int lineheight = std::max(1, QFontMetrics(font).height());
        QString work = text;
        QString candidate = text;
        for (;;) {
            // The division rounds down, so leading between lines does not count as another line:
            // with a line height of 16, a height of 50 gives 3.
            if (textlinespixelheight(candidate, font, width) / lineheight <= lines)
                return candidate;
            // Whole words go first. Once no space is left, five characters go at a time, and a
            // rest shorter than 10 becomes just the dots. Each pass shortens work, which ends the
            // loop.
            const int space = work.lastIndexOf(QLatin1Char(' '));
            if (space >= 0)
                work = work.left(space);
            else if (work.length() < 10)
                return QStringLiteral("...");
            else
                work.chop(5);
            candidate = work + QStringLiteral("...");
        }
    } catch (...) {
        return QString();
    }
}

QColor setlabelcolor(const QColor& background)
{
    const QColor c = background.toRgb();
    const double luminance = (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue()) / 255.0;
    // Pure red has luminance 0.299 and gets white text; pure green has 0.587 and gets black.
    return (1.0 - luminance) >= 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

QString color2rgb(std::uint32_t colour)
{
    // Red sits in the lowest byte and the top byte is ignored: 0x00FF8040 gives "4080FF".
    const unsigned r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return QStringLiteral("%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QImage PNG4TransparentBitMap(const QImage& bitmap)
{
    // Qt's conversion divides premultiplied channels by alpha and leaves fully
    // transparent pixels at 0, as the icons expect.
    return bitmap.convertToFormat(QImage::Format_ARGB32);
}

QRect workareaof(const QRect& rect)
{
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen) {
        // the nearest monitor: the one whose area is closest to the centre
        long best = LONG_MAX;
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            // Zero while the centre lies within the screen's horizontal span, otherwise the gap to
            // the nearer edge; dy works likewise.
            const int dx = std::max({g.left() - rect.center().x(), 0, rect.center().x() - g.right()});
            const int dy = std::max({g.top() - rect.center().y(), 0, rect.center().y() - g.bottom()});
            const long d = long(dx) * dx + long(dy) * dy;
            if (d < best) {
                best = d;
                screen = s;
            }
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : rect;
}

QPoint centerscreenrects(const QRect& win, const QRect& owner, bool usepoint, const QPoint& p)
{
    // The work area is that of the owner's monitor, even if p lies on another one.
    return centerscreenrects(win, owner, usepoint, p, workareaof(owner));
}

namespace {
// One axis of the placement: a, w for the window; o, ow for the owner.
int placeaxis(int w, int o, int ow, bool usepoint, int p)
{
    // Centred on the owner: w 200, o 100, ow 600 gives 300. With usepoint, p 350 is already
    // covered and keeps 300, p 650 moves it to 550, and p 50, left of the owner, gives 0, astride
    // the owner's edge. A window at least as wide as the owner stays centred when p is outside the
    // owner.
    int a = o + (ow - w) / 2;
    if (usepoint) {
        if (p < o) {
            if (w < ow)
                a = o - w / 2;
        } else if (p > o + ow - 1) {
            if (w < ow)
                a = o + ow - 1 - w / 2;
        } else if (p < a || p > a + w - 1)
            a = p - w / 2;
    }
    return a;
}
} // namespace

QPoint centerscreenrects(const QRect& win, const QRect& owner, bool usepoint, const QPoint& p, const QRect& work)
{
    int left = placeaxis(win.width(), owner.left(), owner.width(), usepoint, p.x());
    int top = placeaxis(win.height(), owner.top(), owner.height(), usepoint, p.y());
    const int workright = work.left() + work.width();
    const int workbottom = work.top() + work.height();
    if (left < work.left())
        left = work.left();
    // The far edge is clamped last and wins: a window 1200 wide in a work area from 0 to 1000 ends
    // at -200.
    if (left + win.width() > workright)
        left = workright - win.width();
    if (top < work.top())
        top = work.top();
    if (top + win.height() > workbottom)
        top = workbottom - win.height();
    return {left, top};
}

QPoint ForceRectInside(const QRect& outer, const QRect& inner)
{
    int x = inner.left(), y = inner.top();
    const int outerright = outer.left() + outer.width(), outerbottom = outer.top() + outer.height();
    if (x + inner.width() > outerright)
        x -= x + inner.width() - outerright;
    if (y + inner.height() > outerbottom)
        y -= y + inner.height() - outerbottom;
    // Here the near edge wins, so an inner rectangle that is too large keeps its top left corner
    // visible.
    return {std::max(x, outer.left()), std::max(y, outer.top())};
}

bool MouseInsideControl(const QWidget* control)
{
    if (!control)
        return false;
    return control->rect().contains(control->mapFromGlobal(QCursor::pos()));
}

bool IsOwnerOfControl(const QWidget* control, const QWidget* formorframe)
{
    if (!control || !formorframe)
        return false;
    // Starts at the parent, so a control does not own itself, and continues across window
    // boundaries.
    for (const QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (w == formorframe)
            return true;
    return false;
}

static akeyboardstatesource gkeyboardsource = nullptr;
void setkeyboardshiftstatesource(akeyboardstatesource source) { gkeyboardsource = source; }

Qt::KeyboardModifiers getkeyboardshiftstate()
{
    if (gkeyboardsource)
        return gkeyboardsource() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    // Asks the window system for the present state instead of the one at the last event; the mask
    // drops other modifiers such as Meta.
    return QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
}
bool isAltDown() { return getkeyboardshiftstate() & Qt::AltModifier; }
bool isCtrlDown() { return getkeyboardshiftstate() & Qt::ControlModifier; }
bool isShiftDown() { return getkeyboardshiftstate() & Qt::ShiftModifier; }

// The window system reports one Shift state; the side comes from the key
// presses an application filter sees (X11 key syms Shift_L and Shift_R).
namespace {

class tshiftsidefilter : public QObject
{
public:
    using QObject::QObject;
    bool left = false, right = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
            const auto* k = static_cast<QKeyEvent*>(event);
            // Auto-repeat is skipped because it can send releases while the key is still held.
            if (k->key() == Qt::Key_Shift && !k->isAutoRepeat()) {
                const bool down = t == QEvent::KeyPress;
                if (k->nativeVirtualKey() == 0xFFE2)
                    right = down;
                else
                    left = down;
            }
        } else if (t == QEvent::ApplicationDeactivate) {
            // A release that happens while another application is active does not arrive here, so
            // both flags are cleared.
            left = right = false;
        }
        return QObject::eventFilter(watched, event);
    }
};

tshiftsidefilter* gshiftsides = nullptr;
ashiftsidesource gshiftsidesource = nullptr;

// 1 left, 2 right, 0 no side known.
int shiftsides()
{
    if (gshiftsidesource)
        return gshiftsidesource();
    if (!gshiftsides)
        return 0;
    // Both keys held give 3, so callers test bits.
    return (gshiftsides->left ? 1 : 0) | (gshiftsides->right ? 2 : 0);
}

} // namespace

void installshiftsidetracker()
{
    // Needs the application object to exist; a repeated call keeps the first filter.
    if (gshiftsides || !QCoreApplication::instance())
        return;
    gshiftsides = new tshiftsidefilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(gshiftsides);
}

void setshiftsidesource(ashiftsidesource source) { gshiftsidesource = source; }

// Without a known side (no press seen), both read the one Shift state.
bool isLeftShiftDown()
{
    const int sides = shiftsides();
    // The modifier state must agree, so a leftover side flag alone does not report a press. With
    // sides 2 and Shift down, only the right test is true.
    return isShiftDown() && (sides == 0 || (sides & 1));
}
bool isRightShiftDown()
{
    const int sides = shiftsides();
    return isShiftDown() && (sides == 0 || (sides & 2));
}
