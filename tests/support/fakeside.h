#pragma once
// A file server for side connections on 127.0.0.1 (ephemeral port) for tests:
// the side server of demohub/sideserver.h with scripted plans, taken one per
// connection, that change the answers for fault cases, and a record of every
// request.

#include "demohub/sideserver.h"

#include <condition_variable>
#include <deque>
#include <vector>

// A listening TCP socket on a loopback address (127.x.x.x) and port (0: any free
// one), shared by the fakes; -1 when it cannot be made. bound receives the port.
int fakeListen(const char* address, quint16 port, int backlog, quint16& bound);

class FakeSide : public tsideserver {
public:
    FakeSide();
    ~FakeSide() override;

    void pushPlan(const Plan& plan);
    std::vector<Request> requests() const;
    // Waits up to timeoutMs until at least n requests are recorded (the server
    // records after its last answer, which may be after the client returned).
    bool waitForRequests(size_t n, int timeoutMs = 3000) const;

protected:
    Plan nextplan() override;
    void served(const Request& r) override;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::deque<Plan> m_plans;
    std::vector<Request> m_requests;
};
