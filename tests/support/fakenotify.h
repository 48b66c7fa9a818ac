#pragma once
// The hub's side of the "NOTIFYCTRL" exchange, over a FakeHub: it pushes the
// service's error, status, activity, result and notice messages to that request
// object, and records the operator's stored-video actions the client sends on it
// (their DATAID and the unpacked argument tags).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "support/fakehub.h"

class FakeNotify {
public:
    // One request the client sent on "NOTIFYCTRL".
    struct Action {
        QString msgid;   // the two hexadecimal digits in front of the request
        QString dataid;  // DATAID
        QString tags;    // PACDATA without "*PACKED*", unpacked
        QString raw;     // the whole mdata
    };

    // Joins the hub's answerer chain; requests for other request objects go to
    // other (when set; an empty list passes them on), else on down the chain.
    explicit FakeNotify(FakeHub& hub, std::function<QStringList(const FakeHub::Received&)> other = {});
    // Leaves the chain.
    ~FakeNotify();
    FakeNotify(const FakeNotify&) = delete;
    FakeNotify& operator=(const FakeNotify&) = delete;

    static constexpr const char* requestobject = "NOTIFYCTRL";
    // The request id as the service writes it (16 hexadecimal digits).
    static QString hexid(std::uint64_t id);

    // --- pushes to the latest connection
    void pushError(std::uint64_t reqid, const QString& errmsg);
    // popmsg: empty leaves the tag out.
    void pushStatus(std::uint64_t reqid, int statusid, const QString& statusmsg, const QString& popmsg = QString());
    void pushTicker(std::uint64_t reqid);
    // A finished result to fetch from the file server at address.
    void pushResult(std::uint64_t reqid, const QString& address, const QString& file);
    // type < 0 and idref 0 leave their tags out.
    void pushNotice(const QString& title, const QString& msg, int type = -1, std::uint64_t idref = 0);
    // Any body under a reply id (for ids the client does not know).
    void pushRaw(int replyid, const QString& body);

    std::vector<Action> actions() const;
    bool waitForActions(size_t n, int ms = 5000) const;

private:
    FakeHub& m_hub;
    int m_answerer = 0;
    std::function<QStringList(const FakeHub::Received&)> m_other;
    mutable std::mutex m_lock;
    std::vector<Action> m_actions;
};
