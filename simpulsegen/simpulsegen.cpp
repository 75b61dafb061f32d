// Simulated two-channel pulse generator: a VXI-11 instrument on 127.0.0.1.
// It logs every write byte-exact, answers *IDN?, and can be told to misbehave.
//
//   simpulsegen --port-file F [--log L] [--after N]
//               [--refuse-link | --device-error CODE | --hang | --drop]
//               [--portmap-port P]
//
// The port file receives the core-channel port, then (with --portmap-port) the
// portmapper's port, one per line, once the instrument is ready.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vxi11.h"

namespace {

enum class Fault { None, RefuseLink, DeviceError, Hang, Drop };

struct Options {
    std::string portFile, log;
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
constexpr char kIdentity[] = "Tallyfold,SimPulseGen,0,1.0\n";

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

void devicewrite(SVCXPRT* xprt)
{
    Device_WriteParms args;
    if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), args))
        return;
    Device_WriteResp res{};
    if (faulting() && g_opt.fault == Fault::Hang) {
        // Never answer: the client's own time-out must end its wait.
    } else if (faulting() && g_opt.fault == Fault::Drop) {
        ::shutdown(xprt->xp_fd, SHUT_RDWR);
    } else if (faulting() && g_opt.fault == Fault::DeviceError) {
        res.error = g_opt.deviceError;
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &res);
    } else {
        logwrite(args.data.data_val, args.data.data_len);
        ++g_writes;
        const std::string text(args.data.data_val, args.data.data_len);
        if (text.rfind("*IDN?", 0) == 0)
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
    std::string data;
    data.swap(g_pendingReply);
    if (data.empty()) {
        res.error = 15; // nothing to read: the instrument would time out
    } else {
        res.reason = 4; // END
        res.data.data_len = static_cast<u_int>(data.size());
        res.data.data_val = data.data();
    }
    reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &res);
}

void core(svc_req* rq, SVCXPRT* xprt)
{
    switch (rq->rq_proc) {
    case NULLPROC: reply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr); return;
    case create_link: {
        Create_LinkParms args;
        if (!getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), args))
            return;
        Create_LinkResp res{};
        if (g_opt.fault == Fault::RefuseLink)
            res.error = 3; // device not accessible
        else
            res.lid = g_nextLink++;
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
        reply(xprt, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &res);
        return;
    }
    default: svcerr_noproc(xprt);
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
    std::fputs("use: simpulsegen --port-file F [--log L] [--after N] [--refuse-link | --device-error CODE | "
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
