// Simulated two-channel pulse generator: a VXI-11 instrument on the loopback
// address. It logs every write byte-exact, answers SCPI as an instrument of its
// kind does, and can be told to misbehave.
//
//   simpulsegen --port-file F [--log L] [--link-log K] [--after N]
//               [--refuse-link | --device-error CODE | --hang | --drop]
//               [--portmap-port P] [--scpi-port P] [--ipv6] [--max-delay-ns D] [--max-recv-size N]
//               [--ignore-read-size]
//
// The link log gets "create <id>" and "destroy <id>", one line per link made
// or destroyed: instruments keep only a few links, so clients must end theirs.
// The port file receives the core-channel port, the portmapper's port and the
// raw SCPI port (0 for each not asked for), one per line, once the instrument
// is ready. --ipv6 listens on ::1 instead of 127.0.0.1. --ignore-read-size
// answers a VXI-11 read with the whole answer, whatever size the client asked
// for, as some instruments in the field do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <rpc/rpc_com.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rawscpi.h"
#include "simdevice.h"
#include "vxi11.h"

namespace {

using simdevice::Fault;
using simdevice::Options;

// A socket on the loopback address, of the family asked for.
int bound(int type, int port, bool ipv6)
{
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, type, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof *a;
    }
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
        std::perror("simpulsegen: bind");
        std::exit(2);
    }
    return fd;
}

uint16_t portof(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

constexpr char kUse[] =
    "use: simpulsegen --port-file F [--log L] [--link-log K] [--after N] [--refuse-link | --device-error CODE |\n"
    "                 --hang | --drop] [--portmap-port P] [--scpi-port P] [--ipv6] [--max-delay-ns D]\n"
    "                 [--max-recv-size N] [--ignore-read-size]\n";

constexpr char kHelp[] =
    "The simulated two-channel pulse generator: a VXI-11 instrument on 127.0.0.1 (::1 with --ipv6)\n"
    "that answers SCPI as an instrument of its kind (SOURce1|2:PULSe:DELay, SYSTem:ERRor?, *IDN?,\n"
    "...). Once ready it writes its core-channel port, its portmapper's port and its raw SCPI port (0\n"
    "for each not asked for) into F. Point Pulsewalk at it with\n"
    "    VISA_VXI11_PORT=<the first port> PULSEWALK_ADDRESS=127.0.0.1 Pulsewalk -f=<run> ...\n"
    "L gets every write byte-exact, K every link made and destroyed. --max-delay-ns: the delays it\n"
    "takes either way (999.999 s). Faults after N writes: --refuse-link, --device-error, --hang,\n"
    "--drop; --ignore-read-size answers a read whole, whatever size was asked.\n";

void usage()
{
    std::fputs(kUse, stderr);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : (usage(), ""); };
        if (a == "--help" || a == "-h") {
            std::fputs(kUse, stdout);
            std::fputs(kHelp, stdout);
            std::exit(0);
        }
        if (a == "--port-file") o.portFile = value();
        else if (a == "--log") o.log = value();
        else if (a == "--link-log") o.linkLog = value();
        else if (a == "--after") o.after = std::atol(value().c_str());
        else if (a == "--refuse-link") o.fault = Fault::RefuseLink;
        else if (a == "--device-error") { o.fault = Fault::DeviceError; o.deviceError = std::atol(value().c_str()); }
        else if (a == "--hang") o.fault = Fault::Hang;
        else if (a == "--drop") o.fault = Fault::Drop;
        else if (a == "--portmap-port") o.portmapPort = std::atoi(value().c_str());
        else if (a == "--scpi-port") o.scpiPort = std::atoi(value().c_str());
        else if (a == "--ipv6") o.ipv6 = true;
        else if (a == "--max-delay-ns") o.maxDelayNs = std::atof(value().c_str());
        else if (a == "--max-recv-size") o.maxRecvSize = std::atol(value().c_str());
        else if (a == "--ignore-read-size") o.ignoreReadSize = true;
        else usage();
    }
    if (o.portFile.empty())
        usage();
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    // Records are gathered without blocking, a connection at a time as bytes
    // come, and never larger than this: a client that sends half a record
    // holds up nobody else. A write's data may be 64 KiB, as the protocol
    // bounds them, with its call's headers around them.
    int maxRecord = 64 * 1024 + 1024;
    rpc_control(RPC_SVC_CONNMAXREC_SET, &maxRecord);

    const int coreFd = bound(SOCK_STREAM, 0, options.ipv6);
    const uint16_t corePort = portof(coreFd);
    simdevice::Configure(options, corePort);
    SVCXPRT* coreXprt = svctcp_create(coreFd, 0, 0);
    if (coreXprt == nullptr || !svc_register(coreXprt, DEVICE_CORE, DEVICE_CORE_VERSION, simdevice::Core, 0))
        return 2;
    std::string ports = std::to_string(corePort) + "\n";
    if (options.portmapPort >= 0) {
        const int tcp = bound(SOCK_STREAM, options.portmapPort, options.ipv6);
        const int udp = bound(SOCK_DGRAM, portof(tcp), options.ipv6);
        SVCXPRT* t = svctcp_create(tcp, 0, 0);
        SVCXPRT* u = svcudp_create(udp);
        if (t == nullptr || u == nullptr || !svc_register(t, PMAPPROG, PMAPVERS, simdevice::Portmapper, 0) ||
            !svc_register(u, PMAPPROG, PMAPVERS, simdevice::Portmapper, 0))
            return 2;
        ports += std::to_string(portof(tcp)) + "\n";
    } else {
        ports += "0\n";
    }
    if (options.scpiPort >= 0) {
        const int raw = bound(SOCK_STREAM, options.scpiPort, options.ipv6);
        ports += std::to_string(portof(raw)) + "\n";
        std::thread(serverawscpi, raw).detach();
    } else {
        ports += "0\n";
    }
    // Readers poll for the file: it appears whole, once everything listens.
    const std::string tmp = options.portFile + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(ports.c_str(), f);
        std::fclose(f);
    }
    if (std::rename(tmp.c_str(), options.portFile.c_str()) != 0)
        return 2;
    // svc_run(), and between calls the answers to lock waits. As svc_run, on a
    // copy of the descriptors: a call may register a connection, and the
    // library's own array may move.
    std::vector<pollfd> fds;
    for (int waitMs = -1;;) {
        fds.assign(svc_pollfd, svc_pollfd + svc_max_pollfd);
        const int ready = ::poll(fds.data(), fds.size(), waitMs);
        if (ready > 0)
            svc_getreq_poll(fds.data(), ready);
        waitMs = simdevice::AnswerLockWaits();
    }
}
