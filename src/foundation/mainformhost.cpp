#include "foundation/mainformhost.h"

#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace {
std::atomic<amainformhost*> ghost{nullptr};
std::mutex gsinklock;
std::function<void(const QString&)> gsink;
} // namespace

void setmainformhost(amainformhost* host) { ghost = host; }
amainformhost* mainformhost() { return ghost.load(); }

QWidget* mainformwindow()
{
    if (amainformhost* host = ghost.load())
        return host->mainwindow();
    return QApplication::activeWindow();
}

void setwidgetfaultsink(std::function<void(const QString&)> sink)
{
    std::lock_guard<std::mutex> lock(gsinklock);
    gsink = std::move(sink);
}

void writewidgetfault(const QString& text)
{
    std::function<void(const QString&)> sink;
    {
        std::lock_guard<std::mutex> lock(gsinklock);
        sink = gsink;
    }
    try {
        if (sink)
            sink(text);
        else
            vo::debuglog::error(text);
    } catch (...) {
    }
}
