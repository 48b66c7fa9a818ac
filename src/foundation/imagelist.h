#pragma once
// A list of images of one size that panels, menus and message boxes draw with
// by index. Images are kept at the list's size with their transparency; SVG
// text is rendered into it.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <vector>

class QIcon;
class QPixmap;

class timagelist : public QObject
{
    Q_OBJECT
public:
    timagelist(int width, int height, QObject* parent = nullptr);

    int width() const { return fsize.width(); }
    int height() const { return fsize.height(); }
    QSize size() const { return fsize; }
    int count() const { return int(fimages.size()); }

    // Adds the image scaled to the list's size; returns its index.
    int add(const QImage& image);
    // Adds the SVG rendered to the list's size; -1 when it does not parse.
    int addsvg(const QString& svg);
    // The image at index, or a null image when there is none.
    QImage image(int index) const;
    QPixmap pixmap(int index) const;
    QIcon icon(int index) const;
    void clear();

    // While updates are suspended, changed() is held back until the last
    // endupdate.
    void beginupdate();
    void endupdate();

signals:
    void changed();

private:
    void notify();
    QSize fsize;
    std::vector<QImage> fimages;
    int fupdatecount = 0;
    bool fpending = false;
};

// SVG text rendered into a fully transparent ARGB image of the given size,
// scaled to it; a null image when the text does not parse.
QImage rendersvg(const QString& svg, const QSize& size);
