#include "scanrecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scanlog.h"
#include "version.h" // the project's version, generated

ScanRecord::ScanRecord(const std::string& runBase, const std::string& commandLine, const std::string& resource,
                       std::string& why)
{
    const std::string path = runBase + ".scan.tsv";
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        why = path + ": " + std::strerror(errno);
        return;
    }
    Write("# started\t" + isotime(Clock::now()));
    Write("# command\t" + commandLine);
    Write("# resource\t" + resource);
    Write("# version\tPulsewalk " TALLYFOLD_VERSION);
    Write("step\tdelay_ns\tdelay_set\tlast_data_file_seen");
}

ScanRecord::~ScanRecord()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ScanRecord::Step(int k, double delay, Clock::time_point set, const Clock::time_point* seen)
{
    char number[64];
    std::snprintf(number, sizeof number, "%d\t%.2f\t", k, delay);
    Write(number + isotime(set) + "\t" + (seen ? isotime(*seen) : std::string("stopped")));
}

void ScanRecord::Write(const std::string& line)
{
    if (m_fd < 0)
        return;
    const std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
    ::fdatasync(m_fd);
}
