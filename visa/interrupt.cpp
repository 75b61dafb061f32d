/*
 * Lets one thread cut short another's wait on a descriptor: raising adds to an eventfd, which
 * waitready polls beside the descriptor until the time left runs out.
 */
#include "interrupt.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

Interrupt::Interrupt() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Interrupt::~Interrupt()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Interrupt::Raise()
{
    const uint64_t one = 1;
    (void)!::write(m_fd, &one, sizeof one);
}

bool Interrupt::Take()
{
    uint64_t count = 0;
    // The read takes the whole count and resets it to zero, so several raises before it end one
    // operation.
    return ::read(m_fd, &count, sizeof count) == sizeof count && count > 0;
}

uint32_t Deadline::LeftMs() const
{
    // Rounded up, so that 0.3 ms left gives 1 and not a time-out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - Clock::now()).count();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

Ready waitready(int fd, short events, const Deadline& deadline, Interrupt* interrupt)
{
    for (;;) {
        const uint32_t left = deadline.LeftMs();
        if (left == 0)
            return Ready::TimedOut;
        pollfd p[2] = {{fd, events, 0}, {interrupt ? interrupt->fd() : -1, POLLIN, 0}};
        const int n = ::poll(p, interrupt ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Ready::Failed;
        if (interrupt && (p[1].revents & POLLIN) && interrupt->Take())
            return Ready::Interrupted;
        // Errors and hang-ups count as ready too; the caller's next call reports them.
        if (n > 0 && p[0].revents != 0)
            return Ready::Yes;
    }
}
