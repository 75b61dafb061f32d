#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CMyCommandLineInfo;

// The settings of one conversion job, with the values the dialog starts with.
struct JobSettings {
    std::string m_strInputFile;
    std::string m_strXlsFile;
    uint32_t m_nStartLine = 2;
    std::string m_strDelimiters = ",";
    std::string m_strSheetName;
    std::string m_strStartCell;
    int32_t m_bAutoStart = 0;
    std::vector<int32_t> m_arrOfsCol;
    std::string m_strSheetName2;
    uint32_t m_nFilesPerStep = 10;
    int32_t m_bLive = 0;
    // The run bases of the scan's earlier parts, first first: File input's
    // run finishes a scan stopped under them.
    std::vector<std::string> m_arrContinues;
};

// A valid command line replaces the dialog's values, even when it is empty;
// after a command-line error nothing is applied.
void ApplyCommandLine(const CMyCommandLineInfo& info, JobSettings& job);

// Text of the box shown for an invalid command line.
std::string CommandLineErrorText(const std::string& wholeCommandLine);
// What --help prints: the usage, and where the rest is told.
std::string CommandLineHelp();
