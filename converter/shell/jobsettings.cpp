#include "jobsettings.h"

#include "cmdlineinfo.h"

void ApplyCommandLine(const CMyCommandLineInfo& info, JobSettings& job)
{
    if (info.m_bParseError)
        return;
    job.m_strInputFile = info.m_strInputFile;
    job.m_strXlsFile = info.m_strXlsFile;
    job.m_nStartLine = static_cast<uint32_t>(info.m_nStartLine);
    job.m_strDelimiters = info.m_strDelimiters;
    job.m_strSheetName = info.m_strSheetName;
    job.m_strStartCell = info.m_strStartCell;
    job.m_bAutoStart = info.m_bAutoStart;
    job.m_arrOfsCol = info.m_arrOfsCol;
    job.m_arrContinues = info.m_arrContinues;
}

namespace {

constexpr char kUsage[] = "use: Gridmule.exe <options> <value>\noptions:\n\t-i <inputfile>\n\t-o <outputfile>\n"
                          "\t-s <input file start line>\n\t-d <delimitatori>\n\t-n <sheet name>\n\t-c <start cell>\n"
                          "\t-r auto start\n\t-ofscol <ofscol1> <ofscol2> ...\n";

} // namespace

std::string CommandLineErrorText(const std::string& wholeCommandLine)
{
    return "Error in command line paramers:\n" + wholeCommandLine + "\n\n" + kUsage;
}

std::string CommandLineHelp()
{
    return std::string(kUsage) +
           "\t--continue <earlier run> (once for each earlier part of a stopped scan, first first)\n"
           "Every option, the environment variables and the windows: man Gridmule\n";
}
