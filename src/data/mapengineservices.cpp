/*
 * Holds the one registered map engine pointer in an atomic, null until one registers.
 */
#include "data/mapengineservices.h"

#include <atomic>

namespace {
std::atomic<amapengineservices*> g_services{nullptr};
} // namespace

void registermapengineservices(amapengineservices* services)
{
    g_services = services;
}
amapengineservices* mapengineservices()
{
    return g_services.load();
}
