#pragma once
#include <cstdarg>
#include <string>

// A line of either program's log, as scripts read both: "<time> <program> <text>\n",
// the time as the scan record writes it.
std::string logline(const char* program, const std::string& text);

// The text of a printf format and its values.
std::string vformat(const char* format, va_list args);
