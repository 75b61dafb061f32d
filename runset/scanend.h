#pragma once
#include <cstdint>
#include <optional>
#include <string>

// How a scan began and ended, as Pulsewalk's record of it (scanrecordname)
// says in its first line ("# started" and when) and its last: "# ended", how
// ("finished", "stopped", "error"), when, and the last data file seen,
// separated by tabs. The start line is the record's identity: each scan
// writes its own.
inline constexpr char kScanStarted[] = "# started";
inline constexpr char kScanEnded[] = "# ended";

// The lines as a record holds them, without their line end; when: a time stamp.
std::string scanstartline(const std::string& when);
std::string scanendline(const std::string& how, const std::string& when, uint32_t lastDataFile);

struct ScanEnd {
    std::string how;
    uint32_t lastDataFile = 0; // 0: none was seen
};

// The end in a record's text, if its last line says it.
std::optional<ScanEnd> parsescanend(const std::string& recordTail);

// The end of the scan whose record is at path, reading only the record's last
// bytes; none while the scan runs, or where there is no record.
std::optional<ScanEnd> readscanend(const std::string& path);

// The start line of the record at path; "" where there is none (no record,
// or one whose first line is not yet whole).
std::string readscanstart(const std::string& path);
