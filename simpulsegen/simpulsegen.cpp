// Simulated two-channel pulse generator: a VXI-11 instrument on 127.0.0.1.
// It logs every write byte-exact, answers *IDN?, and can be told to misbehave.
//
//   simpulsegen --port-file F [--log L] [--link-log K] [--after N]
//               [--refuse-link | --device-error CODE | --hang | --drop]
//               [--portmap-port P]
//
// The link log gets "create <id>" and "destroy <id>", one line per link made
// or destroyed: instruments keep only a few links, so clients must end theirs.
// The port file receives the core-channel port, then (with --portmap-port) the
// portmapper's port, one per line, once the instrument is ready.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <rpc/rpc_com.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <map>
#include <string>

#include "vxi11.h"
#include "vxi11errors.h"

namespace {

enum class Fault { None, RefuseLink, DeviceError, Hang, Drop };

struct Options {
    std::string portFile, log, linkLog;
    long after = 0;
    Fault fault = Fault::None;
    long deviceError = 17;
    int portmapPort = -1;
};

Options g_opt;
long g_writes = 0;
long g_nextLink = 1;
uint16_t g_corePort = 0;
std::string g_pendingReply;
long g_lockedBy = 0; // the link that holds the lock, 0 for none
// A connection as its descriptor and its client's port: a closed
// connection's descriptor comes back for the next client, its port does not.
using Caller = std::pair<int, uint16_t>;
std::map<long, Caller> g_links; // the links made and not yet destroyed, with their connection
SVCXPRT* g_caller = nullptr;    // the connection of the call being handled

Caller callerof(SVCXPRT* xprt)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ::getpeername(xprt->xp_fd, reinterpret_cast<sockaddr*>(&peer), &len);
    return {xprt->xp_fd, ntohs(peer.sin_port)};
}

// A call names a link made on its own connection and not yet destroyed; any
// other (another client's, a guessed one) is refused as the protocol says.
bool ourlink(long lid)
{
    const auto link = g_links.find(lid);
    return link != g_links.end() && g_caller != nullptr && link->second == callerof(g_caller);
}
constexpr char kIdentity[] = "Tallyfold,SimPulseGen,0,1.0\n";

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
    svcerr_decode(xprt);
    return false;
}

void reply(SVCXPRT* xprt, xdrproc_t proc, void* res) { svc_sendreply(xprt, proc, static_cast<char*>(res)); }

// "*IDN?" in any case, after any blanks, as SCPI instruments take it.
bool IsIdentityQuery(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    return start != std::string::npos && strncasecmp(text.c_str() + start, "*IDN?", 5) == 0;
}

void devicewrite(SVCXPRT* xprt)
{
    Device_WriteParms args;
    if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), args))
        return;
    Device_WriteResp res{};
    if (!ourlink(args.lid)) {
        res.error = vxi11::kInvalidLinkIdentifier;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &res);
    } else if (faulting() && g_opt.fault == Fault::Hang) {
        // Never answer: the client's own time-out must end its wait.
    } else if (faulting() && g_opt.fault == Fault::Drop) {
        ::shutdown(xprt->xp_fd, SHUT_RDWR);
    } else if (faulting() && g_opt.fault == Fault::DeviceError) {
        res.error = g_opt.deviceError;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &res);
    } else {
        logwrite(args.data.data_val, args.data.data_len);
        ++g_writes;
        if (IsIdentityQuery(std::string(args.data.data_val, args.data.data_len)))
            g_pendingReply = kIdentity;
        res.size = args.data.data_len;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &res);
    }
    svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), reinterpret_cast<char*>(&args));
}

void deviceread(SVCXPRT* xprt)
{
    Device_ReadParms args;
    if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), args))
        return;
    Device_ReadResp res{};
    if (!ourlink(args.lid)) {
        res.error = vxi11::kInvalidLinkIdentifier;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &res);
        return;
    }
    // As much of the answer as the client asked for; END with its last byte.
    const std::string data = g_pendingReply.substr(0, args.requestSize);
    g_pendingReply.erase(0, data.size());
    if (data.empty() && args.requestSize > 0) {
        res.error = vxi11::kIoTimeout; // nothing to read: the instrument would time out
    } else {
        res.reason = g_pendingReply.empty() ? vxi11::kReasonEnd : vxi11::kReasonRequestCount;
        res.data.data_len = static_cast<u_int>(data.size());
        res.data.data_val = const_cast<char*>(data.data());
    }
    reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &res);
}

// The instrument-control calls: an instrument with no status to report, no
// trigger to wait for and one lock.
bool control(svc_req* rq, SVCXPRT* xprt)
{
    Device_Error res{};
    switch (rq->rq_proc) {
    case device_readstb: {
        Device_GenericParms args;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), args))
            return true;
        Device_ReadStbResp stb{};
        if (!ourlink(args.lid))
            stb.error = vxi11::kInvalidLinkIdentifier;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), &stb);
        return true;
    }
    case device_clear:
        g_pendingReply.clear();
        [[fallthrough]];
    case device_trigger:
    case device_remote:
    case device_local: {
        Device_GenericParms args;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), args))
            return true;
        if (!ourlink(args.lid))
            res.error = vxi11::kInvalidLinkIdentifier;
        break;
    }
    case device_lock: {
        Device_LockParms args;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_LockParms), args))
            return true;
        if (!ourlink(args.lid))
            res.error = vxi11::kInvalidLinkIdentifier;
        else if (g_lockedBy != 0 && g_lockedBy != args.lid)
            res.error = vxi11::kDeviceLockedByAnotherLink;
        else
            g_lockedBy = args.lid;
        break;
    }
    case device_unlock: {
        Device_Link lid;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_Link), lid))
            return true;
        if (!ourlink(lid))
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
    switch (rq->rq_proc) {
    case NULLPROC: reply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr); return;
    case create_link: {
        Create_LinkParms args;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), args))
            return;
        Create_LinkResp res{};
        if (g_opt.fault == Fault::RefuseLink)
            res.error = vxi11::kDeviceNotAccessible;
        else {
            res.lid = g_nextLink++;
            g_links[res.lid] = callerof(xprt);
            loglink("create", res.lid);
        }
        res.maxRecvSize = 1024;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &res);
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

int bound(int type, int port)
{
    const int fd = ::socket(AF_INET, type, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
        std::perror("simpulsegen: bind");
        std::exit(2);
    }
    return fd;
}

uint16_t portof(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

void usage()
{
    std::fputs("use: simpulsegen --port-file F [--log L] [--link-log K] [--after N] [--refuse-link | --device-error CODE | "
               "--hang | --drop] [--portmap-port P]\n",
               stderr);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : (usage(), ""); };
        if (a == "--port-file") o.portFile = value();
        else if (a == "--log") o.log = value();
        else if (a == "--link-log") o.linkLog = value();
        else if (a == "--after") o.after = std::atol(value().c_str());
        else if (a == "--refuse-link") o.fault = Fault::RefuseLink;
        else if (a == "--device-error") { o.fault = Fault::DeviceError; o.deviceError = std::atol(value().c_str()); }
        else if (a == "--hang") o.fault = Fault::Hang;
        else if (a == "--drop") o.fault = Fault::Drop;
        else if (a == "--portmap-port") o.portmapPort = std::atoi(value().c_str());
        else usage();
    }
    if (o.portFile.empty())
        usage();
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    g_opt = parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    // Records are gathered without blocking, a connection at a time as bytes
    // come, and never larger than this: a client that sends half a record
    // holds up nobody else.
    int maxRecord = 64 * 1024;
    rpc_control(RPC_SVC_CONNMAXREC_SET, &maxRecord);

    const int coreFd = bound(SOCK_STREAM, 0);
    g_corePort = portof(coreFd);
    SVCXPRT* coreXprt = svctcp_create(coreFd, 0, 0);
    if (coreXprt == nullptr || !svc_register(coreXprt, DEVICE_CORE, DEVICE_CORE_VERSION, core, 0))
        return 2;
    std::string ports = std::to_string(g_corePort) + "\n";
    if (g_opt.portmapPort >= 0) {
        const int tcp = bound(SOCK_STREAM, g_opt.portmapPort);
        const int udp = bound(SOCK_DGRAM, portof(tcp));
        SVCXPRT* t = svctcp_create(tcp, 0, 0);
        SVCXPRT* u = svcudp_create(udp);
        if (t == nullptr || u == nullptr || !svc_register(t, PMAPPROG, PMAPVERS, portmapper, 0) ||
            !svc_register(u, PMAPPROG, PMAPVERS, portmapper, 0))
            return 2;
        ports += std::to_string(portof(tcp)) + "\n";
    }
    // Readers poll for the file: it appears whole, once everything listens.
    const std::string tmp = g_opt.portFile + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(ports.c_str(), f);
        std::fclose(f);
    }
    if (std::rename(tmp.c_str(), g_opt.portFile.c_str()) != 0)
        return 2;
    svc_run();
    return 1;
}
