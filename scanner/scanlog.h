#pragma once
#include <cstdio>
#include <string>

// What Pulsewalk did, one timestamped line per event (the line both programs
// write, runset/logline.h), in the file that TALLYFOLD_LOG names; nothing
// when it names none. Each line is flushed, so the log is whole up to the
// moment a scan ends, however it ends.
class ScanLog {
public:
    explicit ScanLog(const char* path);
    ~ScanLog();
    ScanLog(const ScanLog&) = delete;
    ScanLog& operator=(const ScanLog&) = delete;

    void Line(const std::string& text);
    // The same from a printf format, which the compiler checks against its values.
    void Linef(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    FILE* m_file = nullptr;
};
