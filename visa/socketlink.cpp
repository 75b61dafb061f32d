#include "socketlink.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "netconnect.h"
#include "resourcename.h"

ViStatus SocketLink::Open(const LanInstrument& where, const OpenOptions& how, std::unique_ptr<InstrumentLink>& out)
{
    // A raw port knows no locks.
    if (how.exclusive)
        return VI_ERROR_INV_ACC_MODE;
    for (NetAddress addr : resolve(where.host)) {
        addr.SetPort(where.socketPort);
        const int fd = connectwithin(addr, how.timeoutMs);
        if (fd >= 0) {
            out.reset(new SocketLink(fd, how.timeoutMs));
            return VI_SUCCESS;
        }
    }
    return VI_ERROR_RSRC_NFOUND;
}

SocketLink::~SocketLink() { Close(); }

// False when the time-out passed first; a signal only interrupts the wait.
bool SocketLink::Ready(short events) const
{
    for (;;) {
        pollfd p{m_fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(m_timeoutMs));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready != 0;
    }
}

ViStatus SocketLink::Write(const unsigned char* buf, uint32_t count, uint32_t& written)
{
    written = 0;
    if (m_fd < 0)
        return VI_ERROR_CONN_LOST;
    while (written < count) {
        if (!Ready(POLLOUT))
            return VI_ERROR_TMO;
        const ssize_t n = ::send(m_fd, buf + written, count - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return VI_ERROR_CONN_LOST;
        written += static_cast<uint32_t>(n);
    }
    return VI_SUCCESS;
}

// A raw SCPI port ends its messages with a line feed.
ViStatus SocketLink::Read(unsigned char* buf, uint32_t count, uint32_t& got)
{
    got = 0;
    if (m_fd < 0)
        return VI_ERROR_CONN_LOST;
    while (got < count) {
        if (!Ready(POLLIN))
            return VI_ERROR_TMO;
        // A byte at a time: what follows the line feed is the next message's.
        const ssize_t n = ::recv(m_fd, buf + got, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return VI_ERROR_CONN_LOST;
        if (buf[got++] == '\n')
            return VI_SUCCESS;
    }
    return VI_SUCCESS_MAX_CNT;
}

// What the instrument sent and nobody read is dropped; a raw port has no
// device clear of its own.
ViStatus SocketLink::Clear()
{
    if (m_fd < 0)
        return VI_ERROR_CONN_LOST;
    char drop[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, drop, sizeof drop, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return n == 0 ? VI_ERROR_CONN_LOST : VI_SUCCESS;
    }
}

ViStatus SocketLink::Lock(uint32_t) { return VI_ERROR_NSUP_OPER; }

ViStatus SocketLink::Unlock() { return VI_ERROR_NSUP_OPER; }

void SocketLink::SetTimeout(uint32_t ms) { m_timeoutMs = ms; }

ViStatus SocketLink::Close()
{
    if (m_fd >= 0 && ::close(m_fd) != 0) {
        m_fd = -1;
        return VI_ERROR_CLOSING_FAILED;
    }
    m_fd = -1;
    return VI_SUCCESS;
}
