#include "support/hubsession.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_link.h"
#include "support/fakehub.h"
#include "support/qtwait.h"

#include <QString>

std::unique_ptr<TClientCommsEngine> startfastengine()
{
    auto engine = std::make_unique<TClientCommsEngine>();
    engine->setAppID("2002");
    if (!engine->start())
        return nullptr;
    for (auto* link : {engine->commandconnection(), engine->dataconnection()}) {
        link->idlewait = 200;
        link->retrywait = 50;
        link->resetwaittime = 100;
    }
    return engine;
}

bool logontofakehub(TClientCommsEngine& engine, FakeHub& hub)
{
    engine.setHost("127.0.0.1");
    engine.setPortnos(QString::number(hub.port()));
    engine.setUserName("operator");
    engine.setOrgName("Fleet Org");
    engine.setPassword("s3cret");
    engine.startcommunications();
    // The log-on ends the wait, or the hub's refusal of it; the limit only ends
    // a hang. A log-on that takes under a second alone took several with many
    // test programs at once on a few cores.
    const bool refusing = !hub.loginRefusal.isEmpty();
    hub.waitFor([&] { return engine.CommsActive() || (refusing && !hub.receivedWithId(QStringLiteral("02")).empty()); },
                vo_waitlimit(30000));
    return engine.CommsActive();
}

std::unique_ptr<TClientCommsEngine> startdemologon(quint16 port, const QString& user, const QString& password)
{
    auto engine = startfastengine();
    if (!engine)
        return nullptr;
    engine->setHost(QStringLiteral("127.0.0.1"));
    engine->setPortnos(QString::number(port));
    engine->setUserName(user);
    engine->setOrgName(QStringLiteral("Demo Fleet"));
    engine->setPassword(password);
    engine->startcommunications();
    return engine;
}
