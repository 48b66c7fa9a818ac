#pragma once
// The asset table manager: panels ask it for the asset tables of a requester
// (user, organisation, visual profile or single asset); one "ASSETTABLE"
// request per requester fetches them into prefixed tables of the system
// database, links the assets in the position store and registers them for
// position updates. It also feeds the position messages of the service into
// the position engine.

#include "data/datafiles_positions.h"
#include "foundation/universal.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class agenerictablechannel;
class athreadabsdataset;
class Tdatasystem;
class tsimpletimethread;

enum zqassetstatus : std::uint8_t { asnew = 0, asbusy = 1, ascomplete = 2 };

using zqassetcallback = std::function<void(QObject* sender)>;

struct zqassetmanagerecord {
    std::uint32_t owner = 0;
    aassetownertypes ownertype = aotunknown;
    QObject* primaryowner = nullptr;
    QString owneridtxt;
    zqassetstatus status = asnew;
    QString tableprefix;
    std::uint16_t requestno = 0;
    QDateTime requesttime;
    zqassetcallback frequestnotifyevent;
    bool extendeduser = false;
    QString profiledata;
    QMap<QObject*, zqassetcallback> requestlist;
};

class aassettablemanager {
public:
    // requestchannel / positionchannel: the "ASSETTABLE" request channel and the
    // "POSITION" channel (replies go to processrequestmessage and
    // processpositionmessage). system: the data module holding the database.
    aassettablemanager(Tdatasystem* system, const QString& positionfolder, agenerictablechannel* requestchannel,
                       agenerictablechannel* positionchannel);
    ~aassettablemanager();
    aassettablemanager(const aassettablemanager&) = delete;
    aassettablemanager& operator=(const aassettablemanager&) = delete;

    void requestassets(QObject* panel, aassetownertypes kind, std::uint32_t id, zqassetcallback callback,
                       bool extendeduser, bool keep);
    void removerequest(QObject* panel, aassetownertypes kind, std::uint32_t id);
    QString gettableprefix(aassetownertypes kind, std::uint32_t id);
    QString getprofiledata(aassetownertypes kind, std::uint32_t id);
    auipositionrecord getassetposition(std::uint32_t assetid);
    zqvideodetailsrecord getassetvideodata(std::uint32_t assetid);
    void registerCache(zqassetpositioncacheobject* cache);
    void removecache(zqassetpositioncacheobject* cache);
    void addpositionrecord(const QString& message);

    void processrequestmessage(const QString& reply);
    void processpositionmessage(const QString& reply);
    void checkrequesttimeout();

    static QString tableprefixof(aassetownertypes kind, std::uint32_t id);
    zqassetpositionengine* positionengine() const { return fpositionengine.get(); }
    QString PositionFolder() const { return fpositionfolder; }
    // Age at which a request in flight times out (60 s).
    std::atomic<int> requesttimeoutms{60000};
    void setcheckinterval(int milliseconds);

private:
    using key = QPair<int, std::uint32_t>;
    void processdatamessage(const QString& text);
    bool sendassetrequest(zqassetmanagerecord& r);
    bool sendtracking(const QString& dataid, const zqassetmanagerecord& r);
    static void callback(const zqassetcallback& c, const QString& info);
    static QString sendertxt(const zqassetmanagerecord& r, QObject* panel);

    Tdatasystem* fsystem = nullptr;
    QString fpositionfolder;
    agenerictablechannel* frequestcomms = nullptr;
    agenerictablechannel* fpositioncomms = nullptr;
    std::unique_ptr<athreadabsdataset> fdb;
    std::unique_ptr<zqassetpositionengine> fpositionengine;
    std::recursive_mutex requestslock;
    QMap<key, zqassetmanagerecord*> requests;
    QMap<std::uint16_t, zqassetmanagerecord*> pendingrequests;
    std::unique_ptr<tsimpletimethread> pendingtimechecker;
    std::uint16_t frequestcounter = 0;
    std::atomic<bool> fstopping{false};
    std::atomic<int> fhandovers{0};
};
