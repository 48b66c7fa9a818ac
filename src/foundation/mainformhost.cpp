/*
 * Keeps the process-wide links between shared widgets and the main window: the registered host,
 * the listeners for window moves and the sink for fault texts. The host is an atomic pointer that
 * is not owned here, while the listener map and the sink each have their own mutex. A listener
 * that throws is reported through the fault sink and the remaining listeners still run.
 */
#include "foundation/mainformhost.h"

#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <map>
#include <mutex>

namespace {
std::atomic<amainformhost*> ghost{nullptr};
std::mutex gsinklock;
std::function<void(const QString&)> gsink;
// Held while a listener runs, so that a removal waits for it.
std::recursive_mutex gmovelock;
std::map<int, amainformmovelistener> gmovelisteners;
int gnextmovelistener = 0;
} // namespace

int addmainformmovelistener(amainformmovelistener listener)
{
    std::lock_guard<std::recursive_mutex> lock(gmovelock);
    const int id = ++gnextmovelistener;
    gmovelisteners.emplace(id, std::move(listener));
    return id;
}

void removemainformmovelistener(int id)
{
    std::lock_guard<std::recursive_mutex> lock(gmovelock);
    gmovelisteners.erase(id);
}

void notifymainformmove(quintptr form)
{
    std::lock_guard<std::recursive_mutex> lock(gmovelock);
    for (auto it = gmovelisteners.begin(); it != gmovelisteners.end();) {
        const int id = it->first;
        try {
            // a copy: the listener may remove itself while it runs
            const amainformmovelistener listener = it->second;
            if (listener)
                listener(form);
        } catch (const std::exception& e) {
            writewidgetfault(QStringLiteral("mainformhost.notifymainformmove : ") + QString::fromUtf8(e.what()));
        }
        // Looks the position up again by id, because the listener may have erased its own entry or
        // others. With ids 1, 2 and 3, if 2 removes itself, upper_bound(2) still finds 3.
        it = gmovelisteners.upper_bound(id);
    }
}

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
        // Copied under the lock and called outside it, so a sink may itself write a fault or
        // replace the sink without deadlocking.
        sink = gsink;
    }
    // Callers report from their own catch blocks, so a failing sink is swallowed here.
    try {
        if (sink)
            sink(text);
        else
            vo::debuglog::error(text);
    } catch (...) {
    }
}
