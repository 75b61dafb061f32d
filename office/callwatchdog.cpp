/*
 * Runs one thread that sleeps until a call begins, then until that call's deadline, and invokes
 * the callback if the call is still under way. Callers and the thread share the flags and times
 * under m_lock. Begin and End bracket one call at a time.
 */
#include "callwatchdog.h"

CallWatchdog::CallWatchdog(std::chrono::milliseconds limit, std::function<void(bool cutShort)> onExpire)
    : m_limit(limit), m_onExpire(std::move(onExpire)), m_thread([this] { Run(); })
{
}

CallWatchdog::~CallWatchdog()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CallWatchdog::Begin()
{
    {
        std::lock_guard lock(m_lock);
        m_inCall = true;
        m_expired = false; // each call answers for itself
        m_cutShort = false;
        m_began = std::chrono::steady_clock::now();
        m_deadline = m_began + m_limit;
    }
    m_wake.notify_all();
}

void CallWatchdog::CutIfOlderThan(std::chrono::milliseconds age)
{
    {
        std::lock_guard lock(m_lock);
        const auto now = std::chrono::steady_clock::now();
        if (!m_inCall || now - m_began < age)
            return;
        m_deadline = now;
        m_cutShort = true;
    }
    m_wake.notify_all();
}

void CallWatchdog::End()
{
    // No notify is needed: the thread wakes at the old deadline, finds m_inCall false and waits
    // for the next call.
    std::lock_guard lock(m_lock);
    m_inCall = false;
}

bool CallWatchdog::Expired() const
{
    std::lock_guard lock(m_lock);
    return m_expired;
}

void CallWatchdog::Run()
{
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        if (!m_inCall) {
            m_wake.wait(lock);
            continue;
        }
        if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_inCall && !m_quit &&
            std::chrono::steady_clock::now() >= m_deadline) {
            m_inCall = false;
            m_expired = true;
            const bool cutShort = m_cutShort;
            // The callback runs unlocked, so it may take long or call Expired without a deadlock.
            lock.unlock();
            m_onExpire(cutShort);
            lock.lock();
        }
    }
}
