/*
 * Finds out who holds a workbook through the office's lock file beside it, and removes that file
 * when no running office can be its owner. HeldLock reads and parses the lock, LookAtMachine
 * collects from /proc the profiles of the offices now running, and ProvedStale compares the two.
 * Doubt counts as held: a lock that cannot be read, an office whose profile is unknown, a limited
 * view of processes or a network folder all leave the file in place. Profiles are compared as
 * plain strings, so both sides must first go through ProfilePath.
 */
#include "stalelock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace office {

namespace {

// A lock record is a line of five short fields.
constexpr size_t kMostLockBytes = 64 * 1024;

// Reads to the end of the stream instead of asking for the size, since files in /proc report a
// size of 0. readable tells whether the open succeeded, so an empty file still counts as readable.
std::string slurp(const std::filesystem::path& path, bool* readable = nullptr)
{
    std::ifstream in(path, std::ios::binary);
    if (readable)
        *readable = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// /data/plan.ods has its lock at /data/.~lock.plan.ods#.
std::filesystem::path LockPath(const std::string& workbookPath)
{
    const std::filesystem::path workbook(workbookPath);
    return workbook.parent_path() / (".~lock." + workbook.filename().string() + "#");
}

std::string HostName()
{
    // Zeroed and with one byte held back, so the name stays terminated even if gethostname cuts
    // it.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// NUL-separated "NAME=value" entries: the value of name, if there.
std::optional<std::string> EntryOf(const std::string& block, const std::string& name)
{
    // With the "=" in the key, HOME cannot match an entry such as HOMEPAGE=x.
    const std::string key = name + "=";
    for (size_t at = 0; at < block.size();) {
        const size_t end = block.find('\0', at);
        const std::string entry = block.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry.compare(0, key.size(), key) == 0)
            return entry.substr(key.size());
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return std::nullopt;
}

// Unknown is an office whose profile could not be found out; one such process is enough to keep
// every lock.
enum class Office { None, Known, Unknown };

// Whether a process is an office, and its profile as the office itself finds
// it: -env:UserInstallation on its command line, else that variable in its
// environment, else the default profile under its configuration folder.
Office ProfileOf(const std::filesystem::path& process, std::string& profile)
{
    const std::string cmdline = slurp(process / "cmdline");
    // Looks at the program name alone, so an editor that has a file named soffice as its argument
    // is not taken for an office.
    if (cmdline.substr(0, cmdline.find('\0')).find("soffice") == std::string::npos)
        return Office::None;
    // The NUL in front ties the match to the start of an argument. It is added as a counted string
    // because a literal beginning with NUL would end there.
    const std::string key = std::string(1, '\0') + "-env:UserInstallation=";
    if (const size_t at = cmdline.find(key); at != std::string::npos) {
        const size_t start = at + key.size();
        profile = ProfilePath(cmdline.substr(start, cmdline.find('\0', start) - start));
        return profile.empty() ? Office::Unknown : Office::Known;
    }
    bool readable = false;
    const std::string environ = slurp(process / "environ", &readable);
    // Without the environment the default profile cannot be assumed, as a variable may have moved
    // it.
    if (!readable)
        return Office::Unknown;
    if (const auto installation = EntryOf(environ, "UserInstallation"))
        profile = ProfilePath(*installation);
    else if (const auto config = EntryOf(environ, "XDG_CONFIG_HOME"); config && !config->empty())
        profile = ProfilePath(*config + "/libreoffice/4");
    else if (const auto home = EntryOf(environ, "HOME"))
        profile = ProfilePath(*home + "/.config/libreoffice/4");
    else {
        // The owner of the process's /proc folder is its user, whose home folder comes from the
        // passwd entry.
        struct stat st{};
        const passwd* user = ::stat(process.c_str(), &st) == 0 ? ::getpwuid(st.st_uid) : nullptr;
        profile = user ? ProfilePath(std::string(user->pw_dir) + "/.config/libreoffice/4") : std::string();
    }
    return profile.empty() ? Office::Unknown : Office::Known;
}

// The first PID namespace has this fixed inode; in any other (a container)
// the processes of the host are out of sight. hidepid hides other users'.
bool SeesEveryProcess()
{
    constexpr ino_t kInitialPidNamespace = 0xEFFFFFFCu;
    struct stat st{};
    if (::stat("/proc/self/ns/pid", &st) != 0 || st.st_ino != kInitialPidNamespace)
        return false;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // The fifth field of a mountinfo line is the mount point.
        fields >> id >> parent >> device >> root >> point;
        if (point != "/proc")
            continue;
        // No hidepid option, or the values 0 and off, leave all processes visible; hidepid=2, for
        // example, does not.
        const size_t hide = line.find("hidepid=");
        if (hide != std::string::npos && line.compare(hide, 9, "hidepid=0") != 0 &&
            line.compare(hide, 11, "hidepid=off") != 0)
            return false;
    }
    return true;
}

bool OnNetworkShare(const std::filesystem::path& folder)
{
    struct statfs fs{};
    if (::statfs(folder.c_str(), &fs) != 0)
        return true; // cannot tell: in doubt, another machine may be there
    // The cast keeps values above 0x7FFFFFFF equal to their labels where f_type is a signed 32-bit
    // type.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE (sshfs and the like)
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
    case 0x564C:     // NCP
        return true;
    default:
        return false;
    }
}

// The process attachedPid is left out of the profiles, so it does not by itself keep a lock that
// names its profile.
MachineView LookAtMachine(const std::filesystem::path& lockFolder, pid_t attachedPid)
{
    MachineView view;
    view.host = HostName();
    view.seesEveryProcess = SeesEveryProcess();
    // A workbook path without a folder has an empty parent, which means the current directory.
    view.sharedFolder = OnNetworkShare(lockFolder.empty() ? "." : lockFolder);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == attachedPid)
            continue;
        std::string profile;
        switch (ProfileOf(entry.path(), profile)) {
        case Office::None: break;
        case Office::Known: view.profiles.push_back(profile); break;
        case Office::Unknown: view.unknownProfile = true; break;
        }
    }
    // A /proc that cannot be listed gives no profiles, which would otherwise look like a machine
    // with no office running.
    if (error)
        view.seesEveryProcess = false;
    return view;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// A lock that could not be read has no owner fields, so its reason stands in for them.
std::string LockOwner::Describe() const
{
    return unread.empty() ? user + " on " + host + " since " + since : unread;
}

// Splits a record at its commas up to the first ";". For ",lab,pc7,noon,/home/lab/p;" the first
// field is empty, so the user is taken from the second, "lab".
std::optional<LockOwner> ParseLock(const std::string& text)
{
    std::vector<std::string> fields(1);
    bool ended = false;
    for (size_t i = 0; i < text.size() && !ended; ++i) {
        const char c = text[i];
        // A backslash makes the next character plain text: "a\,b" is the single field "a,b", and
        // "\;" does not end the record.
        if (c == '\\' && i + 1 < text.size())
            fields.back() += text[++i];
        else if (c == ',')
            fields.emplace_back();
        else if (c == ';')
            ended = true;
        else
            fields.back() += c;
    }
    // A record without its ";" may still be in the middle of being written, so it is refused even
    // with five fields.
    if (!ended || fields.size() < 5)
        return std::nullopt;
    return LockOwner{fields[0].empty() ? fields[1] : fields[0], fields[2], fields[3], fields[4], {}};
}

// Turns a file URL or a path into one canonical spelling. An empty result means it could not be
// resolved, and callers must treat that as unknown, not as a profile.
std::string ProfilePath(const std::string& urlOrPath)
{
    std::string path = urlOrPath;
    if (path.rfind("file://", 0) == 0) {
        path.erase(0, 7);
        // Removes 9 of the 10 characters to keep the slash: "localhost/home/lab" becomes
        // "/home/lab".
        if (path.rfind("localhost/", 0) == 0)
            path.erase(0, 9);
        std::string decoded;
        for (size_t i = 0; i < path.size(); ++i) {
            // Decodes only a "%" with two hex digits after it: "%20" gives 2 * 16 + 0 = 32, a
            // space, while "%zz" or a final "%4" stays as written.
            const int high = path[i] == '%' && i + 2 < path.size() ? HexDigit(path[i + 1]) : -1;
            const int low = high >= 0 ? HexDigit(path[i + 2]) : -1;
            if (low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                decoded += path[i];
            }
        }
        path = decoded;
    }
    if (path.empty() || path[0] != '/')
        return {};
    std::error_code error;
    // Resolves links in the part that exists and accepts a missing rest, so a profile reached
    // through a link compares equal and a deleted one still has a path.
    std::string canonical = std::filesystem::weakly_canonical(path, error).string();
    if (error)
        return {};
    while (canonical.size() > 1 && canonical.back() == '/')
        canonical.pop_back();
    return canonical;
}

// True only when the lock names this host, the view of the machine is complete and no listed
// office uses the lock's profile. A lock for /home/lab/p is stale if the one office found uses
// /home/lab/q.
bool ProvedStale(const LockOwner& owner, const MachineView& machine)
{
    if (owner.host != machine.host || !machine.seesEveryProcess || machine.sharedFolder || machine.unknownProfile)
        return false;
    const std::string profile = ProfilePath(owner.profile);
    if (profile.empty())
        return false;
    for (const std::string& inUse : machine.profiles)
        if (inUse == profile)
            return false;
    return true;
}

// Returns nullopt when there is no lock or it is proved stale; otherwise the owner, or one with
// only unread filled in for Describe to show.
std::optional<LockOwner> HeldLock(const std::string& workbookPath, pid_t attachedPid)
{
    const std::filesystem::path lock = LockPath(workbookPath);
    const auto unread = [&lock](const std::string& what) {
        return LockOwner{{}, {}, {}, {}, what + " at the office lock's name " + lock.string() +
                                             " (remove it if no office has the workbook open)"};
    };
    // Without blocking or following: a FIFO would hold the open, a link lead elsewhere.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Neither error leaves room for a lock: the name or its folder does not exist.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        // O_NOFOLLOW makes open fail with ELOOP when the name itself is a link.
        return unread(errno == ELOOP ? "a symbolic link" : std::string("a file that cannot be read (") +
                                                                std::strerror(errno) + ")");
    }
    // Zeroed, so that after a failed fstat the mode is not that of a regular file and the check
    // below refuses it.
    struct stat st{};
    std::string text(kMostLockBytes, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        got = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    if (!S_ISREG(st.st_mode))
        return unread("something that is not a file");
    if (got < 0)
        return unread("a file that cannot be read");
    // Cuts the buffer to the bytes read; an empty file becomes an empty text, which ParseLock
    // refuses.
    text.resize(static_cast<size_t>(got));
    const std::optional<LockOwner> owner = ParseLock(text);
    if (!owner)
        return unread("no whole lock record (one being written, or no lock)");
    if (!ProvedStale(*owner, LookAtMachine(lock.parent_path(), attachedPid)))
        return owner;
    // Reached only with a whole record proved stale; everything doubtful has returned above.
    std::error_code error;
    std::filesystem::remove(lock, error);
    return std::nullopt;
}

} // namespace office
