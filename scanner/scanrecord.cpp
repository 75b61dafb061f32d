#include "scanrecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "isotime.h"
#include "runfilenames.h"
#include "scanend.h"
#include "version.h" // the project's version, generated

ScanRecord::ScanRecord(const RunPath& run, const std::string& commandLine, const std::string& resource,
                       std::string& why, std::function<void(const std::string&)> failed)
    : m_path(run.ScanRecord()), m_failed(std::move(failed))
{
    // Never an earlier scan's record, nor a file planted under its name.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        why = m_path + ": " + std::strerror(errno);
        return;
    }
    Write(scanstartline(isotime(Clock::now())));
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

void ScanRecord::End(const char* how, uint32_t lastDataFile)
{
    Write(scanendline(how, isotime(Clock::now()), lastDataFile));
}

void ScanRecord::Discard()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_path.c_str());
}

void ScanRecord::Note(const std::string& what, const std::string& text) { Write("# " + what + "\t" + text); }

// After a failure nothing more is written: a record with a gap would read as
// whole.
void ScanRecord::Write(const std::string& line)
{
    if (m_fd < 0 || !m_failure.empty())
        return;
    const std::string text = line + "\n";
    const off_t whole = ::lseek(m_fd, 0, SEEK_CUR);
    int error = 0;
    for (size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fdatasync(m_fd) != 0 && errno != EINVAL)
        error = errno;
    if (error == 0)
        return;
    // No half line: what is there was written whole.
    if (whole >= 0)
        (void)!::ftruncate(m_fd, whole);
    m_failure = m_path + ": " + std::strerror(error);
    if (m_failed)
        m_failed(m_failure);
}
