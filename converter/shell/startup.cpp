#include "startup.h"

#include <QMessageBox>

#include "cmdlineinfo.h"
#include "gridmuledlg.h"

std::string ApplicationTitle(const char* argv0)
{
    std::string name = argv0;
    name = name.substr(name.rfind('/') + 1);
    return name.substr(0, name.rfind('.')); // "gridmule-1.0.1" is "gridmule-1.0"
}

void ApplyStartUp(CGridmuleDlg& dialog, int argc, const char* const* argv, const std::string& title)
{
    CMyCommandLineInfo info;
    ParseCommandLine(argc, argv, info);
    if (info.m_bParseError) {
        QMessageBox::critical(nullptr, QString::fromStdString(title),
                              QString::fromStdString(CommandLineErrorText(WholeCommandLine(argc, argv))));
        return;
    }
    dialog.Job()->Change([&info](JobSettings& s) { ApplyCommandLine(info, s); });
}
