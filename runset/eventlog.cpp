#include "eventlog.h"

#include <locale.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "isotime.h"

namespace {

std::mutex g_lock;
std::string g_program;
LogOutput g_output;

// Numbers with a point whatever the user's locale (Gridmule runs in it, Qt
// sets it): scripts read both programs' logs alike. The C locale is taken for
// this thread alone, while the text is made.
std::string vformat(const char* format, va_list args)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const locale_t user = uselocale(c);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    uselocale(user);
    return text;
}

} // namespace

void installlog(const char* program, LogOutput output)
{
    std::lock_guard lock(g_lock);
    g_program = program;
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
        g_output(isotime(std::chrono::system_clock::now()) + " " + g_program + " " + text + "\n");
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
