#pragma once
// A real engine logged on to the demonstration hub, with one request object
// whose replies (and the notices sent to its queue) the test reads.

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "support/hubsession.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <mutex>
#include <utility>

struct ademorequestlogon
{
    explicit ademorequestlogon(QString name) : objectname(std::move(name)) {}
    ademorequestlogon(const ademorequestlogon&) = delete;
    ademorequestlogon& operator=(const ademorequestlogon&) = delete;

    const QString objectname;
    std::unique_ptr<TClientCommsEngine> engine;
    zqClientRequestObject* obj = nullptr;
    std::mutex lock;
    QStringList texts;

    bool logon(quint16 port, const QString& user)
    {
        engine = startdemologon(port, user, QStringLiteral("demo"));
        if (!engine || !QTest::qWaitFor([&] { return engine->CommsActive(); }, 10000))
            return false;
        obj = engine->addRequestObject(
            objectname,
            [this](const QString& t) {
                std::lock_guard g(lock);
                texts << t;
            },
            {}, {});
        return obj != nullptr;
    }
    ~ademorequestlogon()
    {
        if (engine && obj)
            engine->removeRequestObject(objectname);
    }
};
