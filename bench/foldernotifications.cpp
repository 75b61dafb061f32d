#include "foldernotifications.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_notifications{true};

} // namespace

void SetFolderNotifications(bool on) { g_notifications = on; }

// The folder watch starts here: this comes before the C library's and forwards to it.
extern "C" int inotify_init1(int flags)
{
    if (!g_notifications) {
        errno = ENOSYS;
        return -1;
    }
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "inotify_init1"));
    return real(flags);
}
