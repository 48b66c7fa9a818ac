/*
 * Keeps symbol images by file name in one table for the whole process, guarded by g_lock; clear()
 * empties it but leaves the read count.
 */
#include "platform/mapcanvas/symbollist.h"

#include <QHash>

#include <atomic>
#include <mutex>

namespace vo::mapcanvas {

namespace {
std::mutex g_lock;
QHash<QString, QImage> g_images;
std::atomic<int> g_reads{0};
} // namespace

tsymbollist& tsymbollist::instance()
{
    static tsymbollist list;
    return list;
}

QImage tsymbollist::Prepare(const QString& file)
{
    {
        std::lock_guard g(g_lock);
        const auto it = g_images.constFind(file);
        if (it != g_images.constEnd())
            return *it;
    }
    // Read without the lock held, so a slow file does not hold up other lookups; a null image is
    // returned but not stored.
    QImage image(file);
    ++g_reads;
    if (image.isNull())
        return image;
    std::lock_guard g(g_lock);
    g_images.insert(file, image);
    return image;
}

void tsymbollist::clear()
{
    std::lock_guard g(g_lock);
    g_images.clear();
}

int tsymbollist::reads() const
{
    return g_reads.load();
}

} // namespace vo::mapcanvas
