#pragma once
// Callbacks handed to request objects may outlive their owner: when the program
// is closing down the owner leaves its request objects to the engine instead of
// removing them. Such a callback holds a shared guard and reaches its owner only
// while the guard says the owner is there; the owner's destructor clears the
// flag under the lock, so it also waits for a callback that is running.

#include <memory>
#include <mutex>
#include <utility>

struct aliveguard {
    std::mutex lock;
    bool alive = true;

    // Marks the owner gone; returns once no guarded callback is running.
    void end()
    {
        std::lock_guard g(lock);
        alive = false;
    }
};

// Wraps fn so that it runs only while the guard's owner is alive.
template <typename Fn>
auto guardedcallback(std::shared_ptr<aliveguard> guard, Fn fn)
{
    return [guard = std::move(guard), fn = std::move(fn)](auto&&... args) {
        std::lock_guard g(guard->lock);
        if (guard->alive)
            fn(std::forward<decltype(args)>(args)...);
    };
}

// Wraps a procedure handed to the main thread by an owner that is freed on the
// main thread: it runs only while the owner is alive. No lock is taken, so the
// procedure may free the owner itself.
template <typename Fn>
auto mainthreadcallback(std::shared_ptr<aliveguard> guard, Fn fn)
{
    return [guard = std::move(guard), fn = std::move(fn)](auto&&... args) {
        if (guard->alive)
            fn(std::forward<decltype(args)>(args)...);
    };
}
