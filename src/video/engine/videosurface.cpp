#include "video/engine/videosurface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The surfaces alive, by id. A delivery holds the lock while it stores the
// picture, and a surface leaves the set under it before it is destroyed, so a
// player thread never touches a surface that is going away.
std::mutex& surfaceregistrylock()
{
    static std::mutex m;
    return m;
}
std::set<quintptr>& surfaceregistry()
{
    static std::set<quintptr> s;
    return s;
}

// Pictures come from many players, each at its own pace; repainting every
// surface the moment its picture comes would lay out, paint and flush the
// window once a picture. The surfaces with a new picture are repainted
// together instead, once in an interval about a 60 Hz screen's frame.
constexpr int surfacerepaintms = 15;

struct surfacerepaints
{
    std::mutex lock;
    // Surfaces with a new picture, each once; kept between passes so that
    // no pass allocates.
    std::vector<quintptr> pending, painting;
    bool scheduled = false;
    // Other widgets to repaint in the next pass; the window's thread only.
    std::vector<QPointer<QWidget>> widgets, widgetspainting;
    // One timer for every pass, made on the window's thread at the first.
    QPointer<QTimer> timer;
};

surfacerepaints& repaints()
{
    static surfacerepaints r;
    return r;
}

void repaintpending()
{
    surfacerepaints& r = repaints();
    {
        std::lock_guard g(r.lock);
        r.painting.swap(r.pending);
        r.scheduled = false;
    }
    // Surfaces go only on this thread: one still registered is alive.
    for (quintptr id : r.painting)
        if (avideosurface::exists(id))
            reinterpret_cast<avideosurface*>(id)->update();
    r.painting.clear();
    r.widgetspainting.swap(r.widgets);
    for (const QPointer<QWidget>& w : r.widgetspainting)
        if (w)
            w->update();
    r.widgetspainting.clear();
}

// On the window's thread: the next pass in an interval.
void schedulerepaint(QCoreApplication* app)
{
    surfacerepaints& r = repaints();
    if (!r.timer) {
        r.timer = new QTimer(app);
        r.timer->setSingleShot(true);
        r.timer->setTimerType(Qt::PreciseTimer);
        r.timer->setInterval(surfacerepaintms);
        QObject::connect(r.timer, &QTimer::timeout, app, repaintpending);
    }
    if (!r.timer->isActive())
        r.timer->start();
}

} // namespace

avideosurface::avideosurface(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    std::lock_guard g(surfaceregistrylock());
    surfaceregistry().insert(surfaceid());
}

avideosurface::~avideosurface()
{
    std::lock_guard g(surfaceregistrylock());
    surfaceregistry().erase(surfaceid());
}

void avideosurface::setpicture(const QImage& picture)
{
    {
        std::lock_guard g(fpicturelock);
        fpicture = picture;
    }
    ++fcount;
    bool schedule = false;
    {
        surfacerepaints& r = repaints();
        std::lock_guard g(r.lock);
        if (std::find(r.pending.begin(), r.pending.end(), surfaceid()) == r.pending.end())
            r.pending.push_back(surfaceid());
        schedule = !r.scheduled;
        r.scheduled = true;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (schedule && app)
        QMetaObject::invokeMethod(app, [app] { schedulerepaint(app); }, Qt::QueuedConnection);
}

QImage avideosurface::picture() const
{
    std::lock_guard g(fpicturelock);
    return fpicture;
}

void avideosurface::clear()
{
    {
        std::lock_guard g(fpicturelock);
        fpicture = QImage();
    }
    update();
}

bool avideosurface::deliver(quintptr id, const QImage& picture)
{
    std::lock_guard g(surfaceregistrylock());
    if (!id || !surfaceregistry().count(id))
        return false;
    reinterpret_cast<avideosurface*>(id)->setpicture(picture);
    return true;
}

void avideosurface::updatewithpictures(QWidget* w)
{
    surfacerepaints& r = repaints();
    if (std::find(r.widgets.begin(), r.widgets.end(), w) == r.widgets.end())
        r.widgets.emplace_back(w);
    if (QCoreApplication* app = QCoreApplication::instance())
        schedulerepaint(app);
}

bool avideosurface::exists(quintptr id)
{
    std::lock_guard g(surfaceregistrylock());
    return id && surfaceregistry().count(id) != 0;
}

QSize avideosurface::pixelsize(quintptr id)
{
    std::lock_guard g(surfaceregistrylock());
    if (!id || !surfaceregistry().count(id))
        return {};
    const auto* s = reinterpret_cast<const avideosurface*>(id);
    return {s->fpixelwidth.load(), s->fpixelheight.load()};
}

void avideosurface::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const qreal ratio = devicePixelRatioF();
    fpixelwidth = qRound(width() * ratio);
    fpixelheight = qRound(height() * ratio);
}

bool avideosurface::event(QEvent* e)
{
    const bool handled = QWidget::event(e);
    // A style sheet anywhere above takes the opaque painting away when it
    // polishes the surface; without it every picture also repaints the panel
    // behind the surface, which the picture covers anyway.
    if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void avideosurface::initPainter(QPainter*) const
{
    // The surface draws only its picture or black: the widget's font, pen and
    // brush, which cost a look-up of the screen's resolution at every paint,
    // are never used.
}

void avideosurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage shown = picture();
    if (shown.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // A picture made at this size in device pixels is copied as it is; the
    // size is the one kept at the last resize, so no paint asks the screen.
    if (shown.size() != QSize(fpixelwidth.load(), fpixelheight.load()))
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), shown);
}
