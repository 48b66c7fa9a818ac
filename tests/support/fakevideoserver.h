#pragma once
// The video server for tests: the demonstration hub's server on 127.0.0.1
// with faults on its writes: one byte per write, several messages in one
// write, a drop after a number of messages, silence, and frames of version 2.
// Without a ring it answers nothing itself: the test sends what it wants.

#include "demohub/videoserver.h"

#include <QMap>

#include <atomic>

class FakeVideoServer : public tvideoserver {
public:
    FakeVideoServer();
    ~FakeVideoServer() override;

    // The host list the client's connection takes.
    QString hosts() const;
    // The requests of one kind (and step; -2: any) received so far.
    std::vector<Request> requestsof(int kind, int step = -2) const;

    std::atomic<bool> bytewise{false};   // every byte a write of its own
    std::atomic<int> batch{0};           // > 1: messages held and written that many at once
    std::atomic<int> dropafter{-1};      // >= 0: a connection is reset after that many messages
    std::atomic<bool> silent{false};     // nothing is written
    std::atomic<bool> version2{false};   // 18-byte frame headers
    // Writes what a batch still holds.
    void flush();

protected:
    void writemessage(Connection& c, const QByteArray& frame) override;
    bool version2frames() const override { return version2.load(); }

private:
    std::mutex m_lock;
    QByteArray m_held;
    Connection* m_heldfor = nullptr;
    int m_heldcount = 0;
    QMap<const Connection*, int> m_written;
};
