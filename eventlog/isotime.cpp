/*
 * Formats a system-clock time as local time, leaving the whole seconds to strftime and adding the
 * milliseconds itself.
 */
#include "isotime.h"

#include <cstdio>
#include <ctime>

std::string isotime(std::chrono::system_clock::time_point t)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local); // not localtime: other threads may take their time too
    char text[48];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // Starts on strftime's terminator; three padded digits turn 7 ms into .007.
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
    return text;
}
