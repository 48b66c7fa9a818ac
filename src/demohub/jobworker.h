#pragma once
// One worker thread that serves a service's jobs in the order they came: the
// hub's answers that take time (packages made from the kept history) go out
// from it while the hub's own thread goes on.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

template <class Job>
class tdemojobworker
{
public:
    explicit tdemojobworker(std::function<void(const Job&)> deliver) : fdeliver(std::move(deliver))
    {
        fworker = std::thread([this] { run(); });
    }
    ~tdemojobworker() { stop(); }
    tdemojobworker(const tdemojobworker&) = delete;
    tdemojobworker& operator=(const tdemojobworker&) = delete;

    void push(Job j)
    {
        {
            std::lock_guard g(flock);
            fjobs.push_back(std::move(j));
        }
        fwake.notify_all();
    }
    // Returns once every job pushed so far was delivered, or the worker stopped.
    void waitidle()
    {
        std::unique_lock lock(flock);
        fidle.wait(lock, [this] { return fstopping || (fjobs.empty() && !fbusy); });
    }
    // The job being delivered ends first; jobs still queued are dropped.
    void stop()
    {
        {
            std::lock_guard g(flock);
            fstopping = true;
        }
        fwake.notify_all();
        fidle.notify_all();
        if (fworker.joinable())
            fworker.join();
    }

private:
    void run()
    {
        std::unique_lock lock(flock);
        while (true) {
            fwake.wait(lock, [this] { return fstopping || !fjobs.empty(); });
            if (fstopping)
                break;
            Job j = std::move(fjobs.front());
            fjobs.pop_front();
            fbusy = true;
            lock.unlock();
            fdeliver(j);
            lock.lock();
            fbusy = false;
            fidle.notify_all();
        }
        fbusy = false;
        fidle.notify_all();
    }

    std::function<void(const Job&)> fdeliver;
    std::mutex flock;
    std::deque<Job> fjobs;
    bool fbusy = false, fstopping = false;
    std::condition_variable fwake, fidle;
    std::thread fworker; // last: starts once everything above is made
};
