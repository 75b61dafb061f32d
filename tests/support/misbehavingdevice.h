#pragma once
// A VXI-11 instrument on an ephemeral loopback port that takes links and
// writes as an instrument does, but answers reads the way real instruments
// and networks have been seen to: an empty message, zero bytes without END
// for ever, a byte a reply, or nothing at all. Independent of the simulated
// pulse generator, so that what it proves does not rest on our own server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "vxi11.h"

class MisbehavingDevice {
public:
    enum class Reads {
        EmptyMessage,   // END with no bytes
        ZeroBytesNoEnd, // no bytes, "request count", never END
        Trickle,        // one byte a reply, never END
        Silent,         // no reply to a read
    };

    explicit MisbehavingDevice(Reads how, int replyMs = 0) : m_how(how), m_replyMs(replyMs)
    {
        uint16_t port = 0;
        m_listen = listenonloopback(port);
        m_port = port;
        m_thread = std::thread([this] { Serve(); });
    }
    ~MisbehavingDevice()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    MisbehavingDevice(const MisbehavingDevice&) = delete;
    MisbehavingDevice& operator=(const MisbehavingDevice&) = delete;

    int port() const { return m_port; }
    long reads() const { return m_reads; }
    std::vector<std::string> writes() const
    {
        std::lock_guard lock(m_lock);
        return m_writes;
    }

private:
    // Waits for fd while the device runs; false when it is to stop.
    bool Wait(int fd) const
    {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }
    bool ReadAll(int fd, char* into, size_t n) const
    {
        for (size_t got = 0; got < n;) {
            if (!Wait(fd))
                return false;
            const ssize_t r = ::recv(fd, into + got, n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }
    // One call record, whole; false when the connection ended.
    bool Call(int fd, std::vector<char>& body) const
    {
        body.clear();
        for (bool last = false; !last;) {
            uint32_t mark;
            if (!ReadAll(fd, reinterpret_cast<char*>(&mark), 4))
                return false;
            mark = ntohl(mark);
            last = mark & 0x80000000u;
            const size_t at = body.size();
            body.resize(at + (mark & 0x7FFFFFFFu));
            if (!ReadAll(fd, body.data() + at, body.size() - at))
                return false;
        }
        return body.size() >= 40;
    }
    static uint32_t Word(const std::vector<char>& body, size_t at)
    {
        uint32_t w;
        std::memcpy(&w, body.data() + at, 4);
        return ntohl(w);
    }
    template <typename Result>
    static void Reply(int fd, uint32_t xid, xdrproc_t proc, Result& result)
    {
        std::vector<char> out(4 + 24 + 1024);
        const uint32_t head[] = {htonl(xid), htonl(1), 0, 0, 0, 0}; // REPLY, accepted, no verifier, SUCCESS
        std::memcpy(out.data() + 4, head, sizeof head);
        XDR x;
        xdrmem_create(&x, out.data() + 28, 1024, XDR_ENCODE);
        proc(&x, &result);
        out.resize(28 + xdr_getpos(&x));
        xdr_destroy(&x);
        const uint32_t mark = htonl(0x80000000u | static_cast<uint32_t>(out.size() - 4));
        std::memcpy(out.data(), &mark, 4);
        (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
    template <typename Args>
    static bool Decode(const std::vector<char>& body, size_t at, xdrproc_t proc, Args& args)
    {
        std::memset(&args, 0, sizeof args);
        XDR x;
        xdrmem_create(&x, const_cast<char*>(body.data()) + at, static_cast<u_int>(body.size() - at), XDR_DECODE);
        const bool ok = proc(&x, &args);
        xdr_destroy(&x);
        return ok;
    }
    void Answer(int fd, const std::vector<char>& body)
    {
        const uint32_t xid = Word(body, 0), proc = Word(body, 20);
        // The call's header, its credentials and its verifier, then the arguments.
        const size_t credentials = (Word(body, 28) + 3) / 4 * 4;
        const size_t args = 40 + credentials + (Word(body, 36 + credentials) + 3) / 4 * 4;
        if (proc == create_link) {
            Create_LinkResp r{0, 1, 0, 1024};
            Reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), r);
        } else if (proc == device_write) {
            Device_WriteParms w;
            Device_WriteResp r{};
            if (Decode(body, args, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), w)) {
                std::lock_guard lock(m_lock);
                m_writes.emplace_back(w.data.data_val, w.data.data_len);
                r.size = w.data.data_len;
                xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), reinterpret_cast<char*>(&w));
            }
            Reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), r);
        } else if (proc == device_read) {
            ++m_reads;
            if (m_how == Reads::Silent)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(m_replyMs));
            char byte = 'x';
            Device_ReadResp r{};
            r.reason = m_how == Reads::EmptyMessage ? 4 : m_how == Reads::ZeroBytesNoEnd ? 1 : 0;
            if (m_how == Reads::Trickle) {
                r.data.data_len = 1;
                r.data.data_val = &byte;
            }
            Reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), r);
        } else {
            Device_Error r{};
            Reply(fd, xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), r);
        }
    }
    void Serve()
    {
        while (Wait(m_listen)) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            for (std::vector<char> body; Call(fd, body);)
                Answer(fd, body);
            ::close(fd);
        }
    }

    Reads m_how;
    int m_replyMs;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_reads{0};
    mutable std::mutex m_lock;
    std::vector<std::string> m_writes;
    std::thread m_thread;
};
