#include "folderwatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <thread>

FolderWatch::FolderWatch(const std::string& folder)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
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
    if (::poll(&p, 1, static_cast<int>(most.count())) > 0) {
        // What came is of no interest: the caller looks for its file again.
        alignas(inotify_event) char events[4096];
        while (::read(m_fd, events, sizeof events) > 0) {
        }
    }
}
