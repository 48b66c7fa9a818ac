#pragma once
// A recording web map bridge for map frame tests. It keeps the bridge's three
// page states: before the page has initiated, scripts are dropped; initiated
// but not ready, they are held back; ready, they run (recorded in order).
// Tests raise the page's events through it. Installing a fakegmfactory makes
// every map frame made meanwhile get one, and tells the frames that a browser
// pool is there.

#include "webmap/googlemapfunc.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QObject;
class QWidget;

class fakegmengine : public agmenginebase
{
public:
    fakegmengine(QWidget* mappanel, atgooglemaperrorwrite errorproc, QObject* ownerframe);
    ~fakegmengine() override;

    void activate() override;
    void deactivate() override;
    void reset() override;
    void setpaused(bool value) override;
    void setmaptypeid(std::uint8_t id) override;
    void setassetlabelvisible(bool value) override;
    void executefunc(const QString& script) override;
    void setmapextents(double left, double top, double right, double bottom, int keeplevel) override;
    void pantocenter(const afloatpoint& centre) override;
    void getmapextents() override;
    void setstopping() override { fstopping = true; }

    // Page events. initiated: scripts are held back from now on; ready: the
    // held scripts run and the ready event is raised; failed: the load failure.
    void raiseinitiated();
    void raiseready();
    void raisefailed();
    void raiseextents(const afloatrect& extents);

    // Scripts the page ran, in order.
    QStringList scripts;
    // Scripts held back until ready.
    QStringList held;
    // Calls other than scripts: "activate", "deactivate", "reset", "getmapextents",
    // "setmapextents(l,t,r,b,level)", "pantocenter(x,y)", "setpaused(true)".
    QStringList calls;
    int activatecount = 0;
    // The last rectangle and level of setmapextents (left 200: none yet).
    afloatrect lastextents{200, 200, 200, 200, {}, {}};
    int lastlevel = 0;

    QWidget* fmappanel = nullptr;
    QObject* fownerframe = nullptr;
    atgooglemaperrorwrite ferrorproc;

    // Set by the factory: cleared when this engine is destroyed.
    std::shared_ptr<bool> falive;
};

// While it lives, the map frame's bridge factory makes fakegmengines.
class fakegmfactory
{
public:
    fakegmfactory();
    ~fakegmfactory();
    fakegmfactory(const fakegmfactory&) = delete;
    fakegmfactory& operator=(const fakegmfactory&) = delete;

    // The engines made, in order (only while alive(i)).
    fakegmengine* engine(int i) const { return fengines.at(static_cast<std::size_t>(i)); }
    fakegmengine* last() const { return fengines.empty() ? nullptr : fengines.back(); }
    int made() const { return static_cast<int>(fengines.size()); }
    bool alive(int i) const { return *falive.at(static_cast<std::size_t>(i)); }
    // Whether frames made meanwhile find a browser pool (true by default).
    void setpoolavailable(bool value) { fpoolavailable = value; }

private:
    agmenginefactory fprevious;
    std::function<bool()> fpreviousavailable;
    bool fpoolavailable = true;
    std::vector<fakegmengine*> fengines;
    std::vector<std::shared_ptr<bool>> falive;
};
