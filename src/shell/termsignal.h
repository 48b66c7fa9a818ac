#pragma once
// SIGTERM (the desktop logging out or shutting down, a service manager, kill)
// as a request to stop, handled on the window's thread like any other event:
// the handler only writes a byte into a pipe, which a socket notifier reads.
// A second SIGTERM while the first is being handled ends the process at once.

#include <QObject>

#include <functional>

class QSocketNotifier;

class atermsignalwatch : public QObject
{
public:
    // onterm runs on the thread that makes the watch, once per delivered signal.
    explicit atermsignalwatch(std::function<void()> onterm, QObject* parent = nullptr);
    // Gives SIGTERM its earlier handling back.
    ~atermsignalwatch() override;

    bool active() const { return fnotifier != nullptr; }

private:
    void readpipe();

    std::function<void()> fonterm;
    QSocketNotifier* fnotifier = nullptr;
};
