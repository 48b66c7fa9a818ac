/*
 * Both fakes write each call as a short text into one shared log, so a test can check which calls
 * came, in what order and how often. The search fake also logs its own destruction.
 */
#pragma once
// Display and search objects for the map engine's registries that record what
// the engine asks of them.

#include "gis/tatukgisfunc.h"

#include <QStringList>

#include <memory>
#include <mutex>

// Each method takes the lock, so the log can be filled from one thread and read from another.
// Reading the list directly bypasses that.
struct amapcalllog
{
    std::mutex lock;
    QStringList calls;
    void add(const QString& call)
    {
        std::lock_guard g(lock);
        calls << call;
    }
    // Counts entries equal to the whole text, not ones that merely contain it.
    int count(const QString& call)
    {
        std::lock_guard g(lock);
        return int(calls.count(call));
    }
    // Returns a copy, which later calls do not change.
    QStringList all()
    {
        std::lock_guard g(lock);
        return calls;
    }
};

class fakedisplayobject : public amapdisplayclient
{
public:
    explicit fakedisplayobject(std::shared_ptr<amapcalllog> log) : flog(std::move(log)) {}
    void closemaplayers(bool all) override { flog->add(all ? QStringLiteral("view close all") : QStringLiteral("view close index")); }
    void setuserlayersstatus(bool active) override
    {
        flog->add(active ? QStringLiteral("view user on") : QStringLiteral("view user off"));
    }
    void resetlastextent() override { flog->add(QStringLiteral("view extent reset")); }
    void openmanagelayers() override { flog->add(QStringLiteral("view open")); }
    void setuplayers() override { flog->add(QStringLiteral("view setup")); }
    void repaint() override { flog->add(QStringLiteral("view repaint")); }
    void resetmapsets() override { flog->add(QStringLiteral("view reset")); }

private:
    std::shared_ptr<amapcalllog> flog;
};

class fakesearchobject : public amapsearchclient
{
public:
    explicit fakesearchobject(std::shared_ptr<amapcalllog> log) : flog(std::move(log)) {}
    ~fakesearchobject() override { flog->add(QStringLiteral("search freed")); }
    // The pointer only serves to identify this fake. No such object stands behind it, so it must
    // not be dereferenced.
    ttatukmapsearchobject* searchobject() override { return reinterpret_cast<ttatukmapsearchobject*>(this); }
    void closemaplayers(bool all) override
    {
        flog->add(all ? QStringLiteral("search close all") : QStringLiteral("search close index"));
    }
    void closeclientmaplayers(bool) override { flog->add(QStringLiteral("search close client")); }
    void openmanagelayers() override { flog->add(QStringLiteral("search open")); }
    void resetmapsets() override { flog->add(QStringLiteral("search reset")); }

private:
    // Shared ownership keeps the log alive for the entry written in the destructor.
    std::shared_ptr<amapcalllog> flog;
};
