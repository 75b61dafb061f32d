#include "scanlog.h"

#include <ctime>

std::string isotime(std::chrono::system_clock::time_point t)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
    return text;
}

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
