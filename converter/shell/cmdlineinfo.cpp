#include "cmdlineinfo.h"

#include <strings.h>

#include <cstdlib>

PendingOption g_pendingOption = PendingOption::None;

namespace {

struct OptionName {
    const char* name;
    PendingOption pending;
};
constexpr OptionName kValueOptions[] = {
    {"i", PendingOption::Input},      {"o", PendingOption::Xls},       {"s", PendingOption::StartLine},
    {"d", PendingOption::Delimiters}, {"n", PendingOption::SheetName}, {"c", PendingOption::StartCell},
    {"ofscol", PendingOption::OfsCol}, {"-continue", PendingOption::Continue},
};

} // namespace

void CMyCommandLineInfo::ParseParam(const char* param, bool bFlag, bool /*bLast*/)
{
    if (bFlag) {
        for (const auto& option : kValueOptions) {
            if (strcasecmp(param, option.name) == 0) {
                g_pendingOption = option.pending;
                return;
            }
        }
        if (strcasecmp(param, "r") == 0)
            m_bAutoStart = 1;
        else
            m_bParseError = 1;
        g_pendingOption = PendingOption::None;
        return;
    }
    switch (g_pendingOption) {
    case PendingOption::Input: m_strInputFile = param; break;
    case PendingOption::Xls: m_strXlsFile = param; break;
    case PendingOption::StartLine: m_nStartLine = std::atoi(param); break;
    case PendingOption::Delimiters: m_strDelimiters = param; break;
    case PendingOption::SheetName: m_strSheetName = param; break;
    case PendingOption::StartCell: m_strStartCell = param; break;
    case PendingOption::OfsCol: m_arrOfsCol.push_back(std::atoi(param)); return;
    case PendingOption::Continue: m_arrContinues.push_back(param); break;
    case PendingOption::None: m_bParseError = 1; return;
    }
    g_pendingOption = PendingOption::None;
}

void ParseCommandLine(int argc, const char* const* argv, CMyCommandLineInfo& info)
{
    for (int i = 1; i < argc; ++i) {
        const bool flag = argv[i][0] == '-';
        info.ParseParam(flag ? argv[i] + 1 : argv[i], flag, i + 1 == argc);
    }
}

namespace {

// An argument as a shell would need it typed: quoted where it holds blanks,
// quotes or other characters that a shell takes for itself.
std::string ShellWord(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\"'\\$`|&;<>()*?[]#~!{}") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string WholeCommandLine(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            line += ' ';
        line += ShellWord(argv[i]);
    }
    return line;
}
