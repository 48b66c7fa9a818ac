/*
 * Puts faults between the base server and the socket by overriding writemessage(). Silence is
 * checked first, then the drop limit, then batching, and only then bytewise writing, so a batch is
 * never split into bytes.
 */
#include "support/fakevideoserver.h"

#include <sys/socket.h>

FakeVideoServer::FakeVideoServer()
{
    listen(QStringLiteral("127.0.0.1"), 0);
}

FakeVideoServer::~FakeVideoServer() { shutdown(); }

QString FakeVideoServer::hosts() const { return QStringLiteral("<D-1>127.0.0.1</D-1>"); }

std::vector<tvideoserver::Request> FakeVideoServer::requestsof(int kind, int step) const
{
    std::vector<Request> out;
    for (const Request& r : requests())
        if (r.kind == kind && (step == -2 || r.step == step))
            out.push_back(r);
    return out;
}

void FakeVideoServer::flush()
{
    // Not under the connection's write lock: the held bytes are whole frames.
    std::lock_guard g(m_lock);
    if (m_heldfor && !m_held.isEmpty())
        writeraw(*m_heldfor, m_held);
    m_held.clear();
    m_heldcount = 0;
}

void FakeVideoServer::writemessage(Connection& c, const QByteArray& frame)
{
    if (silent)
        return;
    std::lock_guard g(m_lock);
    const int limit = dropafter.load();
    // With dropafter 2, messages one and two pass and the third closes the connection. Messages
    // held in a batch count too.
    if (limit >= 0 && m_written.value(&c) >= limit) {
        closeconnection(c);
        return;
    }
    m_written[&c] += 1;
    if (batch > 1) {
        // Only one connection's messages are held, so a change of connection first writes out the
        // old batch.
        if (m_heldfor != &c) {
            if (m_heldfor)
                writeraw(*m_heldfor, m_held);
            m_held.clear();
            m_heldcount = 0;
            m_heldfor = &c;
        }
        m_held += frame;
        // With batch 3, two calls only hold their frames and the third writes all three.
        if (++m_heldcount < batch)
            return;
        writeraw(c, m_held);
        m_held.clear();
        m_heldcount = 0;
        return;
    }
    if (bytewise) {
        for (char b : frame)
            writeraw(c, QByteArray(1, b));
        return;
    }
    writeraw(c, frame);
}
