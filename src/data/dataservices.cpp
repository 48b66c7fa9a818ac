/*
 * Holds the process-wide registrations through which the data module finds the map engine, live
 * stream manager, download channel and image engine factory. The pointers are atomic and not
 * owned, so whoever registers an object must unregister it before destroying it.
 */
#include "data/dataservices.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<adatamapengine*> g_mapengine{nullptr};
std::atomic<adatalivestreammanager*> g_livestream{nullptr};
std::atomic<adownloadchannel*> g_download{nullptr};
std::mutex g_factoryLock;
adatavideoimageenginefactory g_factory;
} // namespace

void registermapengine(adatamapengine* engine) { g_mapengine = engine; }
adatamapengine* registeredmapengine() { return g_mapengine.load(); }
void registerlivestreammanager(adatalivestreammanager* manager) { g_livestream = manager; }
adatalivestreammanager* livestreammanager() { return g_livestream.load(); }
void registerdownloadchannel(adownloadchannel* channel) { g_download = channel; }
adownloadchannel* downloadchannel() { return g_download.load(); }

void registervideoimageenginefactory(adatavideoimageenginefactory factory)
{
    std::lock_guard g(g_factoryLock);
    g_factory = std::move(factory);
}

adatavideoimageenginefactory videoimageenginefactory()
{
    // Returns a copy made under the lock, so the caller can run the factory without holding it.
    std::lock_guard g(g_factoryLock);
    return g_factory;
}
