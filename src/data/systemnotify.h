#pragma once
// The in-process notification bus. Panels, forms and managers register as
// receivers of one receiver type, optionally for a set of message ids; anyone
// posts a message id with a text payload to one receiver type or to all. Posting
// never blocks: the bus's own sender thread delivers, one message at a time in
// posting order, while it holds its receiver lock. Receivers run on that thread
// and hand window work to the main thread without waiting for it.

#include "data/faultlog.h"
#include "foundation/threadfunc_locks.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>

class ttriggerthread;

enum asystemnotifymsgid : std::uint8_t {
    snmidgeneric = 0,
    snmidtablechange = 1,
    snmidassetchange = 2,
    snmidpositionchange = 3,
    snmiddockchange = 4,
    snmidprimarymapchange = 5,
    snmidassetdisplayclose = 6,
    snmidassetdisplayfocus = 7,
    snmidmapclosed = 8,
    snmidfocuswindowregister = 9,
    snmidfocuswindowclose = 10,
    snmidfocuswindowfocus = 11,
    snmidfocusassetchange = 12,
    snmidfocusassettimeupate = 13,
    snmidmainformmove = 14,
    snmidexporttrippoints = 15,
    snmidrefreshdeviceconnect = 16,
    snmidvideosyncposchange = 17,
    snmidvideosyncplaychange = 18,
    snmidvideosyncframeplay = 19,
    snmidvideosyncclick = 20,
    snmidvideosyncplayspeed = 21,
    snmidvideosyncvideos = 22,
    snmidstoredvideoupdate = 23,
    snmidstoredvideorefresh = 24,
    snmidstoredvideofullrefresh = 25,
    snmidsnapshotscanclose = 26,
    snmidclosevideoreplay = 27,
    snmidstopvideo = 28,
    snmidexporttripCSVpoints = 29,
    snmideditmapchange = 30,
};

enum asystemnotifyreceivertype : std::uint8_t {
    snrtall = 0,
    snrtgeneric = 1,
    snrtassetmanage = 2,
    snrtassetlist = 3,
    snrtmapholder = 4,
    snrtmap = 5,
    snrtvideo = 6,
    snrtsiteadmin = 7,
    snrtinfopanel = 8,
    snrtmsgwindow = 9,
    snrtsingleassetmonitor = 10,
    snrttrippanel = 11,
    snrtvideoframe = 12,
    snrtstorevideopanel = 13,
    snrtrequestobject = 14,
    snrtdockframe = 15,
    snrtsnapscan = 16,
};

// Set of message ids: bit n for id n; 0 means every id.
using asystemnotifymsgids = std::uint32_t;
asystemnotifymsgids notifymsgids(std::initializer_list<asystemnotifymsgid> ids);

using asystemnotifyreceiverproc = std::function<void(asystemnotifymsgid msgid, const QString& msgdata)>;

struct asystemnotifyreceiverrecord {
    const void* receiver = nullptr;
    asystemnotifyreceivertype receivertype = snrtgeneric;
    asystemnotifyreceiverproc receiverproc;
    asystemnotifymsgids receivemsgids = 0;
};

struct asystemnotifysendrecord {
    const void* sender = nullptr;
    asystemnotifyreceivertype receivertype = snrtall;
    asystemnotifymsgid sendmsgid = snmidgeneric;
    QString sendmsgdata;
};

class asystemnotifyobject {
public:
    explicit asystemnotifyobject(auniversalerrorwrite perrorproc = {});
    ~asystemnotifyobject();
    asystemnotifyobject(const asystemnotifyobject&) = delete;
    asystemnotifyobject& operator=(const asystemnotifyobject&) = delete;

    // Adds or replaces the owner's entry.
    void registernotifyowner(const void* owner, asystemnotifyreceiverproc proc, asystemnotifymsgids msgids,
                             asystemnotifyreceivertype receivertype);
    void deregisternotifyowner(const void* owner);
    // Queues the message and returns at once.
    void sendnotifymsg(const void* sender, asystemnotifyreceivertype receivertype, asystemnotifymsgid msgid,
                       const QString& msgdata);
    // Drops every queued message.
    void clearmessages();
    // Drops every queued message and every registration.
    void reset();

    bool active() const { return factive.load(); }
    // While inactive nothing is registered, queued or delivered (the log-off
    // between two main windows).
    void setactive(bool value) { factive = value; }
    bool stopping() const { return fstopping.load(); }
    int receivercount() const;
    int queuedcount() const;

    // How the bus learns that the application is terminating (default: the Qt
    // application is closing down or gone).
    void setterminatingcheck(std::function<bool()> check);
    // Called by clearmessages and reset after the queue is emptied and before
    // delivery resumes, so that a test can post into that window.
    void setclearedhook(std::function<void()> hook) { fclearedhook = std::move(hook); }

private:
    void sendmessages();
    bool getnextsendmsg(asystemnotifysendrecord& msg);
    bool blocked() const;
    void pauseandclear(bool receiverstoo, const char* operation);
    void reporterror(const QString& text, const std::exception* e) const;

    std::atomic<bool> fstopping{false};
    std::atomic<bool> factive{true};
    std::map<const void*, asystemnotifyreceiverrecord> freceiverlist;
    std::unique_ptr<ttriggerthread> fmsgsender;
    std::deque<asystemnotifysendrecord> fsendqueue;
    mutable TILCriticalSection freceiverlistlock;
    mutable TILCriticalSection fsenderqueuelock;
    auniversalerrorwrite ferrorproc;
    mutable std::mutex fterminatinglock;
    std::function<bool()> fterminating;
    std::function<void()> fclearedhook;
};

// The bus of the running log-on (created by the hidden application form).
extern asystemnotifyobject* SystemNotifyEngine;
