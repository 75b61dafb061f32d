#pragma once
#include <atomic>
#include <cstdio>
#include <string>

#include "visa.h"

struct ScanOptions;

inline constexpr int kMaxSteps = 260;

// The exit status of a scan that ran to its end (or was stopped) while its
// record could not be written whole: the scan's files are right, its record
// is not there or ends early.
inline constexpr int kRecordIncomplete = 3;

// What signals tell the scan. stop: Ctrl-C, the scan ends at once (a step
// that was waiting is recorded as stopped) and closes in order. terminate: the
// signal that must end the process (SIGTERM, SIGHUP); the scan ends at the
// same place, destroys the instrument's link and leaves the rest to the
// caller. instrument: the session whose call a signal ends (viTerminate),
// VI_NULL while none is open.
struct ScanSignals {
    std::atomic<bool> stop{false};
    std::atomic<int> terminate{0};
    std::atomic<ViSession> instrument{VI_NULL};
    bool Ending() const { return stop.load() || terminate.load() != 0; }
};

// What a scan tells besides its standard-output lines and its log: a progress line
// on the terminal (null for none), the command line for the scan record.
struct ScanExtras {
    FILE* terminal = nullptr;
    std::string commandLine;
};

// Runs the whole scan against the instrument and returns the exit code: 0, 1
// for an error, kRecordIncomplete.
int runscan(const ScanOptions& options, const std::string& resource, ScanSignals& signals, FILE* out,
            const ScanExtras& extras = {});
