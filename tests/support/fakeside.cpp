/*
 * Hands the base server one queued plan at a time and records what it served, waking any test that
 * waits for a request count.
 */
#include "support/fakeside.h"

#include "demohub/hubserver.h"

int fakeListen(const char* address, quint16 port, int backlog, quint16& bound)
{
    return loopbacklisten(QString::fromLatin1(address), port, backlog, bound);
}

FakeSide::FakeSide()
{
    listen(QStringLiteral("127.0.0.1"), 0);
}

FakeSide::~FakeSide()
{
    // Done here because nextplan() and served() use members that are gone once this destructor
    // ends.
    shutdown();
}

void FakeSide::pushPlan(const Plan& plan)
{
    std::lock_guard lock(m_mutex);
    m_plans.push_back(plan);
}

FakeSide::Plan FakeSide::nextplan()
{
    std::lock_guard lock(m_mutex);
    // With no plan queued, a default Plan is used.
    if (m_plans.empty())
        return {};
    Plan plan = m_plans.front();
    m_plans.pop_front();
    return plan;
}

void FakeSide::served(const Request& r)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(r);
    }
    m_recorded.notify_all();
}

std::vector<FakeSide::Request> FakeSide::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeSide::waitForRequests(size_t n, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}
