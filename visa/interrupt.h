#pragma once
#include <poll.h>

#include <chrono>
#include <cstdint>

// A session's operation ended from another thread (viTerminate): an eventfd
// that every wait of the link polls beside its socket. Raised while no
// operation waits, it ends the next one that would: a signal that arrives
// between two calls is not lost.
class Interrupt {
public:
    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    void Raise();
    // True once for each raise: the operation that sees it ends.
    bool Take();
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// One deadline for a whole operation, however many replies it takes.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit Deadline(uint32_t ms) : m_at(Clock::now() + std::chrono::milliseconds(ms)) {}
    uint32_t LeftMs() const;
    bool Passed() const { return LeftMs() == 0; }

private:
    Clock::time_point m_at;
};

enum class Ready { Yes, TimedOut, Interrupted, Failed };

// Waits until fd is ready for events, the deadline passes or the interrupt
// is raised; a signal only interrupts the poll.
Ready waitready(int fd, short events, const Deadline& deadline, Interrupt* interrupt);
