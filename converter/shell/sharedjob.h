#pragma once
#include <atomic>
#include <functional>
#include <mutex>

#include "jobsettings.h"

// The job settings and the stop flag, as the dialog and its worker share them:
// the one owner of the settings. They are read as a copy and changed through
// Change, which publishes the numbers that the worker reads at every use, so
// no writer can forget them.
class SharedJob {
public:
    JobSettings Read() const
    {
        std::lock_guard lock(m_lock);
        return m_settings;
    }
    void Change(const std::function<void(JobSettings&)>& change)
    {
        std::lock_guard lock(m_lock);
        change(m_settings);
        m_startLine = m_settings.m_nStartLine;
        m_filesPerStep = m_settings.m_nFilesPerStep;
        m_live = m_settings.m_bLive;
    }

    // Read afresh by the worker at every use.
    const std::atomic<uint32_t>& StartLine() const { return m_startLine; }
    uint32_t FilesPerStep() const { return m_filesPerStep; }
    bool Live() const { return m_live != 0; }

    // m_bStop: set by Stop, cleared by Start.
    void SetStop(bool stop) { m_stop = stop; }
    bool StopRequested() const { return m_stop; }

private:
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    JobSettings m_settings;
    std::atomic<uint32_t> m_startLine{m_settings.m_nStartLine};
    std::atomic<uint32_t> m_filesPerStep{m_settings.m_nFilesPerStep};
    std::atomic<int32_t> m_live{m_settings.m_bLive};
};
