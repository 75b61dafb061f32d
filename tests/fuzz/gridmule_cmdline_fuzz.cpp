// Gridmule's command line: arguments split at NUL bytes, parsed as start-up does.
#include <string>
#include <vector>

#include "cmdlineinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args{"Gridmule"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    g_pendingOption = PendingOption::None;
    CMyCommandLineInfo info;
    ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
    (void)WholeCommandLine(static_cast<int>(argv.size()), argv.data());
    return 0;
}
