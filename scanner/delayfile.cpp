#include "delayfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The text in a new file of our own beside path; its name, or "" with why set.
std::string writetemporary(const std::string& path, const std::string& text, std::string& why)
{
    static unsigned counter = 0;
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // A name left by a killed process of the same pid is ours to replace.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return {};
    }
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
    if (error != 0) {
        why = std::strerror(error);
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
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
    // link() never replaces an existing name, whatever it is.
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
    const int error = errno;
    ::unlink(temporary.c_str());
    if (linked)
        return Claim::Claimed;
    why = std::strerror(error);
    return error == EEXIST ? Claim::Taken : Claim::Failed;
}
