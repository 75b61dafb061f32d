/*
 * Starts an office as a detached process and identifies the process behind its UNO pipe. The pipe
 * is a Unix socket whose path PipePath builds from the user id and the pipe name. ForeignPipe
 * examines that path on disk, so it works before there is a connection. ForeignPeer and PeerPid
 * need one, since they ask the kernel who is at the other end of the sockets that PipeSockets
 * finds. IsHeadless takes a pid such as PeerPid returns and reads that process's command line.
 */
#include "officeprocess.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace office {

namespace {

// A folder as the file URL that soffice takes for a profile.
std::string ProfileUrl(const std::string& folder)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are unsigned because isalnum does not accept negative values and the index c >> 4
    // must stay within 0 to 15.
    for (unsigned char c : std::filesystem::absolute(folder).lexically_normal().string()) {
        // Other bytes are escaped one at a time: a space, 0x20, becomes %20.
        if (std::isalnum(c) || std::strchr("-._~/", c))
            url += static_cast<char>(c);
        else
            url += {'%', hex[c >> 4], hex[c & 15]};
    }
    return url;
}

// Forks twice: the first child starts a session and exits, so the grandchild that becomes the
// office is not our child and leaves us no zombie. True means only that the first fork succeeded;
// a failed exec is not reported, and the caller learns of it when nobody accepts on the pipe.
bool launch(const std::vector<std::string>& args)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        // The office must not hold our pipes and files open for its whole life.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::closefrom(3);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return true;
}

} // namespace

bool StartOffice(const OfficeSettings& settings)
{
    std::vector<std::string> args{settings.program, "--accept=pipe,name=" + settings.pipe + ";urp;", "--norestore",
                                  "--nologo", "--nodefault"};
    if (settings.headless) // our own display decides how a new office starts
        args.push_back("--headless");
    if (!settings.profile.empty())
        args.push_back("-env:UserInstallation=" + ProfileUrl(settings.profile));
    return launch(args);
}

// Goes through this process's own descriptors and compares the end of the peer's path, so it finds
// the pipe in either folder that PipePath may choose.
std::set<int> PipeSockets(const std::string& pipe)
{
    std::set<int> found;
    const std::string suffix = "_" + pipe;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_un peer{};
        socklen_t len = sizeof peer;
        // Plain files and unconnected sockets fail getpeername and are passed over.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sun_family != AF_UNIX)
            continue;
        const std::string path(peer.sun_path);
        if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.insert(fd);
    }
    return found;
}

std::string PipePath(const std::string& pipe)
{
    // Where the office's runtime puts its pipes: /tmp, else /var/tmp.
    const char* folder = ::access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
    // User 1000 and pipe "calc" give /tmp/OSL_PIPE_1000_calc.
    return std::string(folder) + "/OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipe;
}

namespace {

std::string UserName(uid_t uid)
{
    const passwd* user = ::getpwuid(uid);
    return (user ? std::string(user->pw_name) : std::string("?")) + " (uid " + std::to_string(uid) + ")";
}

std::string Refusal(const std::string& what)
{
    return what + ", not to you: Gridmule does not talk to it. Choose another pipe with TALLYFOLD_OFFICE_PIPE.";
}

} // namespace

std::string ForeignPipe(const std::string& pipe)
{
    const std::string path = PipePath(pipe);
    struct stat st{};
    // lstat does not follow a symbolic link, so a link is refused as no socket even when it leads
    // to one.
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    if (!S_ISSOCK(st.st_mode))
        return "The office pipe " + path + " is no socket: Gridmule does not talk to it. Remove it, or choose another "
               "pipe with TALLYFOLD_OFFICE_PIPE.";
    if (st.st_uid != ::getuid())
        return Refusal("The office pipe " + path + " belongs to " + UserName(st.st_uid));
    return {};
}

std::string ForeignPeer(const std::string& pipe)
{
    // Each connection found is looked at, and the first bad one decides. With none, the result is
    // empty, as for a pipe of our own.
    for (int fd : PipeSockets(pipe)) {
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
            // Closed by another of this process's connections since it was
            // listed (two conversions at once): no connection to the pipe now.
            if (errno == EBADF || errno == ENOTSOCK)
                continue;
            return Refusal("The process behind the office pipe " + PipePath(pipe) + " cannot be told");
        }
        if (peer.uid != ::getuid())
            return Refusal("The process behind the office pipe " + PipePath(pipe) + " (pid " + std::to_string(peer.pid) +
                           ") runs as " + UserName(peer.uid));
    }
    return {};
}

pid_t PeerPid(const std::string& pipe)
{
    for (int fd : PipeSockets(pipe)) {
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.pid > 0)
            return peer.pid;
    }
    return 0;
}

bool IsHeadless(pid_t office)
{
    // A file that cannot be read leaves cmdline empty, which counts as headless below.
    std::ifstream in("/proc/" + std::to_string(office) + "/cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (office <= 0 || cmdline.empty())
        return true;
    // Arguments are NUL-separated; soffice takes both spellings.
    const std::string args = std::string(1, '\0') + cmdline;
    // The leading NUL ties the match to the start of an argument. The length is passed because a
    // literal would otherwise end at that NUL: 1 + 10 characters here, 1 + 9 in the next.
    return args.find(std::string("\0--headless", 11)) != std::string::npos ||
           args.find(std::string("\0-headless", 10)) != std::string::npos;
}

} // namespace office
