/*
 * Makes remote procedure calls over one TCP connection, one at a time. Connect must succeed first;
 * Call then encodes the header and arguments into a single record, sends it, and reads reply
 * records until DecodeReply finds the one with its xid or gives up. One deadline and interrupt
 * cover the sending and the reading. A wait that ends partway through a record closes the
 * connection, and calls then return Lost until the next Connect.
 */
#include "rpcclient.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "netconnect.h"

namespace {

constexpr uint32_t kLastFragment = 0x80000000u;
constexpr uint32_t kCall = 0, kReply = 1, kRpcVersion = 2, kAccepted = 0, kSuccess = 0;
constexpr uint32_t kMaxAuthBody = 400; // the largest opaque_auth body the protocol allows

void put32(std::vector<char>& out, uint32_t v)
{
    const uint32_t be = htonl(v);
    const char* p = reinterpret_cast<const char*>(&be);
    out.insert(out.end(), p, p + 4);
}

// The caller checks that four bytes are there; memcpy spares it any care for alignment.
uint32_t get32(const std::vector<char>& in, size_t at)
{
    uint32_t be;
    std::memcpy(&be, in.data() + at, 4);
    return ntohl(be);
}

} // namespace

bool RpcClient::Connect(const NetAddress& addr, uint32_t prog, uint32_t vers, uint32_t ms, Interrupt* interrupt,
                        bool* interrupted)
{
    // An earlier connection is closed first, or its descriptor would be overwritten and leaked.
    Close();
    m_fd = connectwithin(addr, ms, interrupt, interrupted);
    m_prog = prog;
    m_vers = vers;
    m_xid = std::random_device{}();
    return m_fd >= 0;
}

// The wait ended within a record: what comes next on the stream is no
// record's start, so the connection is of no more use.
RpcResult RpcClient::Desynchronised(RpcResult why)
{
    Close();
    return why;
}

void RpcClient::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

RpcResult DecodeReply(const std::vector<char>& reply, uint32_t xid, xdrproc_t outproc, void* out, bool& stray)
{
    stray = false;
    if (reply.size() < 8)
        return RpcResult::Garbled;
    // Checked before anything else in the header, so that a late answer to another call is told as
    // stray whatever it says.
    if (get32(reply, 0) != xid) {
        stray = true;
        return RpcResult::Garbled;
    }
    // xid, REPLY, MSG_ACCEPTED, the verifier (flavor, length, body), SUCCESS, results.
    if (reply.size() < 24 || get32(reply, 4) != kReply || get32(reply, 8) != kAccepted)
        return RpcResult::Garbled;
    const uint32_t verifier = get32(reply, 16);
    // This bound also keeps the rounding below from overflowing.
    if (verifier > kMaxAuthBody)
        return RpcResult::Garbled;
    // The verifier's body is padded to a multiple of four: a length of 5 takes 8 bytes and puts
    // the status at 28, a length of 0 puts it at 20.
    const size_t status = 20 + (verifier + 3) / 4 * 4;
    if (reply.size() < status + 4 || get32(reply, status) != kSuccess)
        return RpcResult::Garbled;
    const size_t results = status + 4;
    XDR x;
    xdrmem_create(&x, const_cast<char*>(reply.data()) + results, static_cast<u_int>(reply.size() - results), XDR_DECODE);
    const bool decoded = outproc(&x, out);
    xdr_destroy(&x);
    return decoded ? RpcResult::Ok : RpcResult::Garbled;
}

RpcResult RpcClient::Call(uint32_t proc, xdrproc_t inproc, const void* in, xdrproc_t outproc, void* out,
                          const Deadline& deadline, Interrupt* interrupt, size_t replyLimit)
{
    if (m_fd < 0)
        return RpcResult::Lost;
    // A new number for each call, so that the late reply to one that timed out does not match the
    // next.
    const uint32_t xid = ++m_xid;

    // The call: header, no credentials, then the arguments.
    std::vector<char> message;
    put32(message, 0); // the record mark, set below
    // The last four zeros are the credentials and the verifier, each an empty body of flavor 0.
    for (uint32_t v : {xid, kCall, kRpcVersion, m_prog, m_vers, proc, 0u, 0u, 0u, 0u})
        put32(message, v);
    const size_t header = message.size();
    // Room for the largest arguments, encoded in place and trimmed afterwards; arguments that do
    // not fit fail to encode, and nothing is sent.
    message.resize(header + kMaxArguments);
    XDR x;
    xdrmem_create(&x, message.data() + header, static_cast<u_int>(message.size() - header), XDR_ENCODE);
    const bool encoded = inproc(&x, const_cast<void*>(in));
    const size_t size = header + xdr_getpos(&x);
    xdr_destroy(&x);
    if (!encoded)
        return RpcResult::Garbled;
    message.resize(size);
    // The mark does not count its own four bytes: a call without arguments is 44 bytes long and
    // gets 0x80000028.
    const uint32_t mark = htonl(kLastFragment | static_cast<uint32_t>(size - 4));
    std::memcpy(message.data(), &mark, 4);
    const auto ended = [](Ready r) { return r == Ready::Interrupted ? RpcResult::Interrupted : RpcResult::TimedOut; };
    for (size_t sent = 0; sent < message.size();) {
        // With nothing sent yet the stream is still between records and the connection stays
        // usable; after a partial send it is closed.
        if (const Ready r = waitready(m_fd, POLLOUT, deadline, interrupt); r != Ready::Yes)
            return sent == 0 ? ended(r) : Desynchronised(ended(r));
        // The socket itself is blocking, so MSG_DONTWAIT leaves the waiting to waitready and its
        // deadline; MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return RpcResult::Lost;
        sent += static_cast<size_t>(n);
    }

    // Each piece as far as it came, all within the call's deadline.
    size_t taken = 0; // of the record being read
    Ready why = Ready::Yes;
    // Keeps to ReadRecord's contract: below 0 when the wait ended, with the reason left in why,
    // and 0 at the stream's end or on a receive error.
    auto receive = [&](char* into, size_t most) -> long {
        for (;;) {
            if ((why = waitready(m_fd, POLLIN, deadline, interrupt)) != Ready::Yes)
                return -1;
            const ssize_t n = ::recv(m_fd, into, most, MSG_DONTWAIT);
            if (n > 0)
                taken += static_cast<size_t>(n);
            if (n >= 0)
                return n;
            if (errno != EAGAIN && errno != EINTR)
                return 0;
        }
    };
    std::vector<char> reply;
    for (int strays = 0;; ++strays) {
        // Counted anew for each record: a time-out at 0 falls between records, even after a stray,
        // and leaves the connection open.
        taken = 0;
        switch (ReadRecord(receive, reply, replyLimit)) {
        case RecordRead::Ok: break;
        case RecordRead::TimedOut: return taken == 0 ? ended(why) : Desynchronised(ended(why));
        case RecordRead::Lost: return RpcResult::Lost;
        case RecordRead::TooLong: return RpcResult::Garbled;
        }
        bool stray = false;
        const RpcResult result = DecodeReply(reply, xid, outproc, out, stray);
        // A late reply, once; not a stream of them.
        if (!stray || strays == kMaxStrayReplies)
            return result;
    }
}
