#include "socketlink.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "netconnect.h"
#include "resourcename.h"

ViStatus SocketLink::Open(const LanInstrument& where, const OpenOptions& how, std::unique_ptr<InstrumentLink>& out)
{
    // A raw port knows no locks.
    if (how.exclusive)
        return VI_ERROR_INV_ACC_MODE;
    bool interrupted = false;
    for (NetAddress addr : resolve(where.host, Deadline(how.timeoutMs), how.interrupt, &interrupted)) {
        addr.SetPort(where.socketPort);
        const int fd = connectwithin(addr, how.timeoutMs, how.interrupt, &interrupted);
        if (interrupted)
            break;
        if (fd >= 0) {
            // A command then a query would wait for the delayed acknowledgement.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            out.reset(new SocketLink(fd, how.timeoutMs));
            return VI_SUCCESS;
        }
    }
    return interrupted ? VI_ERROR_ABORT : VI_ERROR_RSRC_NFOUND;
}

SocketLink::~SocketLink() { Close(); }

ViStatus SocketLink::Ended(Ready why)
{
    switch (why) {
    case Ready::Interrupted: return VI_ERROR_ABORT;
    case Ready::Failed: return VI_ERROR_IO;
    default: return VI_ERROR_TMO;
    }
}

ViStatus SocketLink::Write(const unsigned char* buf, uint32_t count, uint32_t& written)
{
    written = 0;
    if (m_fd < 0)
        return VI_ERROR_CONN_LOST;
    const Deadline until(m_timeoutMs);
    while (written < count) {
        if (const Ready r = waitready(m_fd, POLLOUT, until, &m_interrupt); r != Ready::Yes)
            return Ended(r);
        const ssize_t n = ::send(m_fd, buf + written, count - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return VI_ERROR_CONN_LOST;
        written += static_cast<uint32_t>(n);
    }
    return VI_SUCCESS;
}

ViStatus SocketLink::Read(unsigned char* buf, uint32_t count, uint32_t& got)
{
    got = 0;
    if (m_fd < 0)
        return VI_ERROR_CONN_LOST;
    const Deadline until(m_timeoutMs);
    for (;;) {
        // What has come, up to the message's end or the count.
        const size_t end = m_termination.enabled ? m_pending.find(m_termination.character) : std::string::npos;
        const size_t take = std::min<size_t>(end == std::string::npos ? m_pending.size() : end + 1, count - got);
        std::memcpy(buf + got, m_pending.data(), take);
        m_pending.erase(0, take);
        got += static_cast<uint32_t>(take);
        if (end != std::string::npos && take == end + 1)
            return VI_SUCCESS_TERM_CHAR;
        if (got == count)
            return VI_SUCCESS_MAX_CNT;
        if (const Ready r = waitready(m_fd, POLLIN, until, &m_interrupt); r != Ready::Yes)
            return Ended(r);
        char piece[65536];
        const ssize_t n = ::recv(m_fd, piece, sizeof piece, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return VI_ERROR_CONN_LOST;
        m_pending.append(piece, static_cast<size_t>(n));
    }
}

// What the instrument sent and nobody read is dropped; a raw port has no
// device clear of its own.
ViStatus SocketLink::Clear()
{
    if (m_fd < 0)
        return VI_ERROR_CONN_LOST;
    m_pending.clear();
    char drop[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, drop, sizeof drop, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return n == 0 ? VI_ERROR_CONN_LOST : VI_SUCCESS;
    }
}

// A raw port has no status line of its own. Asking "*STB?" would put its
// answer behind one the instrument may still owe, or take that answer for
// the status byte: the caller is told it cannot be read here instead.
ViStatus SocketLink::ReadStb(uint16_t& stb)
{
    stb = 0;
    return VI_ERROR_NSUP_OPER;
}

// A raw port carries no trigger message of its own.
ViStatus SocketLink::Trigger() { return VI_ERROR_NSUP_OPER; }

ViStatus SocketLink::Lock(uint32_t) { return VI_ERROR_NSUP_OPER; }

ViStatus SocketLink::Unlock() { return VI_ERROR_NSUP_OPER; }

void SocketLink::SetTimeout(uint32_t ms) { m_timeoutMs = ms; }

void SocketLink::SetTermination(Termination termination) { m_termination = termination; }

void SocketLink::Abort() { m_interrupt.Raise(); }

ViStatus SocketLink::Close()
{
    if (m_fd >= 0 && ::close(m_fd) != 0) {
        m_fd = -1;
        return VI_ERROR_CLOSING_FAILED;
    }
    m_fd = -1;
    return VI_SUCCESS;
}
