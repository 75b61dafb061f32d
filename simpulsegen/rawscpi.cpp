#include "rawscpi.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "simdevice.h"

namespace {

// A client that never ends its message is cut off rather than held in memory.
constexpr size_t kMostMessage = 64 * 1024;
// Answers a client has not read: past this, nothing more is taken from it
// until it reads (as an instrument's output queue holds up its parser).
constexpr size_t kMostUnread = 1 << 20;

struct Client {
    std::string in, out; // received of the next message; answers not yet sent
};

// Runs every whole message that has come, each answer queued for its client.
void runmessages(Client& c)
{
    for (size_t end; c.out.size() < kMostUnread && (end = c.in.find('\n')) != std::string::npos;) {
        const std::string message = c.in.substr(0, end + 1);
        c.in.erase(0, end + 1);
        simdevice::Log(message);
        c.out += simdevice::Execute(message);
    }
}

// Sends what the socket takes now; false when the client is gone.
bool sendsome(int fd, Client& c)
{
    while (!c.out.empty()) {
        const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0)
            return false;
        c.out.erase(0, static_cast<size_t>(n));
    }
    return true;
}

} // namespace

void serverawscpi(int listener)
{
    std::map<int, Client> clients;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& [fd, c] : clients) {
            // One that does not read its answers waits alone; the others go on.
            const short events = static_cast<short>((c.out.size() < kMostUnread ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT));
            fds.push_back({fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients[fd];
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            const int fd = fds[i].fd;
            Client& c = clients[fd];
            bool keep = true;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[4096];
                const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0)
                    c.in.append(buf, static_cast<size_t>(n));
                keep = n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
            }
            if (keep) {
                runmessages(c);
                keep = c.in.size() <= kMostMessage + kMostUnread && sendsome(fd, c);
                runmessages(c); // what waited for room in the output
            }
            if (!keep) {
                ::close(fd);
                clients.erase(fd);
            }
        }
    }
}
