#include "vxi11link.h"

#include <arpa/inet.h>
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interrupt.h"
#include "netconnect.h"
#include "resourcename.h"
#include "rpcclient.h"
#include "vxi11errors.h"
#include "vxi11.h" // rpcgen's names (create_link, ...) stay private to this file

namespace {

constexpr u_long kDeviceEnd = 0x08;
constexpr u_long kTermCharSet = 0x80; // a read ends at termChar too

ViStatus rpcstatus(RpcResult r)
{
    switch (r) {
    case RpcResult::Ok: return VI_SUCCESS;
    case RpcResult::TimedOut: return VI_ERROR_TMO;
    case RpcResult::Interrupted: return VI_ERROR_ABORT;
    case RpcResult::Lost: return VI_ERROR_CONN_LOST;
    case RpcResult::Garbled: break;
    }
    return VI_ERROR_IO;
}

// What the device's own answer to a time-out of its own may take to come back.
constexpr uint32_t kDeviceAnswerMs = 200;

ViStatus devicestatus(long error)
{
    switch (error) {
    case vxi11::kNoError: return VI_SUCCESS;
    case vxi11::kIoTimeout: return VI_ERROR_TMO;
    case vxi11::kDeviceNotAccessible:
    case vxi11::kInvalidAddress: return VI_ERROR_RSRC_NFOUND;
    case vxi11::kDeviceLockedByAnotherLink: return VI_ERROR_RSRC_LOCKED;
    case vxi11::kNoLockHeldByThisLink: return VI_ERROR_SESN_NLOCKED;
    case vxi11::kOperationNotSupported: return VI_ERROR_NSUP_OPER;
    case vxi11::kOutOfResources: return VI_ERROR_ALLOC;
    default: return VI_ERROR_IO;
    }
}

// The instrument's core-channel port: a test override, else its portmapper's
// answer; 0 when there is none, or none that is a port, or the open was
// interrupted (which interrupted tells).
uint16_t coreport(NetAddress addr, uint32_t ms, Interrupt* interrupt, bool& interrupted)
{
    interrupted = false;
    if (const char* port = std::getenv("VISA_VXI11_PORT"))
        return static_cast<uint16_t>(std::atoi(port));
    addr.SetPort(PMAPPORT);
    RpcClient pmapper;
    if (!pmapper.Connect(addr, PMAPPROG, PMAPVERS, ms, interrupt, &interrupted))
        return 0;
    pmap query{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    u_long port = 0;
    const RpcResult r = pmapper.Call(PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap), &query,
                                     reinterpret_cast<xdrproc_t>(xdr_u_long), &port, Deadline(ms), interrupt);
    interrupted = r == RpcResult::Interrupted;
    if (r != RpcResult::Ok || port > 65535)
        return 0;
    return static_cast<uint16_t>(port);
}

// The largest reply to a read taken whole: a device that sends more than it
// was asked for (some do) is read to the end of its reply, and what the
// caller had no room for is kept for the next read.
constexpr size_t kMostReadReply = 16u << 20;

} // namespace

struct Vxi11Link::Rpc {
    RpcClient core;
    Device_Link lid = 0;
    bool linked = false; // a link the device holds until destroy_link
    u_long maxRecvSize = 0;
    uint32_t timeoutMs = VI_TMO_DEFAULT_MS;
    Termination termination; // off: a message ends with END
    bool sendEnd = true;
    // A reply's data the caller had no room for, and how that reply ended.
    std::string surplus;
    long surplusReason = 0;
    Interrupt own;
    // The link's own, or while it is being made, its resource manager's.
    Interrupt* interrupt = &own;

    // The reply to a call: ours, unless the call failed on the wire, within
    // what is left of the operation's deadline (the device is given that as
    // its own time-out, and a moment to say so). A lost or garbled connection
    // is closed; a call that only timed out leaves it as the RPC client can
    // still use it.
    ViStatus Call(u_long proc, xdrproc_t inproc, void* in, xdrproc_t outproc, void* out, const Deadline& until,
                  size_t replyLimit = RpcClient::kMaxReply)
    {
        if (!core.Connected())
            return VI_ERROR_CONN_LOST;
        const RpcResult r = core.Call(static_cast<uint32_t>(proc), inproc, in, outproc, out,
                                      Deadline(until.LeftMs() + kDeviceAnswerMs), interrupt, replyLimit);
        if (r == RpcResult::Lost || r == RpcResult::Garbled)
            core.Close();
        return rpcstatus(r);
    }
    // A call and the device's own answer to it: the wire's failure, else the
    // device's error.
    template <typename Resp>
    ViStatus Device(u_long proc, xdrproc_t inproc, void* in, xdrproc_t outproc, Resp& resp, const Deadline& until,
                    size_t replyLimit = RpcClient::kMaxReply)
    {
        const ViStatus st = Call(proc, inproc, in, outproc, &resp, until, replyLimit);
        return st == VI_SUCCESS ? devicestatus(resp.error) : st;
    }
    // A call that answers only with the device's error.
    ViStatus Control(u_long proc, xdrproc_t inproc, void* in, const Deadline& until)
    {
        Device_Error resp{};
        return Device(proc, inproc, in, reinterpret_cast<xdrproc_t>(xdr_Device_Error), resp, until);
    }
    // After a reply that moved nothing: a pause that grows, so a device that
    // keeps answering so is not asked in a busy loop; a time-out or an abort
    // when the operation must end.
    ViStatus Pause(uint32_t& ms, const Deadline& until)
    {
        const Deadline pause(std::min(ms, until.LeftMs()));
        ms = std::min<uint32_t>(ms * 2, 64);
        switch (waitready(-1, 0, pause, interrupt)) {
        case Ready::Interrupted: return VI_ERROR_ABORT;
        default: return until.Passed() ? VI_ERROR_TMO : VI_SUCCESS;
        }
    }
};

Vxi11Link::Vxi11Link(std::unique_ptr<Rpc> rpc) : m_rpc(std::move(rpc)) {}

Vxi11Link::~Vxi11Link() { Close(); }

// A link on the first of the host's addresses that answers.
// Each step is bounded by the open's time-out, and ended by its interrupt.
ViStatus Vxi11Link::Open(const LanInstrument& where, const OpenOptions& how, std::unique_ptr<InstrumentLink>& out)
{
    bool interrupted = false;
    const std::vector<NetAddress> addresses = resolve(where.host, Deadline(how.timeoutMs), how.interrupt, &interrupted);
    if (interrupted)
        return VI_ERROR_ABORT;
    ViStatus st = VI_ERROR_RSRC_NFOUND;
    for (NetAddress addr : addresses) {
        const uint16_t port = coreport(addr, how.timeoutMs, how.interrupt, interrupted);
        if (interrupted)
            return VI_ERROR_ABORT;
        if (port == 0)
            continue;
        addr.SetPort(port);
        auto rpc = std::make_unique<Rpc>();
        rpc->timeoutMs = how.timeoutMs;
        if (how.interrupt)
            rpc->interrupt = how.interrupt;
        if (!rpc->core.Connect(addr, DEVICE_CORE, DEVICE_CORE_VERSION, how.timeoutMs + kDeviceAnswerMs, how.interrupt,
                               &interrupted)) {
            if (interrupted)
                return VI_ERROR_ABORT;
            continue;
        }
        Create_LinkParms parms{};
        parms.clientId = static_cast<long>(::getpid());
        parms.lockDevice = how.exclusive ? TRUE : FALSE;
        parms.lock_timeout = how.lockWaitMs;
        parms.device = const_cast<char*>(where.device.c_str());
        Create_LinkResp resp{};
        st = rpc->Device(create_link, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms,
                         reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), resp,
                         Deadline(how.timeoutMs + how.lockWaitMs));
        if (st == VI_ERROR_CONN_LOST)
            st = VI_ERROR_RSRC_NFOUND; // refused before a link existed
        if (st != VI_SUCCESS)
            return st;
        rpc->lid = resp.lid;
        rpc->linked = true;
        rpc->maxRecvSize = resp.maxRecvSize;
        rpc->interrupt = &rpc->own;
        out.reset(new Vxi11Link(std::move(rpc)));
        return VI_SUCCESS;
    }
    return st;
}

ViStatus Vxi11Link::Write(const unsigned char* buf, uint32_t count, uint32_t& written)
{
    written = 0;
    // Within what the instrument takes, and what the protocol's pieces hold here.
    constexpr u_long kMostData = 65536;
    const u_long chunk = m_rpc->maxRecvSize > 0 && m_rpc->maxRecvSize < kMostData ? m_rpc->maxRecvSize : kMostData;
    const Deadline until(m_rpc->timeoutMs);
    uint32_t pause = 1;
    do {
        const uint32_t left = count - written;
        const uint32_t part = left > chunk ? static_cast<uint32_t>(chunk) : left;
        Device_WriteParms parms{};
        parms.lid = m_rpc->lid;
        parms.io_timeout = until.LeftMs();
        parms.lock_timeout = 0;
        parms.flags = part == left && m_rpc->sendEnd ? kDeviceEnd : 0;
        parms.data.data_len = part;
        parms.data.data_val = reinterpret_cast<char*>(const_cast<unsigned char*>(buf + written));
        Device_WriteResp resp{};
        const ViStatus st = m_rpc->Device(device_write, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &parms,
                                          reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), resp, until);
        if (st != VI_SUCCESS)
            return st;
        written += static_cast<uint32_t>(resp.size < part ? resp.size : part);
        if (written < count && (until.Passed() || resp.size == 0))
            if (const ViStatus wait = resp.size == 0 ? m_rpc->Pause(pause, until) : VI_ERROR_TMO; wait != VI_SUCCESS)
                return wait;
    } while (written < count);
    return VI_SUCCESS;
}

ViStatus Vxi11Link::Read(unsigned char* buf, uint32_t count, uint32_t& got)
{
    got = 0;
    // What an earlier reply brought beyond its read's count comes first.
    if (!m_rpc->surplus.empty()) {
        got = static_cast<uint32_t>(std::min<size_t>(m_rpc->surplus.size(), count));
        std::memcpy(buf, m_rpc->surplus.data(), got);
        m_rpc->surplus.erase(0, got);
        if (!m_rpc->surplus.empty())
            return VI_SUCCESS_MAX_CNT;
        if (m_rpc->surplusReason & vxi11::kReasonCharacter)
            return VI_SUCCESS_TERM_CHAR;
        if (m_rpc->surplusReason & vxi11::kReasonEnd)
            return VI_SUCCESS;
        if (got == count)
            return VI_SUCCESS_MAX_CNT;
    }
    // A piece asked for, with its reply's headers, fits a reply of the usual size.
    constexpr uint32_t kMostPiece = 60000;
    const Deadline until(m_rpc->timeoutMs);
    uint32_t pause = 1;
    while (got < count) {
        Device_ReadParms parms{};
        parms.lid = m_rpc->lid;
        parms.requestSize = std::min(count - got, kMostPiece);
        parms.io_timeout = until.LeftMs();
        parms.lock_timeout = 0;
        parms.flags = m_rpc->termination.enabled ? kTermCharSet : 0;
        parms.termChar = m_rpc->termination.character;
        Device_ReadResp resp{}; // its data allocated as it is decoded, as large as the device sent it
        const ViStatus st = m_rpc->Device(device_read, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), &parms,
                                          reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), resp, until,
                                          kMostReadReply);
        const uint32_t n = std::min(static_cast<uint32_t>(resp.data.data_len), count - got);
        if (st == VI_SUCCESS && resp.data.data_len > 0) {
            std::memcpy(buf + got, resp.data.data_val, n);
            m_rpc->surplus.assign(resp.data.data_val + n, resp.data.data_len - n);
        }
        m_rpc->surplusReason = resp.reason;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
        if (st != VI_SUCCESS)
            return st;
        got += n;
        if (!m_rpc->surplus.empty())
            return VI_SUCCESS_MAX_CNT;
        if (resp.reason & vxi11::kReasonCharacter)
            return VI_SUCCESS_TERM_CHAR;
        if (resp.reason & vxi11::kReasonEnd)
            return VI_SUCCESS;
        // A message not yet ended: asked on until it ends or time runs out,
        // however little each reply brings.
        if (got < count && (until.Passed() || n == 0))
            if (const ViStatus wait = n == 0 ? m_rpc->Pause(pause, until) : VI_ERROR_TMO; wait != VI_SUCCESS)
                return wait;
    }
    return VI_SUCCESS_MAX_CNT;
}

ViStatus Vxi11Link::Clear()
{
    m_rpc->surplus.clear();
    Device_GenericParms parms{m_rpc->lid, 0, 0, m_rpc->timeoutMs};
    return m_rpc->Control(device_clear, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), &parms,
                          Deadline(m_rpc->timeoutMs));
}

ViStatus Vxi11Link::ReadStb(uint16_t& stb)
{
    Device_GenericParms parms{m_rpc->lid, 0, 0, m_rpc->timeoutMs};
    Device_ReadStbResp resp{};
    const ViStatus st = m_rpc->Device(device_readstb, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), &parms,
                                      reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), resp,
                                      Deadline(m_rpc->timeoutMs));
    stb = st == VI_SUCCESS ? static_cast<uint16_t>(resp.stb & 0xFF) : 0;
    return st;
}

ViStatus Vxi11Link::Trigger()
{
    Device_GenericParms parms{m_rpc->lid, 0, 0, m_rpc->timeoutMs};
    return m_rpc->Control(device_trigger, reinterpret_cast<xdrproc_t>(xdr_Device_GenericParms), &parms,
                          Deadline(m_rpc->timeoutMs));
}

ViStatus Vxi11Link::Lock(uint32_t waitMs)
{
    constexpr long kWaitLock = 0x01;
    Device_LockParms parms{m_rpc->lid, waitMs > 0 ? kWaitLock : 0, waitMs};
    return m_rpc->Control(device_lock, reinterpret_cast<xdrproc_t>(xdr_Device_LockParms), &parms,
                          Deadline(m_rpc->timeoutMs + waitMs));
}

ViStatus Vxi11Link::Unlock()
{
    Device_Link lid = m_rpc->lid;
    return m_rpc->Control(device_unlock, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &lid,
                          Deadline(m_rpc->timeoutMs));
}

void Vxi11Link::SetTimeout(uint32_t ms) { m_rpc->timeoutMs = ms; }

void Vxi11Link::SetTermination(Termination termination) { m_rpc->termination = termination; }

void Vxi11Link::SetSendEnd(bool end) { m_rpc->sendEnd = end; }

void Vxi11Link::Abort() { m_rpc->own.Raise(); }

// The device is told to destroy the link whenever it may still hold it; a
// link whose connection is gone cannot be, and the close says so (the device
// ends the links of a connection that closes).
ViStatus Vxi11Link::Close()
{
    if (!m_rpc->linked)
        return VI_SUCCESS;
    m_rpc->linked = false;
    Device_Link lid = m_rpc->lid;
    m_rpc->own.Take(); // the link goes whatever ended the operation before
    const ViStatus st = m_rpc->Control(destroy_link, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &lid,
                                       Deadline(m_rpc->timeoutMs));
    m_rpc->core.Close();
    return st == VI_SUCCESS ? VI_SUCCESS : VI_ERROR_CLOSING_FAILED;
}
