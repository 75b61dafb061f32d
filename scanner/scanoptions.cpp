#include "scanoptions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

const char kUsage[] = "USE Pulsewalk [option]\noption:\n\t-d=<delay>\tset delay in ns resolution 0.01\n"
                      "\t-s=<step>\tdelay step in ns\n\t-n=<num>\tnumero file per step\n"
                      "\t-f=<file>\tfile name <file>.<num>.prn\n";

bool parsescanoptions(int argc, const char* const* argv, ScanOptions& options, FILE* out)
{
    if (argc < 2) {
        std::fputs(kUsage, out);
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strlen(arg) < 3) {
            std::fputs(kUsage, out);
            continue;
        }
        const char* value = arg + 3;
        if (std::strncmp(arg, "-d=", 3) == 0)
            options.startDelay = std::atof(value);
        else if (std::strncmp(arg, "-s=", 3) == 0)
            options.delayStep = std::atof(value);
        else if (std::strncmp(arg, "-n=", 3) == 0)
            options.filesPerStep = std::atoi(value);
        else if (std::strncmp(arg, "-f=", 3) == 0) {
            options.runBase = value;
            options.hasRunBase = true;
        } else
            std::fputs(kUsage, out);
    }
    // "nan" and "inf" would reach the instrument as "nanns" and the delay files as "nan ns".
    for (const auto& [name, ns] : {std::pair{"-d=", options.startDelay}, {"-s=", options.delayStep}})
        if (!std::isfinite(ns)) {
            std::fprintf(out, "Fatal Error: %s needs a finite number of ns\n", name);
            return false;
        }
    if (!options.hasRunBase) {
        std::fputs(kUsage, out);
        return false;
    }
    return true;
}
