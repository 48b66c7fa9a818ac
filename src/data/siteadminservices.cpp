/*
 * Keeps one process-wide pointer to the registered services, null until set and exchanged
 * atomically.
 */
#include "data/siteadminservices.h"

#include <atomic>

namespace {
std::atomic<asiteadminservices*> registered{nullptr};
}

void setsiteadminservices(asiteadminservices* services)
{
    registered = services;
}

asiteadminservices* siteadminservices()
{
    return registered.load();
}
