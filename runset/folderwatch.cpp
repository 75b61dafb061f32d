#include "folderwatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <utility>

FolderWatch::FolderWatch(const std::string& folder, bool keepNames) : m_keepNames(keepNames)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const uint32_t mask = IN_CREATE | IN_MOVED_TO | (keepNames ? IN_CLOSE_WRITE : 0);
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), mask) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FolderWatch::~FolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderWatch::Sleep(std::chrono::milliseconds most)
{
    if (m_fd < 0) {
        std::this_thread::sleep_for(most);
        return;
    }
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(most.count())) > 0)
        Drain();
}

void FolderWatch::Drain()
{
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(m_fd, events, sizeof events)) > 0;) {
        if (!m_keepNames)
            continue; // the caller looks for its file again
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            if (event.mask & IN_Q_OVERFLOW)
                m_lost = true;
            else if (event.len > 0)
                m_names.emplace_back(events + at + sizeof event); // NUL-padded
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

std::vector<std::string> FolderWatch::TakeNames(bool& lost)
{
    if (m_fd >= 0)
        Drain();
    lost = m_lost;
    m_lost = false;
    return std::exchange(m_names, {});
}
