#pragma once
// The process-wide list of symbol images: each image file is read once and
// kept, so drawing a symbol a thousand times reads its file once. Safe on any
// thread.

#include <QImage>
#include <QString>

namespace vo::mapcanvas {

class tsymbollist
{
public:
    static tsymbollist& instance();
    // The image of the file, read on first use; a null image when the file is
    // missing or not an image (asked again next time).
    QImage Prepare(const QString& file);
    void clear();
    // How many files have been read (for tests of the caching).
    int reads() const;
};

} // namespace vo::mapcanvas
