#include "logline.h"

#include <chrono>
#include <cstdio>

#include "isotime.h"

std::string logline(const char* program, const std::string& text)
{
    return isotime(std::chrono::system_clock::now()) + " " + program + " " + text + "\n";
}

std::string vformat(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}
