#pragma once
// The display object of one local map view: on every change of the visible
// extent it asks the master index which map sets overlap the extent and allow
// the view's scale, keeps those the view may show, opens the ones not open yet
// (one open map set: its catalogue, read-only, and one shapefile layer per
// catalogue row), hides the ones no longer wanted, and lets a cleaner thread
// free map sets hidden for more than two minutes (the freeing runs on the main
// thread). It also switches the view's user layers around file replacement.
// Made by the map engine's addmap, freed by its deletemap. Main thread, except
// the cleaner's pass.

#include "foundation/GISFunc.h"
#include "foundation/UIntList.h"
#include "foundation/strfunc_dates.h"
#include "foundation/threadfunc_locks.h"
#include "gis/tatukgisfunc.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class tsimpletimethread;
class ttatukengine;
namespace vo::db {
class Database;
}
namespace vo::mapcanvas {
class tmapviewer;
class tshapefilelayer;
} // namespace vo::mapcanvas

// One open map set of one view.
class ttatukmapactivemapobj
{
public:
    using aerrorproc = std::function<void(const QString& text)>;

    // Opens the map set in folder: its catalogue and one layer a row.
    ttatukmapactivemapobj(const QString& folder, vo::mapcanvas::tmapviewer* viewer, aerrorproc errorproc,
                          std::function<TDateTime()> clock = {});
    ~ttatukmapactivemapobj();
    ttatukmapactivemapobj(const ttatukmapactivemapobj&) = delete;
    ttatukmapactivemapobj& operator=(const ttatukmapactivemapobj&) = delete;

    // Hidden (false): every layer inactive and the time noted.
    void setalive(bool alive);
    bool alive() const { return falive.load(); }
    TDateTime lastused() const { return flastused.load(); }
    // Each layer active exactly when its extent overlaps extent; true when at
    // least one went from inactive to active.
    bool setactivelayers(const afloatrect& extent);
    // The layers in catalogue order (names; the viewer holds them).
    QStringList layernames() const { return flayerlist; }
    void mapencoder(QObject* sender, std::int64_t position, void* buffer, std::size_t count);
    void writeerror(const QString& text);

    bool factive = false;
    std::int64_t fmapid = 0;

private:
    std::atomic<bool> falive{false};
    std::atomic<TDateTime> flastused{0};
    QStringList flayerlist;
    QPointer<vo::mapcanvas::tmapviewer> fgis;
    std::unique_ptr<vo::db::Database> fmapdb;
    aerrorproc ferrorproc;
    std::function<TDateTime()> fclock;
};

class ttatukmapdisplayobject : public QObject, public amapdisplayclient
{
public:
    using aerrorproc = std::function<void(const QString& text)>;

    ttatukmapdisplayobject(vozizuvavezovuv* engine, vo::mapcanvas::tmapviewer* viewer, ttatukengine* gisengine,
                           aerrorproc errorproc);
    ~ttatukmapdisplayobject() override;

    // amapdisplayclient
    void closemaplayers(bool all) override;
    void setuserlayersstatus(bool open) override;
    void resetlastextent() override;
    void openmanagelayers() override;
    void setuplayers() override;
    void repaint() override;
    void resetmapsets() override;
    void attached(vozizuvavezovuv& engine) override;

    void loaddefaultvalidmaps();
    // idlist: tagged text whose element values are map ids in hexadecimal.
    void addvalidmaplist(const QString& idlist, bool increment);
    void delvalidmaplist(const QString& idlist);
    bool isvalidmap(std::int64_t mapid);
    int validmapcount(std::int64_t mapid); // its use count, 0 when not valid
    void mapExtentChange(QObject* sender);
    void cleanclosedmaps(QObject* sender);
    void deleteclosedmaps(QObject* sender);
    void mapencoder(QObject* sender, std::int64_t position, void* buffer, std::size_t count);
    void writeerror(const QString& text);

    // The open map set of that folder (any case), or none.
    ttatukmapactivemapobj* activemap(const QString& folder);
    int activemapcount();
    // Cleaner interval (60 s) and clock (now); tests shorten and replace them.
    void setcleanerinterval(int ms);
    std::function<TDateTime()> fclock;
    // Called at the end of every cleaner pass (on the cleaner thread), and in
    // the middle of every map set choice (main thread); tests hold them there.
    std::function<void()> fcleanerpass;
    std::function<void()> fduringchoice;

    vozizuvavezovuv* fownerengine;
    QPointer<ttatukengine> fgisengine;
    QPointer<vo::mapcanvas::tmapviewer> fgis;
    afloatrect currextent;
    bool forcemapsetup = false;

    // True while a map set choice runs anywhere in the process.
    static bool choosing();

private:
    void freeall(const QString& failuretext);
    TDateTime now() const;

    std::unique_ptr<vo::mapcanvas::tshapefilelayer> fmanagelayer;
    std::vector<std::pair<QString, std::unique_ptr<ttatukmapactivemapobj>>> activemaps;
    std::vector<ttatukmapactivemapobj*> deletemaps;
    TILCriticalSection maplistlock;
    std::unique_ptr<tsimpletimethread> garbagecleaner;
    TILCriticalSection validmaplistlock;
    std::unique_ptr<TIntList> validmaplist;
    std::function<void(QObject*)> fextentchanged;
    aerrorproc ferrorproc;
};
