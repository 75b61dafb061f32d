#include "workbooklock.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// The longest file name the file systems take.
constexpr size_t kMostName = 255;

constexpr char kOwnFolder[] = "put the workbook into a folder of your own";

std::string username(uid_t uid)
{
    const passwd* pw = ::getpwuid(uid);
    return pw != nullptr ? pw->pw_name : "uid " + std::to_string(uid);
}

std::string hostname()
{
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

// A name's stand-in where the name itself would make the lock file's name
// too long: the same for every login, and for nothing else in practice.
std::string shortname(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// The lock file of a workbook's name, in its folder; of a name too long for
// one, a short name of its own.
std::string lockname(const std::filesystem::path& workbook, const std::string& key)
{
    const std::string name = ".~tallyfold." + key + "#";
    const std::string fallback = ".~tallyfold." + shortname(key) + "#";
    return (workbook.parent_path() / (name.size() <= kMostName ? name : fallback)).string();
}

// Who a lock file says holds it, and whether that process still runs (it
// is known only on the machine that wrote it); user: the holder's login.
std::string holdertext(int fd, std::string& user)
{
    char text[512] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string said = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    if (const size_t end = said.find('\n'); end != std::string::npos)
        said.resize(end);
    if (said.empty())
        return "another conversion, which does not say who it is";
    char login[256] = {};
    if (std::sscanf(said.c_str(), "Gridmule of %255[^,],", login) == 1)
        user = login;
    // "Gridmule of alice, process 4711 on lab3, since 09:15:02"
    long pid = 0;
    char host[256] = {};
    if (const size_t at = said.find(", process "); at != std::string::npos &&
        std::sscanf(said.c_str() + at, ", process %ld on %255[^,]", &pid, host) == 2 && host == hostname() &&
        pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        // The lock file is one an ended conversion left, which another holds
        // now and could not write into: who that is, it does not say.
        user.clear();
        return "another conversion; the lock file names " + said + ", which has ended";
    }
    return said;
}

struct Opened {
    int fd = -1;
    bool ours = false; // made by this call: the only lock file written into or removed
    int error = 0;
};

// The lock file made new, or the one there is, for reading only: a file this
// conversion did not make is never written through.
Opened openlock(const std::string& file)
{
    Opened o;
    o.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (o.fd >= 0) {
        o.ours = true;
        return o;
    }
    if (errno != EEXIST) {
        o.error = errno;
        return o;
    }
    o.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (o.fd < 0)
        o.error = errno == ENOENT ? EAGAIN : errno; // gone meanwhile: try again
    return o;
}

bool sameinode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

WorkbookLock::~WorkbookLock()
{
    for (Held& held : m_held) {
        // Removed only where it is still the file this conversion made (one
        // removed by hand meanwhile may have been made again by another),
        // and while still held: one who opened it meanwhile sees that it went.
        struct stat named{}, own{};
        if (held.ours && ::fstat(held.fd, &own) == 0 && ::lstat(held.file.c_str(), &named) == 0 &&
            sameinode(own, named))
            ::unlink(held.file.c_str());
        ::close(held.fd);
    }
}

WorkbookLock::Result WorkbookLock::TakeOne(const std::string& file, const std::string& workbook, std::string& said)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Opened o = openlock(file);
        // No folder, no workbook that any conversion could write: the office says so.
        if (o.error == ENOENT)
            return Result::Taken;
        if (o.error == EAGAIN)
            continue;
        struct stat own{};
        if (o.error != 0 || ::fstat(o.fd, &own) != 0) {
            const int why = o.error != 0 ? o.error : errno;
            struct stat there{};
            if (why == ELOOP || (::lstat(file.c_str(), &there) == 0 && !S_ISREG(there.st_mode)))
                said = file + " is no lock file of Gridmule's (a link or a folder someone made there, which is "
                              "not followed): remove it, or " + kOwnFolder;
            else if (why == EACCES && ::lstat(file.c_str(), &there) == 0)
                said = file + " belongs to " + username(there.st_uid) + " and cannot be read by you: ask " +
                       username(there.st_uid) + " to remove it once no conversion of theirs runs, or " + kOwnFolder;
            else
                said = file + ": " + std::strerror(why) + "; " + kOwnFolder;
            if (o.fd >= 0)
                ::close(o.fd);
            return Result::Failed;
        }
        if (!S_ISREG(own.st_mode)) {
            ::close(o.fd);
            said = file + " is no lock file of Gridmule's: remove it, or " + kOwnFolder;
            return Result::Failed;
        }
        if (::flock(o.fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            said = why == EWOULDBLOCK ? holdertext(o.fd, m_holder) : file + ": " + std::strerror(why);
            ::close(o.fd);
            return why == EWOULDBLOCK ? Result::Held : Result::Failed;
        }
        // Its last holder may have removed it between our open and our lock.
        struct stat named{};
        if (::lstat(file.c_str(), &named) != 0 || !sameinode(named, own)) {
            ::close(o.fd);
            continue;
        }
        if (!o.ours) {
            // A lock file whose holder has ended (known from the lock, which
            // went with it): made anew where the folder lets us, else held
            // as it is, unwritten.
            if (::unlink(file.c_str()) == 0) {
                ::close(o.fd);
                continue;
            }
        } else {
            const std::time_t now = std::time(nullptr);
            char since[16];
            std::tm local{};
            ::localtime_r(&now, &local); // not localtime: a worker let go may be taking its time zone too
            std::strftime(since, sizeof since, "%H:%M:%S", &local);
            const std::string text = "Gridmule of " + username(::getuid()) + ", process " + std::to_string(::getpid()) +
                                     " on " + hostname() + ", since " + since + "\n" + workbook + "\n";
            (void)!::pwrite(o.fd, text.data(), text.size(), 0);
        }
        m_held.push_back({file, o.fd, o.ours});
        return Result::Taken;
    }
    said = file + " keeps being removed and made again; " + kOwnFolder;
    return Result::Failed;
}

std::string WorkbookLock::Remedy() const
{
    if (m_holder.empty() || m_holder == username(::getuid()))
        return "Stop that conversion first, or choose another workbook.";
    return "Ask " + m_holder + " to stop it, or choose another workbook.";
}

WorkbookLock::Result WorkbookLock::Take(const std::string& workbookPath, std::string& said)
{
    said.clear();
    m_holder.clear();
    std::error_code error;
    // Made absolute first: a relative name of no file is no path of its own.
    const std::filesystem::path path =
        std::filesystem::weakly_canonical(std::filesystem::absolute(workbookPath, error), error);
    if (const Result r = TakeOne(lockname(path, path.filename().string()), path.string(), said); r != Result::Taken)
        return r;
    // Other names of the same file in its folder (hard links) meet at a lock
    // file of the file's own; the workbook itself is never locked, so no
    // reader of it can hold a conversion up.
    if (struct stat book{}; ::stat(path.c_str(), &book) == 0 && book.st_nlink > 1) {
        const std::string file = std::to_string(book.st_dev) + "-" + std::to_string(book.st_ino);
        if (const Result r = TakeOne(lockname(path, "@" + file), path.string(), said); r != Result::Taken) {
            said += ", through another name of the same workbook";
            return r;
        }
    }
    return Result::Taken;
}
