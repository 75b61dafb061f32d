#include "eventlog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

std::mutex g_lock;
std::string g_path;
FILE* g_file = nullptr;

// The file that TALLYFOLD_LOG names now; opened again only when it changes.
FILE* logfile()
{
    const char* path = std::getenv("TALLYFOLD_LOG");
    const std::string wanted = path ? path : "";
    if (wanted != g_path) {
        if (g_file != nullptr)
            std::fclose(g_file);
        g_path = wanted;
        g_file = wanted.empty() ? nullptr : std::fopen(wanted.c_str(), "a");
    }
    return g_file;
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
