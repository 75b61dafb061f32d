#include "eventlog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "isotime.h"

namespace {

std::mutex g_lock;
LogOutput g_output;

std::string stamped(const std::string& text)
{
    return isotime(std::chrono::system_clock::now()) + " Gridmule " + text + "\n";
}

} // namespace

void installlog(LogOutput output)
{
    std::lock_guard lock(g_lock);
    g_output = std::move(output);
}

LogOutput logfile(const std::string& path)
{
    FILE* opened = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    if (opened == nullptr)
        return {};
    std::shared_ptr<FILE> file(opened, std::fclose);
    return [file](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), file.get());
        std::fflush(file.get());
    };
}

void logevent(const std::string& text)
{
    std::lock_guard lock(g_lock);
    if (g_output)
        g_output(stamped(text));
}

void logeventf(const char* format, ...)
{
    {
        std::lock_guard lock(g_lock);
        if (!g_output)
            return;
    }
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    logevent(text);
}
