// What a client sends the simulated instrument: a procedure and its arguments,
// handed to the instrument's calls as libtirpc hands them. Every reply must
// encode; nothing may crash or leak. The first byte picks the program
// (portmapper or core channel) and the procedure, the rest are the arguments.
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>

#include <cstdlib>
#include <type_traits>
#include <vector>

#include "simdevice.h"
#include "vxi11.h"

namespace {

const uint8_t* g_args = nullptr;
size_t g_size = 0;

bool_t getargs(SVCXPRT*, xdrproc_t proc, void* args)
{
    XDR x;
    xdrmem_create(&x, const_cast<char*>(reinterpret_cast<const char*>(g_args)), static_cast<u_int>(g_size), XDR_DECODE);
    const bool_t ok = proc(&x, args);
    xdr_destroy(&x);
    return ok;
}

bool_t freeargs(SVCXPRT*, xdrproc_t proc, void* args)
{
    xdr_free(proc, static_cast<char*>(args));
    return TRUE;
}

bool_t sendreply(SVCXPRT*, rpc_msg* msg)
{
    std::vector<char> out(256 * 1024);
    XDR x;
    xdrmem_create(&x, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
    const bool_t ok = xdr_replymsg(&x, msg);
    xdr_destroy(&x);
    if (!ok)
        std::abort(); // a reply that cannot go out
    return TRUE;
}

bool_t receive(SVCXPRT*, rpc_msg*) { return FALSE; }
xprt_stat status(SVCXPRT*) { return XPRT_IDLE; }
void destroy(SVCXPRT*) {}

using Ops = std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>;
const Ops kOps{receive, status, getargs, sendreply, freeargs, destroy};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool configured = [] {
        simdevice::Configure({}, 1024);
        return true;
    }();
    (void)configured;
    if (size == 0)
        return 0;
    g_args = data + 1;
    g_size = size - 1;
    SVCXPRT xprt{};
    xprt.xp_fd = -1;
    xprt.xp_ops = &kOps;
    xprt.xp_verf = _null_auth;
    svc_req rq{};
    rq.rq_xprt = &xprt;
    rq.rq_proc = data[0] & 0x3F;
    if (data[0] & 0x80) {
        rq.rq_prog = PMAPPROG;
        simdevice::Portmapper(&rq, &xprt);
    } else {
        rq.rq_prog = DEVICE_CORE;
        simdevice::Core(&rq, &xprt);
    }
    return 0;
}
