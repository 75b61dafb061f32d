#include "eventlog.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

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
    const int opened = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (opened < 0)
        return {};
    std::shared_ptr<int> fd(new int(opened), [](int* f) {
        ::close(*f);
        delete f;
    });
    // A line in one write, whole or not at all: one cut short (a file-size
    // limit, a full disk) is taken back, so that a script never reads half a
    // line, nor the next line glued to it.
    return [fd](const std::string& line) {
        const ssize_t n = ::write(*fd, line.data(), line.size());
        if (n > 0 && static_cast<size_t>(n) < line.size()) {
            const off_t end = ::lseek(*fd, 0, SEEK_CUR);
            if (end >= n)
                (void)!::ftruncate(*fd, end - n);
        }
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
