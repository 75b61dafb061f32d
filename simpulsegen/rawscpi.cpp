#include "rawscpi.h"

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

// Runs every whole message that has come; false when the client must go.
bool runmessages(int fd, std::string& pending)
{
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string answer = simdevice::Execute(pending.substr(0, end + 1));
        pending.erase(0, end + 1);
        for (size_t sent = 0; sent < answer.size();) {
            const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
    }
    return pending.size() <= kMostMessage;
}

} // namespace

void serverawscpi(int listener)
{
    std::map<int, std::string> clients; // what each has sent of its next message
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& client : clients)
            fds.push_back({client.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd >= 0)
                clients[fd];
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            const int fd = fds[i].fd;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            std::string& pending = clients[fd];
            if (n > 0)
                pending.append(buf, static_cast<size_t>(n));
            if (n <= 0 || !runmessages(fd, pending)) {
                ::close(fd);
                clients.erase(fd);
            }
        }
    }
}
