#include "video/engine/videosurface.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>

#include <set>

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
    QPointer<avideosurface> self(this);
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->update(); }, Qt::QueuedConnection);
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

bool avideosurface::exists(quintptr id)
{
    std::lock_guard g(surfaceregistrylock());
    return id && surfaceregistry().count(id) != 0;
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

void avideosurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage shown = picture();
    if (shown.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), shown);
}
