// Pulsewalk's command line: arguments split at NUL bytes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scanoptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args{"Pulsewalk"};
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
    static FILE* const sink = std::fopen("/dev/null", "w");
    ScanOptions options;
    if (parsescanoptions(static_cast<int>(argv.size()), argv.data(), options, sink) &&
        (!std::isfinite(options.startDelay) || !std::isfinite(options.delayStep)))
        std::abort(); // a scan never starts with a delay the instrument cannot take
    return 0;
}
