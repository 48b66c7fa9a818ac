#pragma once
// The add/edit dialog's request channel over the communications engine: each
// channel the dialog asks for is a request object of the engine, its replies,
// time-outs, losses of communications and "no request left" handed to the
// dialog's handlers on the request object's threads.

#include "foundation/addeditfrm.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TClientCommsEngine;
class addeditrequest;

class addeditcommsengine : public aaddeditcommsengine
{
public:
    // terminating tells whether the application is shutting down (then the
    // dialogs leave their request objects to the engine).
    explicit addeditcommsengine(TClientCommsEngine* engine, std::function<bool()> terminating = {});
    ~addeditcommsengine() override;
    addeditcommsengine(const addeditcommsengine&) = delete;
    addeditcommsengine& operator=(const addeditcommsengine&) = delete;

    // Throws std::runtime_error when the engine makes no request object
    // (stopping, closed or failing).
    aaddeditrequest* addRequestObject(const QString& name, aaddeditrequesthandlers handlers) override;
    // After it returns no handler of that channel runs any more, even when the
    // engine keeps the object (closed or stopping).
    void removeRequestObject(const QString& requestobjectid) override;
    bool applicationterminating() const override;

    TClientCommsEngine* engine() const { return fengine; }

private:
    TClientCommsEngine* fengine;
    std::function<bool()> fterminating;
    std::mutex flock;  // guards frequests
    std::map<QString, std::shared_ptr<addeditrequest>> frequests;
};
