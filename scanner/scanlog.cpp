#include "scanlog.h"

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
