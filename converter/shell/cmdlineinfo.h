#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Which option waits for its value. Process-wide: it survives from one
// argument to the next, and from one parse to the next.
enum class PendingOption { None, Input, Xls, StartLine, Delimiters, SheetName, StartCell, OfsCol, Continue };
extern PendingOption g_pendingOption;

class CMyCommandLineInfo {
public:
    // One argument, after the leading "-" of an option has been removed.
    void ParseParam(const char* param, bool bFlag, bool bLast);

    std::string m_strInputFile;
    std::string m_strXlsFile;
    int32_t m_nStartLine = 2;
    std::string m_strDelimiters = "[:space:]";
    std::string m_strSheetName;
    std::string m_strStartCell = "A1";
    int32_t m_bParseError = 0;
    int32_t m_bAutoStart = 0;
    std::vector<int32_t> m_arrOfsCol;
    // --continue, once for each earlier part of a stopped scan, first first.
    std::vector<std::string> m_arrContinues;
};

// Feeds argv[1..] to the parser. Only "-" marks an option: a leading "/" is
// the start of an absolute path on Linux.
void ParseCommandLine(int argc, const char* const* argv, CMyCommandLineInfo& info);

// The whole command line, program path included, quoted where a shell would need it.
std::string WholeCommandLine(int argc, const char* const* argv);
