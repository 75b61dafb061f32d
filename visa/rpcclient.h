#pragma once
// ONC RPC over one TCP connection, as an instrument's client needs it, and no
// more: every call ends within its deadline whatever the peer sends (replies
// to other calls, a reply trickled a byte at a time, fragments that never
// end), a reply is read into a bounded buffer, and only a few stray replies
// are passed over before the peer counts as broken.
#include <rpc/rpc.h>

#include <cstdint>
#include <vector>

#include "interrupt.h"
#include "netconnect.h"

enum class RpcResult { Ok, TimedOut, Lost, Garbled, Interrupted };

// How the bytes of a reply stream are taken: Receive(into, most) gives more
// than 0 bytes, 0 at the end of the stream, below 0 when time ran out.
enum class RecordRead { Ok, TimedOut, Lost, TooLong };
template <typename Receive>
RecordRead ReadRecord(Receive&& receive, std::vector<char>& record, size_t limit);

// One reply record to the call xid: Ok with out decoded, Garbled for anything that is no such reply. stray tells a
// well-formed reply to another call, which the caller may pass over.
RpcResult DecodeReply(const std::vector<char>& reply, uint32_t xid, xdrproc_t outproc, void* out, bool& stray);

class RpcClient {
public:
    RpcClient() = default;
    ~RpcClient() { Close(); }
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;

    // A connection made within ms, unless the interrupt is raised first
    // (interrupted tells it).
    bool Connect(const NetAddress& addr, uint32_t prog, uint32_t vers, uint32_t ms, Interrupt* interrupt = nullptr,
                 bool* interrupted = nullptr);
    bool Connected() const { return m_fd >= 0; }
    void Close();

    // One call: in encoded by inproc, the reply's results decoded into out by
    // outproc (what it allocates is the caller's to free with xdr_free). A call
    // that timed out between records leaves the connection open: its late
    // reply is passed over as a stray by the next call. One that timed out
    // within a record closes it.
    RpcResult Call(uint32_t proc, xdrproc_t inproc, const void* in, xdrproc_t outproc, void* out, uint32_t ms)
    {
        return Call(proc, inproc, in, outproc, out, Deadline(ms), nullptr);
    }
    // The same within a deadline that an operation's calls share; a raised
    // interrupt ends it as a time-out does. replyLimit: the largest reply
    // taken (a read's data may be larger than the control calls' answers).
    RpcResult Call(uint32_t proc, xdrproc_t inproc, const void* in, xdrproc_t outproc, void* out,
                   const Deadline& deadline, Interrupt* interrupt, size_t replyLimit = kMaxReply);

    // Limits on what a peer can make us read for one call, and on one call's
    // arguments (a piece of data of up to 64 KiB and what goes with it).
    static constexpr size_t kMaxReply = 64 * 1024;
    static constexpr size_t kMaxArguments = 64 * 1024 + 1024;
    static constexpr int kMaxStrayReplies = 8;

private:
    RpcResult Desynchronised(RpcResult why);
    int m_fd = -1;
    uint32_t m_prog = 0, m_vers = 0, m_xid = 0;
};

template <typename Receive>
RecordRead ReadRecord(Receive&& receive, std::vector<char>& record, size_t limit)
{
    record.clear();
    for (bool last = false; !last;) {
        unsigned char mark[4];
        for (size_t got = 0; got < 4;) {
            const long n = receive(reinterpret_cast<char*>(mark) + got, 4 - got);
            if (n <= 0)
                return n == 0 ? RecordRead::Lost : RecordRead::TimedOut;
            got += static_cast<size_t>(n);
        }
        const uint32_t word = static_cast<uint32_t>(mark[0]) << 24 | static_cast<uint32_t>(mark[1]) << 16 |
                              static_cast<uint32_t>(mark[2]) << 8 | mark[3];
        last = (word & 0x80000000u) != 0;
        const size_t length = word & 0x7FFFFFFFu;
        if (length > limit - record.size())
            return RecordRead::TooLong;
        size_t got = record.size();
        record.resize(record.size() + length);
        while (got < record.size()) {
            const long n = receive(record.data() + got, record.size() - got);
            if (n <= 0)
                return n == 0 ? RecordRead::Lost : RecordRead::TimedOut;
            got += static_cast<size_t>(n);
        }
    }
    return RecordRead::Ok;
}
