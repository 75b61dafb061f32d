// Gridmule's command line: arguments split at NUL bytes, parsed as start-up does.
#include "cmdlineinfo.h"
#include "fuzzargs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzArguments args("Gridmule", data, size);
    g_pendingOption = PendingOption::None;
    CMyCommandLineInfo info;
    ParseCommandLine(args.argc(), args.argv(), info);
    (void)WholeCommandLine(args.argc(), args.argv());
    return 0;
}
