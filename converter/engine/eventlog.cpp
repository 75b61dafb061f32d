#include "eventlog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

std::mutex g_lock;

FILE* logfile()
{
    static FILE* const file = [] {
        const char* path = std::getenv("TALLYFOLD_LOG");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

} // namespace

void logevent(const std::string& text)
{
    std::lock_guard lock(g_lock);
    FILE* file = logfile();
    if (file == nullptr)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::fprintf(file, "%s.%03d Gridmule %s\n", stamp, static_cast<int>(ms), text.c_str());
    std::fflush(file);
}
