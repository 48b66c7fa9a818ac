#pragma once
// Special peers for the connection tests, on 127.0.0.1 (ephemeral port):
// - RefusingPort: a port that refuses every connect, held for the test so that no
//   other listener can take it meanwhile (bound, never listening);
// - HangingListener: a port whose connects never complete (its accept queue is kept
//   full and nothing is accepted), so each connect runs into its own time-out;
// - OneShotServer: accepts one connection, reads until a request frame has arrived
//   whole, writes its answer bytes and closes at once.

#include <QByteArray>

#include <atomic>
#include <thread>

class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

class HangingListener {
public:
    HangingListener();
    ~HangingListener();
    HangingListener(const HangingListener&) = delete;
    HangingListener& operator=(const HangingListener&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_listen = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

class OneShotServer {
public:
    explicit OneShotServer(QByteArray answer);
    ~OneShotServer();
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;
    quint16 port() const { return m_port; }
    // True once the answer was written and the connection closed.
    bool answered() const { return m_answered.load(); }

private:
    void run();

    QByteArray m_answer;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<bool> m_answered{false};
    std::thread m_thread;
};
