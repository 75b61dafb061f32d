#include "eventlog.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "logline.h"

namespace {

std::mutex g_lock;
LogOutput g_output;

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
        g_output(logline("Gridmule", text));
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
    const std::string text = vformat(format, args);
    va_end(args);
    logevent(text);
}
