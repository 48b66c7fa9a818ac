#pragma once
// A real communications engine started and logged on to a fake hub, with the
// connections' waits shortened so tests run in milliseconds.

#include <QtGlobal>

#include <memory>

class FakeHub;
class QString;
class TClientCommsEngine;

// Starts a new engine (application id "2002") with short link waits. Null when it
// does not start.
std::unique_ptr<TClientCommsEngine> startfastengine();

// Points the engine at the hub with a test operator's credentials, starts the
// communications and waits until they are active; false when they never are
// or the hub refused the log-on.
bool logontofakehub(TClientCommsEngine& engine, FakeHub& hub);

// Starts a new engine (as startfastengine) pointed at the hub on this machine's
// port, logging on to the organisation "Demo Fleet" as user with password; the
// communications are started, not waited for. Null when it does not start.
std::unique_ptr<TClientCommsEngine> startdemologon(quint16 port, const QString& user, const QString& password);
