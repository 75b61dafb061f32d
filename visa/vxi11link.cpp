#include "vxi11link.h"

#include <arpa/inet.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <unistd.h>

#include <cstdlib>

#include "netconnect.h"
#include "resourcename.h"
#include "vxi11errors.h"
#include "vxi11.h" // rpcgen's names (create_link, ...) stay private to this file

namespace {

constexpr u_long kDeviceEnd = 0x08;

timeval totimeval(uint32_t ms) { return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)}; }

ViStatus rpcstatus(clnt_stat st)
{
    switch (st) {
    case RPC_SUCCESS: return VI_SUCCESS;
    case RPC_TIMEDOUT: return VI_ERROR_TMO;
    case RPC_CANTSEND:
    case RPC_CANTRECV: return VI_ERROR_CONN_LOST;
    default: return VI_ERROR_IO;
    }
}

ViStatus devicestatus(long error)
{
    switch (error) {
    case vxi11::kNoError: return VI_SUCCESS;
    case vxi11::kIoTimeout: return VI_ERROR_TMO;
    case vxi11::kDeviceNotAccessible:
    case vxi11::kInvalidAddress: return VI_ERROR_RSRC_NFOUND;
    case vxi11::kDeviceLockedByAnotherLink: return VI_ERROR_RSRC_LOCKED;
    case vxi11::kOutOfResources: return VI_ERROR_ALLOC;
    default: return VI_ERROR_IO;
    }
}

// An RPC client over its own connection, bounded by the time-out.
struct Client {
    int fd = -1;
    CLIENT* clnt = nullptr;

    bool Open(sockaddr_in addr, u_long prog, u_long vers, uint32_t ms)
    {
        fd = connectwithin(addr, ms);
        if (fd < 0)
            return false;
        clnt = clnttcp_create(&addr, prog, vers, &fd, 0, 0);
        if (clnt == nullptr)
            return false;
        timeval tv = totimeval(ms);
        clnt_control(clnt, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
        return true;
    }
    void Close()
    {
        if (clnt != nullptr)
            clnt_destroy(clnt);
        if (fd >= 0)
            ::close(fd);
        clnt = nullptr;
        fd = -1;
    }
    ~Client() { Close(); }
};

// The instrument's core-channel port: a test override, else its portmapper's answer.
uint16_t coreport(sockaddr_in addr, uint32_t ms)
{
    if (const char* port = std::getenv("VISA_VXI11_PORT"))
        return static_cast<uint16_t>(std::atoi(port));
    addr.sin_port = htons(PMAPPORT);
    Client pmapper;
    if (!pmapper.Open(addr, PMAPPROG, PMAPVERS, ms))
        return 0;
    pmap query{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    u_long port = 0;
    const timeval tv = totimeval(ms);
    if (clnt_call(pmapper.clnt, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap), reinterpret_cast<char*>(&query),
                  reinterpret_cast<xdrproc_t>(xdr_u_long), reinterpret_cast<char*>(&port), tv) != RPC_SUCCESS)
        return 0;
    return static_cast<uint16_t>(port);
}

} // namespace

// The device may take its whole I/O time-out before it answers itself.
static uint32_t RpcTimeout(uint32_t ioTimeoutMs) { return ioTimeoutMs + 500; }

struct Vxi11Link::Rpc {
    Client core;
    Device_Link lid = 0;
    u_long maxRecvSize = 0;
    uint32_t timeoutMs = VI_TMO_DEFAULT_MS;
    bool broken = false;

    // The reply to a call: ours, unless the call failed on the wire.
    ViStatus Call(u_long proc, xdrproc_t inproc, void* in, xdrproc_t outproc, void* out)
    {
        if (broken)
            return VI_ERROR_CONN_LOST;
        const timeval tv = totimeval(RpcTimeout(timeoutMs));
        const clnt_stat st = clnt_call(core.clnt, proc, inproc, static_cast<char*>(in), outproc, static_cast<char*>(out), tv);
        if (st != RPC_SUCCESS) {
            broken = true;
            core.Close();
        }
        return rpcstatus(st);
    }
};

Vxi11Link::Vxi11Link(std::unique_ptr<Rpc> rpc) : m_rpc(std::move(rpc)) {}

Vxi11Link::~Vxi11Link() { Close(); }

ViStatus Vxi11Link::Open(const LanInstrument& where, uint32_t timeoutMs, std::unique_ptr<InstrumentLink>& out)
{
    sockaddr_in addr{};
    if (!resolve(where.host, addr))
        return VI_ERROR_RSRC_NFOUND;
    const uint16_t port = coreport(addr, timeoutMs);
    if (port == 0)
        return VI_ERROR_RSRC_NFOUND;
    addr.sin_port = htons(port);
    auto rpc = std::make_unique<Rpc>();
    rpc->timeoutMs = timeoutMs;
    if (!rpc->core.Open(addr, DEVICE_CORE, DEVICE_CORE_VERSION, RpcTimeout(timeoutMs)))
        return VI_ERROR_RSRC_NFOUND;

    Create_LinkParms parms{};
    parms.clientId = static_cast<long>(::getpid());
    parms.lockDevice = FALSE;
    parms.lock_timeout = 0;
    parms.device = const_cast<char*>(where.device.c_str());
    Create_LinkResp resp{};
    ViStatus st = rpc->Call(create_link, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms,
                            reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &resp);
    if (st == VI_ERROR_CONN_LOST)
        st = VI_ERROR_RSRC_NFOUND; // refused before a link existed
    if (st == VI_SUCCESS)
        st = devicestatus(resp.error);
    if (st != VI_SUCCESS)
        return st;
    rpc->lid = resp.lid;
    rpc->maxRecvSize = resp.maxRecvSize;
    out.reset(new Vxi11Link(std::move(rpc)));
    return VI_SUCCESS;
}

ViStatus Vxi11Link::Write(const unsigned char* buf, uint32_t count, uint32_t& written)
{
    written = 0;
    const u_long chunk = m_rpc->maxRecvSize > 0 ? m_rpc->maxRecvSize : count;
    do {
        const uint32_t left = count - written;
        const uint32_t part = left > chunk ? static_cast<uint32_t>(chunk) : left;
        Device_WriteParms parms{};
        parms.lid = m_rpc->lid;
        parms.io_timeout = m_rpc->timeoutMs;
        parms.lock_timeout = 0;
        parms.flags = part == left ? kDeviceEnd : 0;
        parms.data.data_len = part;
        parms.data.data_val = reinterpret_cast<char*>(const_cast<unsigned char*>(buf + written));
        Device_WriteResp resp{};
        ViStatus st = m_rpc->Call(device_write, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &parms,
                                  reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &resp);
        if (st == VI_SUCCESS)
            st = devicestatus(resp.error);
        if (st != VI_SUCCESS)
            return st;
        if (resp.size == 0 && part > 0)
            return VI_ERROR_IO; // no progress: never loop on a device that takes nothing
        written += static_cast<uint32_t>(resp.size < part ? resp.size : part);
    } while (written < count);
    return VI_SUCCESS;
}

ViStatus Vxi11Link::Close()
{
    if (!m_rpc->core.clnt)
        return VI_SUCCESS;
    Device_Link lid = m_rpc->lid;
    Device_Error resp{};
    const ViStatus st = m_rpc->Call(destroy_link, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &lid,
                                    reinterpret_cast<xdrproc_t>(xdr_Device_Error), &resp);
    m_rpc->core.Close();
    m_rpc->broken = true;
    if (st != VI_SUCCESS)
        return VI_ERROR_CLOSING_FAILED;
    return resp.error == 0 ? VI_SUCCESS : VI_ERROR_CLOSING_FAILED;
}
