#include "runarrivals.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "runfilereader.h"
#include "scanend.h"

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(100);
// Time stamps of a folder may be as coarse as 2 s (FAT): a file added within
// the same tick as a listing leaves the stamp as it was.
constexpr time_t kCoarsestStamp = 2;

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

RunArrivals::RunArrivals(const RunPath& run, FolderWatch& watch)
    : m_run(run), m_watch(watch), m_record(run.ScanRecord())
{
    if (!fileexists(run.DelayFile(1)))
        if (std::string start = readscanstart(m_record); !start.empty())
            m_earlierStart = std::move(start);
    List();
}

std::optional<ScanEnd> RunArrivals::ScanEnded()
{
    struct stat st{};
    if (::stat(m_record.c_str(), &st) != 0)
        return std::nullopt;
    if (st.st_size == m_recordSeen.st_size && st.st_mtim == m_recordSeen.st_mtim && st.st_ino == m_recordSeen.st_ino)
        return std::nullopt;
    m_recordSeen = st;
    // A record that starts otherwise is another scan's, once that scan has
    // begun; whatever else happens to the earlier one (a chmod, a copy back
    // in place) leaves it the earlier scan's.
    if (m_earlierStart) {
        const std::string start = readscanstart(m_record);
        if (start.empty() || start == *m_earlierStart || !fileexists(m_run.DelayFile(1)))
            return std::nullopt;
        m_earlierStart.reset();
    }
    return readscanend(m_record);
}

void RunArrivals::Consider(const std::string& name)
{
    if (uint32_t n; delayfilenumber(name, m_run.base, n))
        Consider(n);
}

void RunArrivals::Consider(uint32_t n)
{
    if (m_came.count(n))
        return;
    if (beingwritten(m_run.DelayFile(n))) {
        m_beingWritten.insert(n);
        return;
    }
    m_beingWritten.erase(n);
    m_came.insert(n);
    m_new.insert(n);
}

void RunArrivals::List()
{
    ::clock_gettime(CLOCK_REALTIME, &m_listedAt);
    struct stat st;
    m_listedChange = ::stat(m_run.folder.c_str(), &st) == 0 ? st.st_mtim : timespec{};
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(m_run.folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir.get()))
        Consider(std::string(entry->d_name));
}

bool RunArrivals::FolderChanged()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lookedAt < kLookEvery)
        return false;
    m_lookedAt = now;
    struct stat st;
    if (::stat(m_run.folder.c_str(), &st) != 0)
        return false;
    return !(st.st_mtim == m_listedChange) || st.st_mtim.tv_sec + kCoarsestStamp >= m_listedAt.tv_sec;
}

void RunArrivals::Take(uint32_t next, const std::function<void(uint32_t)>& came)
{
    bool lost = false;
    for (const std::string& name : m_watch.TakeNames(lost))
        if (uint32_t n; delayfilenumber(name, m_run.base, n)) {
            // Their writer's files are notified: no listing is needed to find them.
            m_notified = true;
            Consider(n);
        }
    // Found here before anything named it: earlier ones may be unnamed too,
    // and must be told first.
    const bool unnamed = !m_came.count(next) && fileexists(m_run.DelayFile(next));
    if (lost || unnamed || (!m_notified && FolderChanged()))
        List();
    for (const uint32_t n : std::set<uint32_t>(m_beingWritten))
        Consider(n);
    for (const uint32_t n : m_new)
        came(n);
    m_new.clear();
}
