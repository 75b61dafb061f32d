#pragma once
#include <functional>
#include <string>

// What a program did, one timestamped line an event, the same for both
// programs so that scripts read either log alike: "<time> <program> <text>",
// the time as the scan record writes it. Where the lines go is installed once,
// by the program's main (the file TALLYFOLD_LOG names) or by a test (memory);
// until then they go nowhere. Any thread may log; a line is written whole.
using LogOutput = std::function<void(const std::string& line)>;
void installlog(const char* program, LogOutput output);

// A file's output, appending, each line flushed so that the log is whole up to
// the moment the program ends, however it ends; none when the file cannot be
// opened, or path is empty.
LogOutput logfile(const std::string& path);

void logevent(const std::string& text);
// The same from a printf format, which the compiler checks against its values.
void logeventf(const char* format, ...) __attribute__((format(printf, 1, 2)));
