// Pulsewalk's command line: arguments split at NUL bytes.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fuzzargs.h"
#include "scanoptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzArguments args("Pulsewalk", data, size);
    static FILE* const sink = std::fopen("/dev/null", "w");
    ScanOptions options;
    if (parsescanoptions(args.argc(), args.argv(), options, sink) &&
        (!std::isfinite(options.startDelay) || !std::isfinite(options.delayStep) || options.filesPerStep < 1 ||
         options.steps < 1 || options.steps > 260))
        std::abort(); // a scan never starts with a delay the instrument cannot take, or without files
    return 0;
}
