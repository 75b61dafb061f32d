#include "workbooklock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// Who holds the lock, as a second conversion's message says it.
std::string holdertext(int fd)
{
    char text[200] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string said = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string("another conversion");
    if (const size_t end = said.find('\n'); end != std::string::npos)
        said.resize(end);
    return said;
}

std::string username(uid_t uid)
{
    const passwd* pw = ::getpwuid(uid);
    return pw != nullptr ? pw->pw_name : "uid " + std::to_string(uid);
}

constexpr char kRemedy[] = "put the workbook into a folder of your own, or make its folder writable for you";

} // namespace

WorkbookLock::~WorkbookLock()
{
    // Removed while still held: one who opened it meanwhile sees that it went.
    if (m_fd >= 0) {
        ::unlink(m_file.c_str());
        ::close(m_fd);
    }
    if (m_identityFd >= 0)
        ::close(m_identityFd);
}

WorkbookLock::Result WorkbookLock::Take(const std::string& workbookPath, std::string& said)
{
    said.clear();
    std::error_code error;
    // Made absolute first: a relative name of no file is no path of its own.
    const std::filesystem::path path =
        std::filesystem::weakly_canonical(std::filesystem::absolute(workbookPath, error), error);
    const std::string file = (path.parent_path() / (".~tallyfold." + path.filename().string() + "#")).string();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // No folder, no workbook that any conversion could write: the office says so.
        if (fd < 0 && errno == ENOENT)
            return Result::Taken;
        if (fd < 0) {
            said = file + ": " + std::strerror(errno) + "; " + kRemedy;
            return Result::Failed;
        }
        struct stat own{}, named{};
        if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::getuid()) {
            ::close(fd);
            said = file + " belongs to " + username(own.st_uid) + ", not to you: " + kRemedy;
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            said = why == EWOULDBLOCK ? holdertext(fd) : file + ": " + std::strerror(why);
            ::close(fd);
            return why == EWOULDBLOCK ? Result::Held : Result::Failed;
        }
        // Its last holder may have removed it between our open and our lock.
        if (::stat(file.c_str(), &named) != 0 || named.st_dev != own.st_dev || named.st_ino != own.st_ino) {
            ::close(fd);
            continue;
        }
        // Other names of the same file have lock files of their own: the file meets them.
        if (struct stat book{}; ::stat(path.c_str(), &book) == 0 && book.st_nlink > 1) {
            const int identity = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (identity >= 0 && ::flock(identity, LOCK_EX | LOCK_NB) != 0) {
                ::close(identity);
                ::close(fd);
                ::unlink(file.c_str());
                said = "another conversion, through another name of the same workbook";
                return Result::Held;
            }
            m_identityFd = identity;
        }
        const std::time_t now = std::time(nullptr);
        char since[16];
        std::tm local{};
        ::localtime_r(&now, &local); // not localtime: a worker let go may be taking its time zone too
        std::strftime(since, sizeof since, "%H:%M:%S", &local);
        const std::string text =
            "Gridmule, process " + std::to_string(::getpid()) + ", since " + since + "\n" + path.string() + "\n";
        if (::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, text.data(), text.size(), 0);
        m_fd = fd;
        m_file = file;
        return Result::Taken;
    }
    said = file + " keeps being removed and made again; " + kRemedy;
    return Result::Failed;
}
