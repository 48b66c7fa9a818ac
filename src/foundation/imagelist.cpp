/*
 * Renders SVG text to images and keeps images of one size and one pixel format. Pixmaps and icons
 * are made from the stored image on each call and come back null for an index out of range. Adding
 * and clearing go through notify, which emits changed at once or marks it as pending.
 */
#include "foundation/imagelist.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QImage rendersvg(const QString& svg, const QSize& size)
{
    if (size.isEmpty())
        return QImage();
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return image;
}

timagelist::timagelist(int width, int height, QObject* parent) : QObject(parent), fsize(width, height) {}

int timagelist::add(const QImage& image)
{
    // The aspect ratio is not kept: in a 16 by 16 list a 32 by 16 image is squeezed to half its
    // width.
    QImage scaled = image.size() == fsize ? image : image.scaled(fsize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fimages.push_back(scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    notify();
    return count() - 1;
}

int timagelist::addsvg(const QString& svg)
{
    const QImage image = rendersvg(svg, fsize);
    return image.isNull() ? -1 : add(image);
}

QImage timagelist::image(int index) const
{
    return index >= 0 && index < count() ? fimages[std::size_t(index)] : QImage();
}

QPixmap timagelist::pixmap(int index) const
{
    const QImage i = image(index);
    return i.isNull() ? QPixmap() : QPixmap::fromImage(i);
}

QIcon timagelist::icon(int index) const
{
    const QPixmap p = pixmap(index);
    return p.isNull() ? QIcon() : QIcon(p);
}

void timagelist::clear()
{
    fimages.clear();
    notify();
}

void timagelist::beginupdate()
{
    ++fupdatecount;
}

void timagelist::endupdate()
{
    // Calls nest: after two beginupdate calls the first endupdate only lowers the count to 1 and
    // the second emits changed once, however many images were added. A surplus endupdate does
    // nothing.
    if (fupdatecount > 0 && --fupdatecount == 0 && fpending) {
        fpending = false;
        emit changed();
    }
}

void timagelist::notify()
{
    if (fupdatecount > 0)
        fpending = true;
    else
        emit changed();
}
