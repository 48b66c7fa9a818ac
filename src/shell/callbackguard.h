#pragma once
// A callback handed to an engine may be called on the engine's thread just as
// its receiver goes away. The receiver closes the guard before it is
// destroyed; a call that comes later finds the guard closed and does nothing.

#include <mutex>

class acallbackguard
{
public:
    template <typename F> void run(F&& fn)
    {
        std::lock_guard g(flock);
        if (fopen)
            fn();
    }
    void close()
    {
        std::lock_guard g(flock);
        fopen = false;
    }

private:
    std::mutex flock;
    bool fopen = true;
};
