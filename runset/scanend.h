#pragma once
#include <cstdint>
#include <optional>
#include <string>

// How a scan ended, as Pulsewalk's record of it (scanrecordname) says in its
// last line: "# ended", how ("finished", "stopped", "error"), when, and the
// last data file seen, separated by tabs.
inline constexpr char kScanEnded[] = "# ended";

struct ScanEnd {
    std::string how;
    uint32_t lastDataFile = 0; // 0: none was seen
};

// The end in a record's text, if its last line says it.
std::optional<ScanEnd> parsescanend(const std::string& recordTail);

// The end of the scan whose record is at path, reading only the record's last
// bytes; none while the scan runs, or where there is no record.
std::optional<ScanEnd> readscanend(const std::string& path);
