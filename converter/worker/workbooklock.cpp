#include "workbooklock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

// The user's own folder for the locks: the runtime folder, else one in /tmp
// that we made and nobody else can write into.
std::string lockfolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? std::string(runtime) + "/tallyfold"
                                                   : "/tmp/tallyfold-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0)
        return {};
    return folder;
}

// FNV-1a: the same name for the same path in every build.
std::string nameof(const std::string& path)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "workbook-%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

WorkbookLock::~WorkbookLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

bool WorkbookLock::Take(const std::string& workbookPath, std::string& holder)
{
    const std::string folder = lockfolder();
    if (folder.empty())
        return true;
    std::error_code error;
    const std::string path = std::filesystem::weakly_canonical(workbookPath, error).string();
    const std::string file = folder + "/" + nameof(error ? workbookPath : path);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[200] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        holder = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string("another conversion");
        if (const size_t end = holder.find('\n'); end != std::string::npos)
            holder.resize(end);
        ::close(fd);
        return false;
    }
    const std::time_t now = std::time(nullptr);
    char since[16];
    std::tm local{};
    ::localtime_r(&now, &local); // not localtime: a worker let go may be taking its time zone too
    std::strftime(since, sizeof since, "%H:%M:%S", &local);
    const std::string text = "Gridmule, process " + std::to_string(::getpid()) + ", since " + since + "\n" + path + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, text.data(), text.size(), 0);
    m_fd = fd;
    return true;
}
