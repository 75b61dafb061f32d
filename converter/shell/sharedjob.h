#pragma once
#include <atomic>
#include <mutex>

#include "jobsettings.h"

// The job settings and the stop flag, as the dialog and its worker share them.
// The texts are read and written under the lock; the numbers that the worker
// reads at every use are mirrored in atomics whenever the dialog changes them.
struct SharedJob {
    std::mutex lock;
    JobSettings settings;
    std::atomic<uint32_t> startLine{2};
    std::atomic<uint32_t> filesPerStep{10};
    std::atomic<int32_t> live{0};
    std::atomic<int32_t> stop{0}; // m_bStop

    // After the dialog changed settings (under the lock).
    void Publish()
    {
        startLine = settings.m_nStartLine;
        filesPerStep = settings.m_nFilesPerStep;
        live = settings.m_bLive;
    }
};
