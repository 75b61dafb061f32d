#include "delayfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Writes text into the new file fd and closes it; errno's value, 0 when all went.
int writeall(int fd, const std::string& text)
{
    size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// The text in a new file of our own in path's folder; its name, or "" with why
// set. The name is short, so that it fits wherever the delay file's name does.
std::string writetemporary(const std::string& path, const std::string& text, std::string& why)
{
    static unsigned counter = 0;
    const size_t slash = path.rfind('/');
    const std::string temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                                  ".pulsewalk-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // A name left by a killed process of the same pid is ours to replace.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return {};
    }
    if (const int error = writeall(fd, text); error != 0) {
        why = std::strerror(error);
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

// The file systems without hard links (FAT, exFAT, many SMB shares) say so
// with one of these.
bool nohardlinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK; }

// A file system that does not know a rename that refuses to replace (FAT
// through FUSE, older kernels and file systems) says so with one of these.
bool nonoreplace(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The file created under path by this call alone, and text written into it:
// readers take a delay file still held open by its writer as not yet come.
int createexclusive(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    const int error = writeall(fd, text);
    if (error != 0)
        ::unlink(path.c_str()); // ours, and not whole
    return error;
}

// Takes path for the complete temporary, never replacing a file of that name;
// errno's value, 0 when it was taken.
int takename(const std::string& temporary, const std::string& path, const std::string& text)
{
    if (::link(temporary.c_str(), path.c_str()) == 0)
        return 0;
    if (!nohardlinks(errno))
        return errno;
    // Where links are refused, a rename that refuses to replace does the same.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!nonoreplace(errno))
        return errno;
    // Where neither exists, the name is created once.
    return createexclusive(path, text);
}

} // namespace

bool writedelayfile(const std::string& path, const std::string& text, std::string& why)
{
    const std::string temporary = writetemporary(path, text, why);
    if (temporary.empty())
        return false;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

Claim claimdelayfile(const std::string& path, const std::string& text, std::string& why)
{
    const std::string temporary = writetemporary(path, text, why);
    if (temporary.empty())
        return Claim::Failed;
    // Neither way replaces an existing name, whatever it is.
    const int error = takename(temporary, path, text);
    ::unlink(temporary.c_str()); // the second name after a link; gone after a rename
    if (error == 0)
        return Claim::Claimed;
    why = std::strerror(error);
    return error == EEXIST ? Claim::Taken : Claim::Failed;
}
