#pragma once
// What the device link, SMS and SMS account forms share of their talk with the
// service: a request object of the engine whose handlers stop reaching the form
// the moment the form lets go of it, the client call text they send, and the
// split of a reply into its kind, request number and body.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QWidget;
class Tsmallspinner;
class agenerictablemanager;
class TClientCommsEngine;
class Tbusywindow;
class zqClientRequestObject;

struct asmsformhandlers
{
    std::function<void(const QString& reply)> processrequestmessage;
    std::function<void()> requesttimeoutproc;
    std::function<void()> requestcommscancel;
    std::function<void()> requestscompleted;
};

class asmsformrequest
{
public:
    // Registers a request object with its own id on the engine (none when the
    // engine makes none: every send is then refused).
    asmsformrequest(TClientCommsEngine* engine, asmsformhandlers handlers);
    // Detaches, then removes the request object unless the application is
    // shutting down.
    ~asmsformrequest();
    asmsformrequest(const asmsformrequest&) = delete;
    asmsformrequest& operator=(const asmsformrequest&) = delete;

    // No handler runs after this returns; one that is running is waited for.
    void detach();
    // Sends waiting for the response (normal priority, user reference 0).
    bool send(const QString& message, std::uint32_t timeoutms = 60000);
    zqClientRequestObject* object() const { return fobject; }

private:
    struct state;
    TClientCommsEngine* fengine;
    zqClientRequestObject* fobject = nullptr;
    std::shared_ptr<state> fstate;
};

struct asmsreply
{
    int id = -1;           // aclientreplycmd; -1 when the reply has no readable id
    std::uint16_t rno = 0; // the "rno" element, when numeric
    QString body;          // after the id, without "rno"
};
asmsreply splitsmsreply(const QString& reply);

// Client call 8: "DATAID" with the request name, then "PACDATA" holding the
// payload, packed behind "*PACKED*" when asked.
QString buildfuncrequestmsg(const QString& dataid, const QString& payload, bool packed);

// The busy window a form waits in for the answer to its request (main thread).
class asmsbusywait
{
public:
    // Shows it modally until it ends: the busy window's result.
    int wait(QWidget* owner, int timeoutms);
    void end(); // ends it (No unless a result was set)
    void ok();  // the service confirmed: ends it with OK
    bool showing() const { return fbusy != nullptr; }

private:
    Tbusywindow* fbusy = nullptr;
};

// How a form whose tables come through a generic table manager, and whose
// requests wait in a busy window, ends a request: each end is handed to the
// form's thread (dropped once the form is gone), ends the busy window and,
// unless the form is stopping, ends the table request as that end asks.
struct aformrequestends
{
    QObject* form = nullptr;
    asmsbusywait* busy = nullptr;
    const std::unique_ptr<agenerictablemanager>* manager = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    std::function<void()> spinneroff;                 // the form's spinner stops
    std::function<void(const QString& text)> showerror;
    QString timedouttext;
    bool quietwhilestopping = false; // a time-out while stopping shows nothing
    bool spinneroffonfailure = false; // a time-out or a loss also stops the spinner

    void timedout() const;   // the request's time-out
    void commslost() const;  // communications lost
    void completed() const;  // no request is left waiting
    // The handlers of the form's request object, with its own reply handler.
    asmsformhandlers handlers(std::function<void(const QString& reply)> processrequestmessage) const;
    // The replies every such form treats alike: a confirmation ends the busy
    // window with OK, a table reply goes to the manager. False for the others.
    bool commonreply(const asmsreply& r, const QString& reply) const;
};

// The ends of a form whose spinner stops when no request is left waiting.
std::unique_ptr<aformrequestends> makeformrequestends(QObject* form, asmsbusywait* busy,
                                                      const std::unique_ptr<agenerictablemanager>* manager,
                                                      const std::atomic<bool>* stopping, Tsmallspinner* spinner,
                                                      std::function<void(const QString& text)> showerror,
                                                      const QString& timedouttext);

// A form's table request for the one id under "rd" (element rd-1): starts the
// spinner when sent, else shows "Error : " with the manager's error, or
// `unabletext` when it gives none. False when not sent.
bool sendformtablerequest(agenerictablemanager& manager, Tsmallspinner* spinner, std::uint32_t id,
                          const QString& unabletext);

// Shows a reply body from any thread: through the data module's threaded
// display (dialog: the plain information box).
void showreplythreaded(const QString& body, bool dialog);

// "form.method : message" to the fault log.
void reportformfault(const char* form, const char* method, const std::exception& e);

// The text shown when a request ends because communications were lost.
inline constexpr const char* kcommslosttext =
    "Request cancelled due to loss of communications with Velmora Platform";
