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

class adownloadchannel;
class zqClientRequestObject;
class agenerictablechannel;
class athreadabsdataset;
class TClientCommsEngine;
class Tdatasystem;
class tsimpletimethread;

enum zqassetstatus : std::uint8_t { asnew = 0, asbusy = 1, ascomplete = 2 };

using zqassetcallback = std::function<void(QObject* sender)>;

// One requester's request. Held shared: a position file being read keeps its
// record alive after the last panel let it go (it sees Closed and stops).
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
    std::atomic<bool> fstopping{false};
    std::atomic<bool> fclosed{false};
    std::atomic<bool> flocked{false}; // a position file of the requester is being read
    bool Closed() const { return fclosed.load(); }
    bool Locked() const { return flocked.load(); }
};

struct zqassetdetailsrecord {
    bool valid = false;
    std::uint32_t assetid = 0;
    std::uint32_t orgid = 0;
    QString assetname;
    QString orgname;
    QString regno;
    std::uint32_t device = 0;
    adevicetype devtype = dtnoncomms;
    QString devversion;
    std::uint32_t videodevice = 0;
    adevicetype videodevtype = dtnoncomms;
    QString videodevversion;
};

// The view's focused asset and the requester whose list shows it.
struct zqactiveassetrecord {
    aassetownertypes requestortype = aotunknown;
    std::uint32_t requestorid = 0;
    std::uint32_t assetid = 0;
};

class aassettablemanager {
public:
    // What the data module makes: the manager on the system database of system
    // (the running data module when null), the position store in positionfolder
    // (empty: "PositionData" in the default data folder), and the engine's
    // request objects: the table requests on an object with an
    // engine-made id (every reply delivered) and the pushed positions on the
    // object "POSITION". Files come over the engine's side connection. The engine
    // must outlive the manager; the objects are removed again by the destructor.
    // addpositionrecord is the live video's position procedure, and
    // RefreshAllAssetRequests is for the main window when comms come back.
    aassettablemanager(Tdatasystem* system, const QString& positionfolder, TClientCommsEngine* engine);
    // Over channels of the caller's (which keeps them): requestchannel carries
    // the table and tracking requests, positionchannel is the position channel;
    // their replies are handed to processrequestmessage and
    // processpositionmessage. Files come over the registered download channel.
    aassettablemanager(Tdatasystem* system, const QString& positionfolder, agenerictablechannel* requestchannel,
                       agenerictablechannel* positionchannel);
    ~aassettablemanager();
    aassettablemanager(const aassettablemanager&) = delete;
    aassettablemanager& operator=(const aassettablemanager&) = delete;

    void requestassets(QObject* panel, aassetownertypes kind, std::uint32_t id, zqassetcallback callback,
                       bool extendeduser, bool keep);
    void removerequest(QObject* panel, aassetownertypes kind, std::uint32_t id);
    // Asks again for every requester (when the connection to the service is back).
    void RefreshAllAssetRequests();
    QString gettableprefix(aassetownertypes kind, std::uint32_t id);
    QString getprofiledata(aassetownertypes kind, std::uint32_t id);
    auipositionrecord getassetposition(std::uint32_t assetid);
    // Many assets' records at once, each as getassetposition gives it.
    QHash<std::uint32_t, auipositionrecord> getassetpositions(const QList<std::uint32_t>& assetids);
    zqvideodetailsrecord getassetvideodata(std::uint32_t assetid);
    zqassetdetailsrecord getassetdetails(std::uint32_t assetid);
    // The first requester whose tables list the asset; requesters whose tables
    // have not arrived are left out.
    zqassetrequestinforesult getassetrequestref(std::uint32_t assetid);
    void registerCache(zqassetpositioncacheobject* cache);
    void removecache(zqassetpositioncacheobject* cache);
    void addpositionrecord(const QString& message);

    void processrequestmessage(const QString& reply);
    void processpositionmessage(const QString& reply);
    void checkrequesttimeout();

    static QString tableprefixof(aassetownertypes kind, std::uint32_t id);
    zqassetpositionengine* positionengine() const { return fpositionengine.get(); }
    QString PositionFolder() const { return fpositionfolder; }
    zqactiveassetrecord ActiveAsset();
    void setActiveAsset(const zqactiveassetrecord& value);
    // Age at which a request in flight times out (60 s).
    std::atomic<int> requesttimeoutms{60000};
    void setcheckinterval(int milliseconds);
    // The engine's request objects (none over caller's channels).
    zqClientRequestObject* requestobject() const { return frequestobject; }
    zqClientRequestObject* positionobject() const { return fpositionobject; }

private:
    using key = QPair<int, std::uint32_t>;
    void create();
    void processdatamessage(const QString& text, const QString& tableprefix);
    void processpositionfilemessage(const QString& text);
    void cleanuppositionfiles(const QString& keep);
    adownloadchannel* downloader() const;
    // Stopping, or the application is shutting down: look-ups give neutral results.
    bool closing() const;
    void handover(std::function<void()> work, const QString& info);
    bool sendassetrequest(zqassetmanagerecord& r);
    bool sendtracking(const QString& dataid, const zqassetmanagerecord& r);
    static void callback(const zqassetcallback& c, const QString& info);
    static QString sendertxt(const zqassetmanagerecord& r, QObject* panel);

    Tdatasystem* fsystem = nullptr;
    QString fpositionfolder;
    TClientCommsEngine* fengine = nullptr;
    zqClientRequestObject* frequestobject = nullptr;
    zqClientRequestObject* fpositionobject = nullptr;
    std::unique_ptr<agenerictablechannel> fownrequestcomms;
    std::unique_ptr<adownloadchannel> fowndownload;
    agenerictablechannel* frequestcomms = nullptr;
    agenerictablechannel* fpositioncomms = nullptr;
    std::unique_ptr<athreadabsdataset> fdb;
    std::unique_ptr<zqassetpositionengine> fpositionengine;
    std::recursive_mutex requestslock;
    QMap<key, std::shared_ptr<zqassetmanagerecord>> requests;
    QMap<std::uint16_t, zqassetmanagerecord*> pendingrequests;
    std::unique_ptr<tsimpletimethread> pendingtimechecker;
    std::uint16_t frequestcounter = 0;
    std::atomic<bool> fstopping{false};
    std::atomic<int> fhandovers{0};
    std::mutex factivelock;
    zqactiveassetrecord factiveasset;
};
