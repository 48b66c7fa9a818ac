#pragma once
// One request channel of a form, panel or manager to the service. It numbers its
// requests, keeps the numbers still open for a minute, drops replies that match no
// open number and hands the accepted replies to its owner one at a time, in arrival
// order, on a thread of its own.

#include <QString>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TClientCommsEngine;
class ttimeoutthread;
class ttriggerthread;
class tsimpletimethread;

class zqClientRequestObject {
public:
    using aprocessmessageproc = std::function<void(const QString& reply)>;
    using anotifyproc = std::function<void(zqClientRequestObject* sender)>;
    using aerrorproc = std::function<void(const QString& textstr, const std::exception& e)>;

    // Made by the engine's addRequestObject. An empty id gives the object an id made
    // from its own address (16 upper-case hexadecimal digits).
    zqClientRequestObject(TClientCommsEngine* engine, const QString& requestobjectid,
                          aprocessmessageproc processmessages, anotifyproc timeoutproc,
                          anotifyproc commsfailproc, aerrorproc errorproc);
    ~zqClientRequestObject();
    zqClientRequestObject(const zqClientRequestObject&) = delete;
    zqClientRequestObject& operator=(const zqClientRequestObject&) = delete;

    bool sendmessage(const QString& request, bool waitforresponse, std::uint32_t responsetimeout,
                     bool priority, std::uint16_t userrefno);
    void cancelrequest();
    void commscancel();
    // One element of request-object data from the hub, its rid removed.
    void addrxmessage(const QString& reply, std::uint16_t requestno);

    QString RequestID() const { return frequestobjectID; }
    bool ResponseActive() const { return fresponseactive.load(); }
    std::uint16_t ResponseNo() const { return fresponserequestno.load(); }
    bool IgnoreInternalRefNos() const { return fignoreinternalrefnos.load(); }
    void setIgnoreInternalRefNos(bool value) { fignoreinternalrefnos = value; }
    void setOnRequestsEmpty(anotifyproc proc);

    // Numbers in the open-request list (tests and diagnostics).
    int openrequests() const;
    bool isopen(std::uint16_t requestno) const;

    TClientCommsEngine* const OwnerEngine;

    // Time constants in milliseconds; tests shorten them.
    std::atomic<int> openrequestlife{60000};  // an open number is dropped at this age
    std::atomic<int> emptypostponelimitms{10000};  // longest wait of the empty report for deliveries
    void setcheckinterval(int milliseconds);   // the open-list check, 1000 by default
    // Runs in sendmessage after the wait is armed, just before the request goes to
    // the engine (tests deliver a reply there).
    std::function<void()> beforesendhook;

private:
    // How often a reply is offered to an owner procedure that fails on it.
    static constexpr int replyattempts = 3;

    void internaltimeoutproc();
    void processrxmessages();
    void addrequesttolist(std::uint16_t requestno);
    bool delrequestfromlist(std::uint16_t requestno);
    void requestlistcheckproc();
    void report(const char* operation, const std::exception& e) const;

    QString frequestobjectID;
    aprocessmessageproc fprocessmessages;
    anotifyproc ftimeoutproc;
    anotifyproc fcommsfailproc;
    aerrorproc ferrorproc;
    mutable std::mutex proclock;  // guards requestemptyproc
    anotifyproc requestemptyproc;

    // Guards the changes of the wait (ResponseActive with ResponseNo), which several
    // threads make; each value stays readable on its own without it.
    mutable std::mutex waitlock;
    std::atomic<std::uint16_t> frequestcounter{0};
    std::atomic<bool> fresponseactive{false};
    std::atomic<std::uint16_t> fresponserequestno{0};
    std::atomic<bool> fignoreinternalrefnos{false};
    std::atomic<bool> stopping{false};

    mutable std::mutex packetqlock;
    std::deque<QString> packetqueue;
    mutable std::mutex requestlistlock;
    std::map<std::uint16_t, std::chrono::steady_clock::time_point> requestlist;

    std::unique_ptr<ttimeoutthread> ftimeouttimer;
    std::unique_ptr<ttriggerthread> readtrigger;
    std::unique_ptr<tsimpletimethread> requestlistchecker;
    // Since when the empty-list report waits for replies still being delivered.
    std::optional<std::chrono::steady_clock::time_point> emptypostponedsince;
};
