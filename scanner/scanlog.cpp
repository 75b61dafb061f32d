#include "scanlog.h"

#include <cstdarg>

#include "isotime.h"

ScanLog::ScanLog(const char* path)
{
    if (path != nullptr && *path != '\0')
        m_file = std::fopen(path, "a");
}

ScanLog::~ScanLog()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

void ScanLog::Line(const std::string& text)
{
    if (m_file == nullptr)
        return;
    std::fprintf(m_file, "%s Pulsewalk %s\n", isotime(std::chrono::system_clock::now()).c_str(), text.c_str());
    std::fflush(m_file);
}

void ScanLog::Linef(const char* format, ...)
{
    if (m_file == nullptr)
        return;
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
    Line(text);
}
