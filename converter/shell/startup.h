#pragma once
#include <string>

class CGridmuleDlg;

// The program's title: its file name without extension.
std::string ApplicationTitle(const char* argv0);

// Parses the command line into the dialog's settings, or shows the
// command-line error box and leaves the dialog's initial values.
void ApplyStartUp(CGridmuleDlg& dialog, int argc, const char* const* argv, const std::string& title);
