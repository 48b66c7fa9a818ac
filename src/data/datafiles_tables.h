#pragma once
// The generic table manager on the real communications engine: its request
// channel over the owner's request object, the download of the data package over
// the engine's side connections, and the hand-over of the owner's replies.

#include "data/datafiles.h"
#include "data/dataservices.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class TClientCommsEngine;
class zqClientRequestObject;

// The manager's request channel over a request object of the engine (which the
// owner made with addRequestObject and keeps).
class agenerictablerequestchannel;

// A form's table manager over its request object (none: the manager has no
// channel), with its channel put into channel for the form to keep beside it.
// oncomplete runs on the main thread and only while context still exists: the
// download's worker finishes the request, and the form may be gone by then.
std::unique_ptr<agenerictablemanager> makeformtablemanager(zqClientRequestObject* requestobject,
                                                           std::unique_ptr<agenerictablerequestchannel>& channel,
                                                           const QString& prefix, const QString& command,
                                                           QObject* context, std::function<void()> oncomplete);

class agenerictablerequestchannel : public agenerictablechannel {
public:
    explicit agenerictablerequestchannel(zqClientRequestObject* requestobject) : frequestobject(requestobject) {}

    bool sendmessage(const QString& message, bool waitforresponse, std::uint32_t userref, int priority,
                     int timeoutms) override;
    std::uint16_t awaitedresponseid() const override;
    // Ends the wait at the request object, when it still awaits that number.
    void cancelrequest(std::uint16_t requestid) override;
    QString lasterror() const override;

    zqClientRequestObject* requestobject() const { return frequestobject; }

private:
    zqClientRequestObject* frequestobject;
};

// The hub's download side connection over the engine (registered with
// registerdownloadchannel once the engine is made).
class acommsdownloadchannel : public adownloadchannel {
public:
    explicit acommsdownloadchannel(TClientCommsEngine* engine) : fengine(engine) {}

    bool retrievestreamfile(const QString& host, int port, const QString& command, const QString& fileref,
                            QByteArray& data, int waitms) override;

private:
    TClientCommsEngine* fengine;
};

// For the owner's process-message procedure: a download reply (its two-digit
// id and "rno" still in front) goes to the manager without them; true when the
// reply was one. Other replies are left to the owner.
bool handgenerictablereply(agenerictablemanager& manager, const QString& reply);
