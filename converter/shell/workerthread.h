#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// The worker thread holder. A worker that must end "at once" cannot be killed
// safely: it is told to abandon its run and left to finish alone, so the
// dialog's thread never waits for it.
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // routine gets its own abandon flag. Only when no thread is held.
    void Start(std::function<void(const std::atomic<bool>& abandoned)> routine);
    void Stop();
    bool IsRunning() const { return m_state && m_state->running; }

    // At the end of the program: waits, bounded, for abandoned workers to finish.
    static bool WaitForAbandoned(std::chrono::milliseconds limit);

private:
    struct State {
        std::atomic<bool> running{true};
        std::atomic<bool> abandoned{false};
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
