/*
 * Shows a stack of map layers in a widget and turns mouse and key input into view changes and
 * owner events. The view is a centre in degrees and a zoom in pixels per degree, from which the
 * screen and map conversions follow. Changes mark the cached image stale, and renderview rebuilds
 * it from a timer pass or from the next paint, whichever comes first. Layer changes arrive through
 * Update, finished view changes through extentchanged and marker moves through Updatemoved. Inside
 * lock and unlock the timer pass and the extent event are held back until the last unlock.
 */
#include "platform/mapcanvas/mapviewer.h"

#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mappaint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vo::mapcanvas {

namespace {

// Folds modifiers and held buttons into one set of bits: Shift with the left button gives 1 + 8 =
// 9.
shiftstate shiftof(Qt::KeyboardModifiers m, Qt::MouseButtons b)
{
    shiftstate s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (b & Qt::LeftButton)
        s |= ssLeft;
    if (b & Qt::RightButton)
        s |= ssRight;
    if (b & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// A button that is neither right nor middle, such as a back button, counts as left.
mousebutton buttonof(Qt::MouseButton b)
{
    return b == Qt::RightButton ? mousebutton::right : b == Qt::MiddleButton ? mousebutton::middle : mousebutton::left;
}

constexpr int kdragthreshold = 3; // pixels a press may move and still be a click

} // namespace

tmapviewer::tmapviewer(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking Qt sends moves only while a button is held, and OnMouseMove would miss
    // plain hovering.
    setMouseTracking(true);
    // paintEvent covers the whole widget with the cached image, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    fzoom = 1;
    // Several requests before the event loop runs restart the one timer and end in a single pass.
    frendertimer.setSingleShot(true);
    frendertimer.setInterval(0);
    QObject::connect(&frendertimer, &QTimer::timeout, this, [this] { renderpass(); });
}

tmapviewer::~tmapviewer()
{
    // Ends the edit while the layers still exist; the members are destroyed only after this body.
    feditor.endedit();
}

// ---------------------------------------------------------------- layers

tmaplayer* tmapviewer::add(std::unique_ptr<tmaplayer> layer)
{
    if (!layer)
        throw std::invalid_argument("No layer");
    // Unnamed layers skip the test, since get would find the first other unnamed one for an empty
    // name.
    if (!layer->name().isEmpty() && get(layer->name()))
        throw std::invalid_argument(("A layer of that name is there already: " + layer->name()).toStdString());
    tmaplayer* l = layer.get();
    // The index is the z-order, so every layer already held moves down by one.
    flayers.insert(flayers.begin(), std::move(layer));
    Update();
    return l;
}

tmaplayer* tmapviewer::get(const QString& name) const
{
    for (const auto& l : flayers)
        if (l->name().compare(name, Qt::CaseInsensitive) == 0)
            return l.get();
    return nullptr;
}

std::unique_ptr<tmaplayer> tmapviewer::takelayer(tmaplayer* layer)
{
    for (auto it = flayers.begin(); it != flayers.end(); ++it)
        if (it->get() == layer) {
            // The editor lets go first, because the caller may free the layer as soon as it is
            // returned.
            feditor.forget(layer);
            std::unique_ptr<tmaplayer> l = std::move(*it);
            flayers.erase(it);
            Update();
            return l;
        }
    return nullptr;
}

bool tmapviewer::deletelayer(tmaplayer* layer)
{
    // The returned owner is a temporary, so the layer is freed at the end of this statement.
    return takelayer(layer) != nullptr;
}

bool tmapviewer::deletelayer(const QString& name)
{
    tmaplayer* l = get(name);
    return l && deletelayer(l);
}

tmaplayer* tmapviewer::layer(int zorder) const
{
    return zorder >= 0 && zorder < int(flayers.size()) ? flayers[std::size_t(zorder)].get() : nullptr;
}

int tmapviewer::zorder(const tmaplayer* layer) const
{
    for (std::size_t i = 0; i < flayers.size(); ++i)
        if (flayers[i].get() == layer)
            return int(i);
    return -1;
}

void tmapviewer::setzorder(tmaplayer* layer, int z)
{
    const int from = zorder(layer);
    if (from < 0)
        return;
    // The list holds at least this layer here, so the upper bound is never below 0.
    z = std::clamp(z, 0, int(flayers.size()) - 1);
    if (z == from)
        return;
    // The target index counts after the removal: with A, B, C, moving A to 2 leaves B, C and then
    // gives B, C, A.
    std::unique_ptr<tmaplayer> l = std::move(flayers[std::size_t(from)]);
    flayers.erase(flayers.begin() + from);
    flayers.insert(flayers.begin() + z, std::move(l));
    Update();
}

bool tmapviewer::isempty() const
{
    for (const auto& l : flayers)
        if (l->count() > 0)
            return false;
    return true;
}

mapextent tmapviewer::extent() const
{
    mapextent e = noextent();
    for (const auto& l : flayers)
        e = unite(e, l->extent());
    return e;
}

// ---------------------------------------------------------------- the view

int tmapviewer::viewwidth() const
{
    // At least 1, so that a widget without size still gives a valid image and no zero view size.
    return std::max(1, width());
}

int tmapviewer::viewheight() const
{
    return std::max(1, height());
}

mapextent tmapviewer::visibleextent() const
{
    // 800 pixels at 100 pixels per degree reach 4 degrees to each side of the centre.
    const double hw = viewwidth() / 2.0 / fzoom, hh = viewheight() / 2.0 / fzoom;
    return {fcx - hw, fcy - hh, fcx + hw, fcy + hh};
}

void tmapviewer::setvisibleextent(const mapextent& e)
{
    if (e.isempty() || !std::isfinite(e.xmin) || !std::isfinite(e.xmax) || !std::isfinite(e.ymin) ||
        !std::isfinite(e.ymax))
        return;
    // The floor keeps a zero width or height out of the divisions below.
    const double w = std::max(e.width(), 1e-12), h = std::max(e.height(), 1e-12);
    // The smaller ratio fits both directions: 10 by 10 degrees in 800 by 600 pixels gives min(80,
    // 60) = 60, with spare room at the sides.
    fzoom = std::min(viewwidth() / w, viewheight() / h);
    fcx = (e.xmin + e.xmax) / 2;
    fcy = (e.ymin + e.ymax) / 2;
    extentchanged();
}

void tmapviewer::zoomby(double factor, const QPoint& at)
{
    // Written as a negated test so that NaN is refused too.
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    // Must be read before the zoom changes. In a view 800 wide with centre 10 and zoom 100, x =
    // 600 is longitude 12; after doubling the zoom the centre becomes 12 - 200 / 200 = 11.
    const mappoint m = screentomap(at);
    fzoom *= factor;
    // The map point at the cursor stays where it was.
    fcx = m.x - (at.x() - viewwidth() / 2.0) / fzoom;
    fcy = m.y + (at.y() - viewheight() / 2.0) / fzoom;
    extentchanged();
}

void tmapviewer::centerviewport(const mappoint& p)
{
    fcx = p.x;
    fcy = p.y;
    extentchanged();
}

double tmapviewer::scale() const
{
    return measurescale(visibleextent(), viewwidth());
}

void tmapviewer::setscale(double s)
{
    const double now = scale();
    if (!(s > 0) || !(now > 0))
        return;
    // The measure is proportional to the pixels per degree at one centre.
    fzoom *= s / now;
    extentchanged();
}

mappoint tmapviewer::screentomap(const QPoint& p) const
{
    // Screen y grows downwards and latitude upwards, hence the minus for y. This is the inverse of
    // maptoscreen, which keeps fractions of a pixel.
    return {fcx + (p.x() - viewwidth() / 2.0) / fzoom, fcy - (p.y() - viewheight() / 2.0) / fzoom};
}

QPointF tmapviewer::maptoscreen(const mappoint& p) const
{
    return {(p.x - fcx) * fzoom + viewwidth() / 2.0, (fcy - p.y) * fzoom + viewheight() / 2.0};
}

void tmapviewer::lock()
{
    ++flockcount;
}

void tmapviewer::unlock()
{
    // An unlock without a lock is ignored, so the count cannot go negative.
    if (flockcount == 0)
        return;
    if (--flockcount == 0) {
        Update();
        if (fpendingchange) {
            // Cleared before the call, so a handler that locks and unlocks again does not report
            // the same change twice.
            fpendingchange = false;
            if (OnAfterVisibleExtentChanged)
                OnAfterVisibleExtentChanged(this);
        }
    }
}

void tmapviewer::Update()
{
    // Set while locked too, though the timer then waits for the last unlock. Starting it with 0
    // also cuts short a longer wait begun by Updatemoved.
    fdirty = true;
    // The drawing runs in a pass of its own and the window paints the drawn
    // picture afterwards: drawn inside the window's paint, thousands of moved
    // markers made one long block with whatever else the window painted then
    // (a scrolling grid). A paint that comes first still draws (paintEvent).
    if (flockcount == 0)
        frendertimer.start(0);
}

void tmapviewer::Updatemoved()
{
    fmovedpending = true;
    // A pass already on its way will draw these moves as well, and the last unlock calls Update.
    if (flockcount > 0 || frendertimer.isActive())
        return;
    // With an interval of 250 ms, a drawing 100 ms ago leaves a wait of 150; one 400 ms ago, or
    // none yet, leaves 0.
    const qint64 since = flastrender.isValid() ? flastrender.elapsed() : fmovedinterval;
    frendertimer.start(int(std::max<qint64>(0, fmovedinterval - since)));
}

void tmapviewer::renderpass()
{
    // A paint may have drawn since the timer was started and cleared both flags.
    if (!fdirty && !fmovedpending)
        return;
    // A hidden view draws at its first paint once shown.
    if (!isVisible()) {
        // paintEvent looks at fdirty only, so moves that are pending must be turned into it here.
        fdirty = true;
        return;
    }
    renderview();
    QWidget::update();
}

void tmapviewer::renderview()
{
    render(fcache);
    // Cleared after the drawing, so layer changes made in OnBeforeRender, which this picture
    // already shows, do not ask for another one.
    fdirty = false;
    fmovedpending = false;
    flastrender.start();
}

// Asks for a paint directly instead of a timer pass, so paintEvent does the drawing. Changes made
// while locked merge into one report.
void tmapviewer::extentchanged()
{
    fdirty = true;
    if (flockcount > 0) {
        fpendingchange = true;
        return;
    }
    QWidget::update();
    if (OnAfterVisibleExtentChanged)
        OnAfterVisibleExtentChanged(this);
}

void tmapviewer::setmode(viewermode m)
{
    fmode = m;
}

// ---------------------------------------------------------------- drawing

void tmapviewer::render(QImage& image)
{
    if (image.size() != QSize(viewwidth(), viewheight()) || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(viewwidth(), viewheight(), QImage::Format_ARGB32_Premultiplied);
    // Runs before the extent and the layer list are read, so what the owner changes here is in
    // this drawing.
    if (OnBeforeRender)
        OnBeforeRender(this);
    image.fill(Qt::white);
    QPainter p(&image);
    tpaintcontext ctx;
    ctx.painter = &p;
    ctx.visible = visibleextent();
    ctx.zoom = fzoom;
    ctx.scale = scale();
    // Backwards, because index 0 is the topmost layer and must be drawn last.
    for (auto it = flayers.rbegin(); it != flayers.rend(); ++it)
        paintlayer(ctx, **it);
    paintdeferredlabels(ctx);
    // The part in the editor shows its points.
    if (tmapshape* s = feditor.shape(); s && feditor.part() < s->partcount()) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::yellow);
        const int n = s->pointcount(feditor.part());
        for (int i = 0; i < n; ++i) {
            const QPointF c = maptoscreen(s->point(feditor.part(), i));
            p.drawRect(QRectF(c.x() - 3, c.y() - 3, 6, 6));
        }
    }
}

QImage tmapviewer::renderimage()
{
    QImage image;
    render(image);
    return image;
}

void tmapviewer::paintEvent(QPaintEvent*)
{
    // Moved markers alone wait for their own pass: the paint shows the last
    // drawing until then.
    if (fdirty || fcache.size() != QSize(viewwidth(), viewheight()))
        renderview();
    QPainter p(this);
    p.drawImage(0, 0, fcache);
    // Drawn over the widget and not into the cache, so the rectangle can follow the mouse without
    // the layers being drawn again.
    if (fpressed && fdragged && fmode == viewermode::zoom) {
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(fpressat, flastat).normalized());
    }
}

void tmapviewer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fdirty = true;
}

// ---------------------------------------------------------------- input

void tmapviewer::press(QMouseEvent* e, bool dbl)
{
    const QPoint at = e->position().toPoint();
    fcursor = at;
    flastshift = shiftof(e->modifiers(), e->buttons() | e->button()) | (dbl ? ssDouble : 0);
    fpressed = true;
    fdoublepress = dbl;
    fdragged = false;
    fpressat = flastat = at;
    feditpoint = -1;
    // Picks the first point within 4 pixels of the press in both directions. With no hit
    // feditpoint stays -1, and a drag moves nothing.
    if (fmode == viewermode::edit && e->button() == Qt::LeftButton && !dbl) {
        if (tmapshape* s = feditor.shape()) {
            const int n = s->pointcount(feditor.part());
            for (int i = 0; i < n; ++i) {
                const QPointF c = maptoscreen(s->point(feditor.part(), i));
                if (std::abs(c.x() - at.x()) <= 4 && std::abs(c.y() - at.y()) <= 4) {
                    feditpoint = i;
                    break;
                }
            }
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, buttonof(e->button()), flastshift, at.x(), at.y());
}

void tmapviewer::mousePressEvent(QMouseEvent* e)
{
    press(e, false);
}

void tmapviewer::mouseDoubleClickEvent(QMouseEvent* e)
{
    press(e, true);
}

void tmapviewer::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    fcursor = at;
    const shiftstate shift = shiftof(e->modifiers(), e->buttons());
    if (fpressed) {
        // Counts |dx| + |dy|: a move of 2 and 2 is a drag, one of 3 and 0 is not yet. Once set it
        // holds until the next press.
        if ((at - fpressat).manhattanLength() > kdragthreshold)
            fdragged = true;
        if (fdragged && (e->buttons() & Qt::LeftButton)) {
            if (fmode == viewermode::drag) {
                // Pans without reporting until the button is released.
                fcx -= (at.x() - flastat.x()) / fzoom;
                // The centre goes against the pointer: at zoom 100, dragging 50 pixels right moves
                // it half a degree west. Latitude has the opposite sign.
                fcy += (at.y() - flastat.y()) / fzoom;
                fdirty = true;
                QWidget::update();
            } else if (fmode == viewermode::edit && feditpoint >= 0) {
                feditor.movepoint(feditpoint, screentomap(at));
                fdirty = true;
                QWidget::update();
            } else if (fmode == viewermode::zoom) {
                QWidget::update();
            }
        }
        // Kept on every move, so each pan step covers only the distance since the previous event.
        flastat = at;
    }
    if (OnMouseMove)
        OnMouseMove(this, shift, at.x(), at.y());
}

void tmapviewer::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    fcursor = at;
    // On release buttons() no longer holds the released button, so it is added back.
    flastshift = shiftof(e->modifiers(), e->buttons() | e->button());
    const bool waspressed = fpressed;
    fpressed = false;
    if (waspressed && fdragged && e->button() == Qt::LeftButton) {
        if (fmode == viewermode::drag) {
            extentchanged();
        } else if (fmode == viewermode::zoom) {
            const QRect r = QRect(fpressat, at).normalized();
            // A QRect made from corners counts both end pixels: x from 10 to 12 is 3 wide and
            // ignored, 10 to 13 is 4 and zooms.
            if (r.width() > kdragthreshold && r.height() > kdragthreshold) {
                const mappoint a = screentomap(r.topLeft()), b = screentomap(r.bottomRight());
                setvisibleextent({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
            }
        }
    }
    if (OnMouseUp)
        OnMouseUp(this, buttonof(e->button()), flastshift, at.x(), at.y());
    // A click is a press and release inside the view; the release of a double
    // click makes none.
    if (waspressed && !fdoublepress && rect().contains(at) && OnClick)
        OnClick(this);
    fdoublepress = false;
}

void tmapviewer::keyPressEvent(QKeyEvent* e)
{
    int key = e->key();
    flastshift = shiftof(e->modifiers(), Qt::NoButton);
    // The handler gets the key by reference; setting it to 0 keeps it from the default handling.
    if (OnKeyDown)
        OnKeyDown(this, key, flastshift);
    if (key == 0)
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void tmapviewer::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    if (OnEnter)
        OnEnter(this);
}

void tmapviewer::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (OnExit)
        OnExit(this);
}

// An ignored wheel event goes on to the parent widget.
void tmapviewer::wheelEvent(QWheelEvent* e)
{
    // Zooming on the wheel is the owner's; the event is not for the view.
    e->ignore();
}

} // namespace vo::mapcanvas
