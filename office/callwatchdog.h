#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Bounds calls that have no time-out of their own: when one call lasts longer
// than the limit, onExpire runs on the watchdog's thread (once per call). It is
// told whether the call was cut short: the reason has to be known before the
// call is woken, or the caller may read the reason of no cut at all.
class CallWatchdog {
public:
    CallWatchdog(std::chrono::milliseconds limit, std::function<void(bool cutShort)> onExpire);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    void Begin();
    void End();
    bool Expired() const; // the last call ran out of time
    // From any thread: the call under way, if it began more than `age` ago,
    // runs out of time now.
    void CutIfOlderThan(std::chrono::milliseconds age);

private:
    void Run();

    const std::chrono::milliseconds m_limit;
    const std::function<void(bool cutShort)> m_onExpire;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_inCall = false;
    bool m_expired = false;
    bool m_cutShort = false;
    bool m_quit = false;
    std::chrono::steady_clock::time_point m_deadline, m_began;
    std::thread m_thread;
};

class WatchedCall {
public:
    explicit WatchedCall(CallWatchdog& dog) : m_dog(dog) { m_dog.Begin(); }
    ~WatchedCall() { m_dog.End(); }
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

private:
    CallWatchdog& m_dog;
};
