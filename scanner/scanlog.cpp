#include "scanlog.h"

#include <cstdarg>

#include "logline.h"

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
    const std::string line = logline("Pulsewalk", text);
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

void ScanLog::Linef(const char* format, ...)
{
    if (m_file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    Line(text);
}
