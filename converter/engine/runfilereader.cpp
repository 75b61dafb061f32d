#include "runfilereader.h"

#include "delaytext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

constexpr size_t kBlockSize = 64 * 1024;

// Linux has no share modes. The nearest real test of "nobody else has it open
// for writing" is a read lease: the kernel refuses it (EAGAIN) while any
// process holds a writable descriptor of the file. File systems that cannot
// grant leases (EINVAL), or files we may not lease (EACCES), are opened normally.
// The lease is held for an instant; a writer that opens the file in it breaks
// it with SIGIO, which the program ignores (its main says so).
bool heldopenforwriting(int fd)
{
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
}

} // namespace

CRunFile::~CRunFile() { Close(); }

bool beingwritten(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && heldopenforwriting(fd);
    ::close(fd);
    return held;
}

bool CRunFile::OpenForReading(const std::string& path)
{
    Close();
    m_failed = false;
    int fd;
    // Without blocking: a FIFO named like a run file would hold the open until
    // someone writes to it, and Stop with it.
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // A folder or a device named like a run file would read as empty or never end.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || heldopenforwriting(fd)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_block.resize(kBlockSize);
    m_pos = m_end = 0;
    return true;
}

void CRunFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_pos = m_end = 0;
}

bool CRunFile::Fill()
{
    if (m_pos < m_end)
        return true;
    if (m_fd < 0)
        return false;
    ssize_t got;
    do
        got = ::read(m_fd, m_block.data(), m_block.size());
    while (got < 0 && errno == EINTR);
    m_pos = 0;
    m_end = got > 0 ? static_cast<size_t>(got) : 0;
    if (got < 0) {
        // Stop here for good: a later read could skip what this one lost.
        m_failed = true;
        Close();
    }
    return m_end > 0;
}

std::string_view CRunFile::NextBlock()
{
    if (!Fill())
        return {};
    const std::string_view block(m_block.data() + m_pos, m_end - m_pos);
    m_pos = m_end;
    return block;
}

bool readline(CRunFile& file, std::string& line)
{
    line.clear();
    if (!file.Fill())
        return false;
    for (;;) {
        const char* begin = file.m_block.data() + file.m_pos;
        const char* end = file.m_block.data() + file.m_end;
        const char* stop = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
        line.append(begin, stop);
        file.m_pos += static_cast<size_t>(stop - begin);
        if (stop == end) {
            if (!file.Fill())
                return !file.Failed();
            continue;
        }
        ++file.m_pos;
        // CR LF is one line end; the byte after a bare CR belongs to the next line.
        if (*stop == '\r' && file.Fill() && file.m_block[file.m_pos] == '\n')
            ++file.m_pos;
        return true;
    }
}

bool readdelayfile(CRunFile& file, const std::string& path, std::string& line, double& delay)
{
    // The number is at the start of the first line: a bounded prefix of it is
    // enough, whatever size the file has.
    constexpr size_t kDelayPrefix = 256;
    if (!file.OpenForReading(path))
        return false;
    const std::string_view block = file.NextBlock();
    line.assign(block.substr(0, std::min(block.find_first_of("\r\n"), kDelayPrefix)));
    file.Close();
    if (file.Failed())
        return false;
    const std::optional<double> read = parsedelaytext(line);
    if (!read)
        return false;
    delay = *read;
    return true;
}
