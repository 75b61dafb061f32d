#include "simdevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/pmap_prot.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <strings.h>

#include "scpi.h"
#include "vxi11.h"
#include "vxi11errors.h"

namespace simdevice {

namespace {

Options g_opt;
long g_writes = 0;
long g_nextLink = 1;
uint16_t g_corePort = 0;
std::mutex g_instrument; // the instrument's state, shared with the raw SCPI port's thread
ScpiInstrument g_scpi;
long g_lockedBy = 0; // the link that holds the lock, 0 for none
// A connection as its descriptor and its client's port: a closed
// connection's descriptor comes back for the next client, its port does not.
using Caller = std::pair<int, uint16_t>;
// A link made and not yet destroyed: its connection, and the answer that
// waits to be read on it (each link reads its own).
struct Link {
    Caller caller;
    std::string answer;
    std::string message;       // written so far of a message not yet ended
    bool emptyEndOwed = false; // the last answer ended exactly at the request's size
};

constexpr u_long kDeviceEnd = 0x08; // a write's flag: its data end the message
// A message longer than an instrument's input buffer is not kept whole.
constexpr size_t kMostMessage = 1 << 20;
std::map<long, Link> g_links;
SVCXPRT* g_caller = nullptr; // the connection of the call being handled

// A call that waits for another link's lock to go (create_link with the lock;
// device_lock, device_write and device_read with the wait flag): made again
// without the wait when the lock is free or its wait is over, so that it
// then succeeds or is refused as one that never waited. Its reply goes out
// later on its own connection, which sends nothing more meanwhile; one that
// does has given up the wait.
constexpr long kWaitLock = 0x01;
struct LockWait {
    SVCXPRT* xprt;
    Caller caller;
    std::chrono::steady_clock::time_point until;
    std::function<void()> again;
};
std::vector<LockWait> g_lockWaits;

Caller callerof(int fd)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return {fd, 0};
    const in_port_t port = peer.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port
                                                      : reinterpret_cast<sockaddr_in*>(&peer)->sin_port;
    return {fd, ntohs(port)};
}

// The client at the other end has closed its side: its end of the stream has
// come, though the connection's own end may not have been handled yet.
bool peerclosed(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The links of connections that have closed end with them, and their lock:
// an instrument does not keep them for a client that is gone.
void forgetclosed()
{
    for (auto link = g_links.begin(); link != g_links.end();) {
        const int fd = link->second.caller.first;
        if (callerof(fd) == link->second.caller && !peerclosed(fd)) {
            ++link;
            continue;
        }
        if (g_lockedBy == link->first)
            g_lockedBy = 0;
        link = g_links.erase(link);
    }
}

// A call names a link made on its own connection and not yet destroyed; any
// other (another client's, a guessed one) is refused as the protocol says.
Link* ourlink(long lid)
{
    const auto link = g_links.find(lid);
    if (link == g_links.end() || g_caller == nullptr || link->second.caller != callerof(g_caller->xp_fd))
        return nullptr;
    return &link->second;
}

// The device error for a call on a link: none, a link that is not the
// caller's, or the instrument locked by another link.
long linkerror(long lid)
{
    if (ourlink(lid) == nullptr)
        return vxi11::kInvalidLinkIdentifier;
    if (g_lockedBy != 0 && g_lockedBy != lid) {
        forgetclosed();
        if (g_lockedBy != 0 && g_lockedBy != lid)
            return vxi11::kDeviceLockedByAnotherLink;
    }
    return vxi11::kNoError;
}

void loglink(const char* what, long lid)
{
    if (g_opt.linkLog.empty())
        return;
    if (FILE* f = std::fopen(g_opt.linkLog.c_str(), "a")) {
        std::fprintf(f, "%s %ld\n", what, lid);
        std::fclose(f);
    }
}

bool faulting() { return g_opt.fault != Fault::None && g_writes >= g_opt.after; }

void logwrite(const char* data, u_int len)
{
    if (g_opt.log.empty())
        return;
    if (FILE* f = std::fopen(g_opt.log.c_str(), "ab")) {
        std::fprintf(f, "%u ", len);
        std::fwrite(data, 1, len, f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

template <typename T>
bool getargs(SVCXPRT* xprt, xdrproc_t proc, T& args)
{
    std::memset(&args, 0, sizeof args);
    if (svc_getargs(xprt, proc, reinterpret_cast<char*>(&args)))
        return true;
    // What was decoded before the fault (a device name, data) is ours to free.
    svc_freeargs(xprt, proc, reinterpret_cast<char*>(&args));
    svcerr_decode(xprt);
    return false;
}

void reply(SVCXPRT* xprt, xdrproc_t proc, void* res) { svc_sendreply(xprt, proc, static_cast<char*>(res)); }

Create_LinkResp newlink(SVCXPRT* xprt, bool locked)
{
    Create_LinkResp res{};
    res.lid = g_nextLink++;
    g_links[res.lid] = Link{callerof(xprt->xp_fd), {}, {}, false};
    if (locked)
        g_lockedBy = res.lid;
    loglink("create", res.lid);
    return res;
}

void waitforlock(SVCXPRT* xprt, u_long ms, std::function<void()> again)
{
    g_lockWaits.push_back({xprt, callerof(xprt->xp_fd),
                           std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(again)});
}

// A call on a link that asked to wait for another link's lock to go, and must.
bool mustwait(long error, long flags, u_long lockTimeout)
{
    return error == vxi11::kDeviceLockedByAnotherLink && (flags & kWaitLock) && lockTimeout > 0;
}

void write(SVCXPRT* xprt, const Device_WriteParms& args)
{
    Device_WriteResp res{};
    if ((res.error = linkerror(args.lid)) != vxi11::kNoError && mustwait(res.error, args.flags, args.lock_timeout)) {
        waitforlock(xprt, args.lock_timeout,
                    [xprt, later = args, data = std::string(args.data.data_val, args.data.data_len)]() mutable {
                        later.flags &= ~kWaitLock;
                        later.data.data_val = data.data();
                        write(xprt, later);
                    });
    } else if (res.error != vxi11::kNoError) {
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &res);
    } else if (faulting() && g_opt.fault == Fault::Hang) {
        // Never answer: the client's own time-out must end its wait.
    } else if (faulting() && g_opt.fault == Fault::Drop) {
        ::shutdown(xprt->xp_fd, SHUT_RDWR);
    } else if (faulting() && g_opt.fault == Fault::DeviceError) {
        res.error = g_opt.deviceError;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &res);
    } else {
        ++g_writes;
        Link& link = *ourlink(args.lid);
        link.emptyEndOwed = false;
        logwrite(args.data.data_val, args.data.data_len);
        // A message is what ends with END, however the client cut it into writes.
        link.message.append(args.data.data_val, args.data.data_len);
        if (link.message.size() > kMostMessage) {
            link.message.clear();
            std::lock_guard lock(g_instrument);
            g_scpi.TooMuchData(); // nothing of it runs
        } else if (args.flags & kDeviceEnd) {
            // An answer waits until it is read, or the next query replaces it.
            if (std::string answer = Execute(link.message); !answer.empty())
                link.answer = std::move(answer);
            link.message.clear();
        }
        res.size = args.data.data_len;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &res);
    }
}

void devicewrite(SVCXPRT* xprt)
{
    Device_WriteParms args;
    if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), args))
        return;
    write(xprt, args);
    svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), reinterpret_cast<char*>(&args));
}

void read(SVCXPRT* xprt, Device_ReadParms args)
{
    Device_ReadResp res{};
    if ((res.error = linkerror(args.lid)) != vxi11::kNoError && mustwait(res.error, args.flags, args.lock_timeout)) {
        waitforlock(xprt, args.lock_timeout, [xprt, args]() mutable {
            args.flags &= ~kWaitLock;
            read(xprt, args);
        });
        return;
    }
    if (res.error != vxi11::kNoError) {
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &res);
        return;
    }
    Link& link = *ourlink(args.lid);
    // As much of the answer as the client asked for, up to the termination
    // character where the client set one; END with the answer's last byte.
    constexpr long kTermCharSet = 0x80;
    size_t size = g_opt.ignoreReadSize ? link.answer.size() : std::min<size_t>(link.answer.size(), args.requestSize);
    const size_t term = args.flags & kTermCharSet ? link.answer.find(args.termChar) : std::string::npos;
    const bool atTermChar = term != std::string::npos && term < size;
    if (atTermChar)
        size = term + 1;
    const std::string data = link.answer.substr(0, size);
    link.answer.erase(0, data.size());
    if (data.empty() && link.emptyEndOwed) {
        // A client that counts bytes before it looks at END (pyvisa-py) asks
        // once more after an answer that filled its request exactly: the
        // message has ended, and says so again.
        res.reason = vxi11::kReasonEnd;
        link.emptyEndOwed = false;
    } else if (data.empty() && args.requestSize > 0) {
        res.error = vxi11::kIoTimeout; // nothing to read: the instrument would time out
    } else {
        link.emptyEndOwed = link.answer.empty() && data.size() == args.requestSize;
        res.reason = (link.answer.empty() ? vxi11::kReasonEnd : 0) | (atTermChar ? vxi11::kReasonCharacter : 0) |
                     (!link.answer.empty() && !atTermChar ? vxi11::kReasonRequestCount : 0);
        res.data.data_len = static_cast<u_int>(data.size());
        res.data.data_val = const_cast<char*>(data.data());
    }
    reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &res);
}

void deviceread(SVCXPRT* xprt)
{
    Device_ReadParms args;
    if (getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), args))
        read(xprt, args);
}

void lock(SVCXPRT* xprt, const Device_LockParms& args)
{
    Device_Error res{};
    res.error = linkerror(args.lid);
    if (mustwait(res.error, args.flags, args.lock_timeout)) {
        waitforlock(xprt, args.lock_timeout, [xprt, later = args]() mutable {
            later.flags &= ~kWaitLock;
            lock(xprt, later);
        });
        return;
    }
    if (res.error == vxi11::kNoError)
        g_lockedBy = args.lid;
    reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &res);
}

// A new link, locked where asked: at once, or once the lock is free.
void createlink(SVCXPRT* xprt, const Create_LinkParms& args)
{
    Create_LinkResp res{};
    forgetclosed();
    if (g_opt.fault == Fault::RefuseLink) {
        res.error = vxi11::kDeviceNotAccessible;
    } else if (args.lockDevice && g_lockedBy != 0 && args.lock_timeout > 0) {
        waitforlock(xprt, args.lock_timeout, [xprt, later = args]() mutable {
            later.lock_timeout = 0;
            later.device = nullptr; // not read again, and freed with the call
            createlink(xprt, later);
        });
        return;
    } else if (args.lockDevice && g_lockedBy != 0) {
        res.error = vxi11::kDeviceLockedByAnotherLink;
    } else {
        res = newlink(xprt, args.lockDevice);
    }
    res.maxRecvSize = static_cast<u_long>(g_opt.maxRecvSize);
    reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &res);
}

// The instrument-control calls: an instrument whose status byte tells a
// waiting answer, with no trigger to wait for and one lock.
bool control(svc_req* rq, SVCXPRT* xprt)
{
    Device_Error res{};
    switch (rq->rq_proc) {
    case device_readstb: {
        Device_GenericParms args;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), args))
            return true;
        Device_ReadStbResp stb{};
        if ((stb.error = linkerror(args.lid)) == vxi11::kNoError)
            stb.stb = StatusByte(!ourlink(args.lid)->answer.empty());
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), &stb);
        return true;
    }
    case device_clear:
    case device_trigger:
    case device_remote:
    case device_local: {
        Device_GenericParms args;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), args))
            return true;
        if ((res.error = linkerror(args.lid)) == vxi11::kNoError && rq->rq_proc == device_clear) {
            ourlink(args.lid)->answer.clear();
            ourlink(args.lid)->message.clear();
        }
        break;
    }
    case device_lock: {
        Device_LockParms args;
        if (getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_LockParms), args))
            lock(xprt, args);
        return true;
    }
    case device_unlock: {
        Device_Link lid;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_Link), lid))
            return true;
        if (ourlink(lid) == nullptr)
            res.error = vxi11::kInvalidLinkIdentifier;
        else if (g_lockedBy != lid)
            res.error = vxi11::kNoLockHeldByThisLink;
        else
            g_lockedBy = 0;
        break;
    }
    default:
        // Abort, service requests, commands and interrupt channels: a core
        // procedure this instrument does not offer.
        if (rq->rq_proc < 20 || rq->rq_proc > 26)
            return false;
        res.error = vxi11::kOperationNotSupported;
    }
    reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &res);
    return true;
}

void core(svc_req* rq, SVCXPRT* xprt)
{
    g_caller = xprt;
    const Caller caller = callerof(xprt->xp_fd);
    g_lockWaits.erase(std::remove_if(g_lockWaits.begin(), g_lockWaits.end(),
                                     [&](const LockWait& w) { return w.caller == caller; }),
                      g_lockWaits.end());
    switch (rq->rq_proc) {
    case NULLPROC: reply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr); return;
    case create_link: {
        Create_LinkParms args;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), args))
            return;
        createlink(xprt, args);
        svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), reinterpret_cast<char*>(&args));
        return;
    }
    case device_write: devicewrite(xprt); return;
    case device_read: deviceread(xprt); return;
    case destroy_link: {
        Device_Link lid;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_Link), lid))
            return;
        Device_Error res{};
        if (!ourlink(lid)) {
            res.error = vxi11::kInvalidLinkIdentifier;
            reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &res);
            return;
        }
        if (g_lockedBy == lid)
            g_lockedBy = 0;
        g_links.erase(lid);
        loglink("destroy", lid);
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &res);
        return;
    }
    default:
        if (!control(rq, xprt))
            svcerr_noproc(xprt);
    }
}

// Just enough of a portmapper for clients that find the instrument through one.
void portmapper(svc_req* rq, SVCXPRT* xprt)
{
    if (rq->rq_proc == NULLPROC) {
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr);
        return;
    }
    if (rq->rq_proc != PMAPPROC_GETPORT) {
        svcerr_noproc(xprt);
        return;
    }
    pmap query;
    if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_pmap), query))
        return;
    u_long port = query.pm_prog == DEVICE_CORE && query.pm_prot == IPPROTO_TCP ? g_corePort : 0;
    reply(xprt, reinterpret_cast<xdrproc_t>(xdr_u_long), &port);
}

} // namespace

std::string Execute(const std::string& message)
{
    std::lock_guard lock(g_instrument);
    return g_scpi.Execute(message);
}

int StatusByte(bool messageAvailable)
{
    std::lock_guard lock(g_instrument);
    return g_scpi.StatusByte(messageAvailable);
}

void Log(const std::string& written) { logwrite(written.data(), static_cast<u_int>(written.size())); }

void Configure(const Options& options, uint16_t corePort)
{
    g_opt = options;
    g_corePort = corePort;
    g_scpi = ScpiInstrument(options.maxDelayNs);
}

void Core(svc_req* rq, SVCXPRT* xprt) { core(rq, xprt); }

int AnswerLockWaits()
{
    const auto now = std::chrono::steady_clock::now();
    int nextMs = -1;
    for (auto w = g_lockWaits.begin(); w != g_lockWaits.end();) {
        if (callerof(w->xprt->xp_fd) != w->caller) { // its client is gone
            w = g_lockWaits.erase(w);
            continue;
        }
        forgetclosed();
        if (g_lockedBy != 0 && now < w->until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(w->until - now).count();
            nextMs = nextMs < 0 ? static_cast<int>(left) : std::min(nextMs, static_cast<int>(left));
            ++w;
            continue;
        }
        // Answered as the call its client sent, without the wait.
        const LockWait wait = std::move(*w);
        w = g_lockWaits.erase(w);
        g_caller = wait.xprt;
        wait.again();
        // Another wait may have been answered meanwhile: the list is walked anew.
        return AnswerLockWaits();
    }
    return nextMs;
}

void Portmapper(svc_req* rq, SVCXPRT* xprt) { portmapper(rq, xprt); }

} // namespace simdevice
