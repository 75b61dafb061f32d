#include "workbooklock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// The user's own folder for the locks, made when missing: one that somebody
// else owns or may write into would let them hold or free our locks. "" with
// why when there is none.
std::string lockfolder(const std::string& root, std::string& why)
{
    const std::string folder = root + "/tallyfold-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0)
        why = folder + ": " + std::strerror(errno);
    else if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0)
        why = "the lock folder " + folder + " is not the user's own folder; remove it, then press Start";
    return why.empty() ? folder : std::string();
}

// The same name for the same file whatever path names it; a workbook that
// does not exist (the office will say so) by its path, hashed with FNV-1a.
std::string nameof(const std::string& path)
{
    char name[64];
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0) {
        std::snprintf(name, sizeof name, "workbook-%llx-%llx.lock", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        return name;
    }
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::snprintf(name, sizeof name, "workbook-%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

WorkbookLock::~WorkbookLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

WorkbookLock::Result WorkbookLock::Take(const std::string& workbookPath, std::string& said)
{
    said.clear();
    const std::string folder = lockfolder(m_root, said);
    if (folder.empty())
        return Result::Failed;
    std::error_code error;
    // Made absolute first: a relative name of no file is no path of its own,
    // and would meet every other folder's workbook of that name.
    const std::string path =
        std::filesystem::weakly_canonical(std::filesystem::absolute(workbookPath, error), error).string();
    const std::string file = folder + "/" + nameof(error ? workbookPath : path);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        said = file + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        char text[200] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (why != EWOULDBLOCK) {
            said = file + ": " + std::strerror(why);
            return Result::Failed;
        }
        said = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string("another conversion");
        if (const size_t end = said.find('\n'); end != std::string::npos)
            said.resize(end);
        return Result::Held;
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
    return Result::Taken;
}
