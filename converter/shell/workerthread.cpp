#include "workerthread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace {

std::mutex g_lock;
std::condition_variable g_ended;
int g_abandoned = 0; // abandoned workers still running

} // namespace

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Start(std::function<void(const std::atomic<bool>&)> routine)
{
    if (m_state)
        return;
    auto state = std::make_shared<State>();
    try {
        m_thread = std::thread([state, routine = std::move(routine)] {
            routine(state->abandoned);
            std::lock_guard lock(g_lock);
            state->running = false;
            if (state->abandoned) {
                --g_abandoned;
                g_ended.notify_all();
            }
        });
    } catch (const std::system_error&) {
        return; // no thread: the holder stays idle, and the next timer tick shows it
    }
    m_state = std::move(state);
}

void WorkerThread::Stop()
{
    if (!m_state)
        return;
    {
        std::lock_guard lock(g_lock);
        if (m_state->running) {
            m_state->abandoned = true;
            ++g_abandoned;
        }
    }
    if (m_state->abandoned)
        m_thread.detach();
    else
        m_thread.join();
    m_state.reset();
}

bool WorkerThread::WaitForAbandoned(std::chrono::milliseconds limit)
{
    std::unique_lock lock(g_lock);
    return g_ended.wait_for(lock, limit, [] { return g_abandoned == 0; });
}
