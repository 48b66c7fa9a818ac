#pragma once
// The descriptive position search object: what sentence describes a longitude
// and latitude, from the map sets that the master index places there and the
// client's own points and areas. It answers at once on the caller's thread
// (getposition_ex) or later through its own queue and thread (requestposition),
// keeps the map sets it needed open and closes them some minutes after they
// were last needed. Made and freed by the map engine.
//
// Searches on one object take turns under one lock held for the whole search;
// closing or resetting the map sets and the index, and the destruction, take
// the same lock, so nothing a search reads is freed under it. The cleaner
// frees, on the main thread, only map sets still listed and not alive (no
// search needs those: only a search makes a map set alive or not).

#include "data/datafiles_positions.h"
#include "foundation/strfunc_dates.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_descpos.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

template <typename T> class zqthreadsafequeue;
class tsimpletimethread;
class ttatukmapactivesearchmap;
namespace vo::mapcanvas {
class tmaplayer;
class tmapshape;
class tshapefilelayer;
} // namespace vo::mapcanvas

struct tdescpositionrequestrecord
{
    std::uint32_t requestid = 0;  // returned as "refid"
    std::uint32_t reftime = 0;    // returned as "postime"
    afloatpoint searchpos;
    adescposreqtype resulttype = dprtfinal;
    QString prevposdata;
    bool simplesearch = false;
    ameasureformat measureformat = mfmetric;
    tcoordformat coordformat = cfdegree;
    QString mapids;
    QString mapprofiles;
    std::uint32_t maporg = 0;
    std::function<void(const QString& answer)> resultproc;
};

class ttatukmapsearchobject : public QObject, public amapsearchclient
{
public:
    using aerrorproc = std::function<void(const QString& text)>;

    ttatukmapsearchobject(vozizuvavezovuv* ownerengine, aerrorproc errorproc);
    ~ttatukmapsearchobject() override;

    // ---- the engine's calls (amapsearchclient)
    ttatukmapsearchobject* searchobject() override { return this; }
    void openmanagelayers() override;
    void closemaplayers(bool closemaps) override;
    void closeclientmaplayers(bool close) override;
    void resetmapsets() override;

    // ---- the panels' calls
    void addvalidmaplist(const QString& maplist, bool increment);
    void delvalidmaplist(const QString& maplist);
    void setorgids(const QString& orglist);
    // Accepted; they change nothing.
    void addclientfilters(std::uint32_t orgid, const QString& profiles, bool increment);
    void delclientfilters(std::uint32_t orgid, const QString& profiles);
    void clearclientfilters();

    QString getposition_ex(const afloatpoint& position, bool& found, adescposreqtype resulttype,
                           const QString& previous, ameasureformat distanceunit, tcoordformat geounit,
                           bool simplesearch, const QString& mapids, const QString& vprofiles, std::uint32_t porgid,
                           bool newclient, std::uint32_t orgmaptime);
    QString getposition(const afloatpoint& position, adescposreqtype resulttype, const QString& previous,
                        ameasureformat distanceunit, tcoordformat geounit, bool simplesearch);
    // Queues the request; the callback runs later on the queue's thread with
    // "refid", "postime" and "posdesc".
    void requestposition(std::uint32_t requestid, std::uint32_t reftime,
                         std::function<void(const QString& answer)> callback, const afloatpoint& position,
                         adescposreqtype resulttype, const QString& previous, ameasureformat distanceunit,
                         tcoordformat geounit, bool simplesearch, const QString& mapids, const QString& profiles,
                         std::uint32_t orgid);

    // ---- internal, public for the workers and tests
    void processdescposrequests(QObject* sender);
    void cleanclosedsearchmaps(QObject* sender);
    void deleteclosedsearchmaps(QObject* sender);
    void mapencoder(QObject* sender, std::int64_t position, void* buffer, std::size_t count);
    void writeerror(const QString& text);
    void logerror(const QString& text, const std::exception& e);

    // The client filter of organisation and profile ids ("" when both are empty).
    static QString clientfilter(const std::vector<std::int64_t>& orgids, const std::vector<std::int64_t>& profiles);

    // Local now of the map sets' last-used stamps (the system's by default) and
    // the cleaner's interval (60000 ms), replaceable by tests.
    void setclock(std::function<TDateTime()> localnow);
    void setcleanerinterval(int milliseconds);
    // Seconds a map set stays open unneeded before the cleaner frees it.
    static constexpr double closedmapseconds = 120;

    // For tests: open map sets (folder, alive) in order; ids with counts.
    std::vector<std::pair<QString, bool>> openmapsets();
    std::vector<std::pair<std::int64_t, int>> validmaps();
    std::vector<std::int64_t> orgids();
    bool cleaneractive() const;

private:
    struct aneededmap
    {
        QString folder;
        bool client = false;
    };
    QString search(const afloatpoint& position, bool& found, adescposreqtype resulttype, const QString& previous,
                   ameasureformat distanceunit, tcoordformat geounit, bool simplesearch, const QString& mapids,
                   const QString& vprofiles, std::uint32_t porgid, bool newclient, std::uint32_t orgmaptime,
                   QString& stepmark);
    void restorelevels(const QString& text, const QString& previous, bool newclient);
    bool searchlevel(descdeftypes t, const afloatpoint& position, bool simplesearch,
                     const vo::mapcanvas::tmapshape& positionshape);
    void freemanagelayer();
    TDateTime localnow() const;

    vozizuvavezovuv* fownerengine;
    std::atomic<bool> fstopping{false};
    std::unique_ptr<vo::mapcanvas::tshapefilelayer> fmanagelayer;
    std::vector<std::pair<QString, std::unique_ptr<ttatukmapactivesearchmap>>> activemaps;
    adescsearchlevels buildlist;
    std::array<std::vector<vo::mapcanvas::tmaplayer*>, descdeftypecount> searchlayers;
    std::vector<ttatukmapactivesearchmap*> deletemaps;
    TILCriticalSection maplistlock;
    // Held for a whole search, and by everything that frees what a search reads.
    std::recursive_mutex searchlock;
    std::unique_ptr<tsimpletimethread> garbagecleaner;
    TILCriticalSection validmaplistlock;
    std::vector<std::pair<std::int64_t, int>> validmaplist;
    std::vector<std::int64_t> clientorglist;
    std::vector<std::int64_t> clientvplist;
    std::unique_ptr<zqthreadsafequeue<tdescpositionrequestrecord>> requestqueue;
    aerrorproc ferrorproc;
    mutable std::mutex fclocklock;
    std::function<TDateTime()> fclock;
};
