#include "scanend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

std::string scanstartline(const std::string& when) { return std::string(kScanStarted) + "\t" + when; }

std::string scanendline(const std::string& how, const std::string& when, uint32_t lastDataFile)
{
    return std::string(kScanEnded) + "\t" + how + "\t" + when + "\t" + std::to_string(lastDataFile);
}

std::optional<ScanEnd> parsescanend(const std::string& recordTail)
{
    if (recordTail.empty() || recordTail.back() != '\n')
        return std::nullopt; // a line being written
    const size_t start = recordTail.rfind('\n', recordTail.size() - 2) + 1; // 0 without an earlier line
    const std::string line = recordTail.substr(start, recordTail.size() - 1 - start);
    const std::string tag = std::string(kScanEnded) + "\t";
    if (line.compare(0, tag.size(), tag) != 0)
        return std::nullopt;
    const size_t how = tag.size(), when = line.find('\t', how);
    const size_t number = when == std::string::npos ? std::string::npos : line.find('\t', when + 1);
    if (number == std::string::npos)
        return std::nullopt;
    ScanEnd end{line.substr(how, when - how)};
    const char* first = line.data() + number + 1;
    const char* last = line.data() + line.size();
    const auto [at, error] = std::from_chars(first, last, end.lastDataFile);
    if (error != std::errc() || at != last || first == last)
        return std::nullopt;
    return end;
}

std::optional<ScanEnd> readscanend(const std::string& path)
{
    constexpr off_t kTail = 4096; // the end line is short; the record may be long
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    std::string tail;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
        tail.resize(static_cast<size_t>(st.st_size - from));
        const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
        tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    ::close(fd);
    return parsescanend(tail);
}

std::string readscanstart(const std::string& path)
{
    char head[256];
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    const std::string text(head, got > 0 ? static_cast<size_t>(got) : 0);
    const size_t end = text.find('\n');
    if (end == std::string::npos || text.compare(0, std::strlen(kScanStarted), kScanStarted) != 0)
        return {};
    return text.substr(0, end);
}
