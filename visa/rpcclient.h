#pragma once
// ONC RPC over one TCP connection, as an instrument's client needs it, and no
// more: every call ends within its deadline whatever the peer sends (replies
// to other calls, a reply trickled a byte at a time, fragments that never
// end), a reply is read into a bounded buffer, and only a few stray replies
// are passed over before the peer counts as broken.
#include <netinet/in.h>
#include <rpc/rpc.h>

#include <cstdint>
#include <vector>

enum class RpcResult { Ok, TimedOut, Lost, Garbled };

class RpcClient {
public:
    RpcClient() = default;
    ~RpcClient() { Close(); }
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;

    bool Connect(const sockaddr_in& addr, uint32_t prog, uint32_t vers, uint32_t ms);
    bool Connected() const { return m_fd >= 0; }
    void Close();

    // One call: in encoded by inproc, the reply's results decoded into out by
    // outproc (fixed-size results only: nothing is allocated for them).
    RpcResult Call(uint32_t proc, xdrproc_t inproc, const void* in, xdrproc_t outproc, void* out, uint32_t ms);

    // Limits on what a peer can make us read for one call.
    static constexpr size_t kMaxReply = 64 * 1024;
    static constexpr int kMaxStrayReplies = 8;

private:
    enum class Read { Ok, TimedOut, Lost, TooLong };
    Read ReadRecord(std::vector<char>& record, int64_t deadlineMs);

    int m_fd = -1;
    uint32_t m_prog = 0, m_vers = 0, m_xid = 0;
};
