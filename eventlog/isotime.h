#pragma once
#include <chrono>
#include <string>

// "2026-12-17T09:15:02.123": local time with milliseconds, as the scan record
// and both programs' logs write their times.
std::string isotime(std::chrono::system_clock::time_point t);
