#include "scanoptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scan.h"

const char kUsage[] = "USE Pulsewalk [option]\noption:\n\t-d=<delay>\tset delay in ns resolution 0.01\n"
                      "\t-s=<step>\tdelay step in ns\n\t-n=<num>\tnumero file per step\n"
                      "\t-f=<file>\tfile name <file>.<num>.prn\n"
                      "\t-k=<steps>\tnumber of steps, 1 to 260 (default 260)\n";

namespace {

// Blanks around the number are allowed; anything else after it is not.
bool onlyblanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}

// "nan" and "inf" would reach the instrument as "nanns" and the delay files as "nan ns".
bool parsedelay(const char* text, double& ns)
{
    char* end = nullptr;
    errno = 0;
    ns = std::strtod(text, &end);
    return end != text && errno == 0 && onlyblanks(end) && std::isfinite(ns);
}

// The numbers of a 260-step scan must fit the files' 32-bit numbering.
constexpr long kMaxFilesPerStep = 4294967295L / kMaxSteps;

bool parsewhole(const char* text, long most, int32_t& count)
{
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || !onlyblanks(end) || n < 1 || n > most)
        return false;
    count = static_cast<int32_t>(n);
    return true;
}

} // namespace

bool parsescanoptions(int argc, const char* const* argv, ScanOptions& options, FILE* out)
{
    bool usagePrinted = false;
    auto usage = [&] {
        if (!usagePrinted)
            std::fputs(kUsage, out);
        usagePrinted = true;
    };
    if (argc < 2) {
        usage();
        return false;
    }
    // A value that is not a number of its kind would scan with a 0 in its place.
    const char* badValue = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strlen(arg) < 3) {
            usage();
            continue;
        }
        const char* value = arg + 3;
        bool good = true;
        if (std::strncmp(arg, "-d=", 3) == 0)
            good = parsedelay(value, options.startDelay);
        else if (std::strncmp(arg, "-s=", 3) == 0)
            good = parsedelay(value, options.delayStep);
        else if (std::strncmp(arg, "-n=", 3) == 0)
            good = parsewhole(value, kMaxFilesPerStep, options.filesPerStep);
        else if (std::strncmp(arg, "-k=", 3) == 0)
            good = parsewhole(value, kMaxSteps, options.steps);
        else if (std::strncmp(arg, "-f=", 3) == 0) {
            options.runBase = value;
            options.hasRunBase = true;
        } else
            usage();
        if (!good && badValue == nullptr)
            badValue = arg;
    }
    if (badValue != nullptr) {
        usage();
        if (badValue[1] == 'n')
            std::fprintf(out, "Fatal Error: %s: -n= needs a whole number of files from 1 to %ld\n", badValue,
                         kMaxFilesPerStep);
        else if (badValue[1] == 'k')
            std::fprintf(out, "Fatal Error: %s: -k= needs a whole number of steps from 1 to %d\n", badValue, kMaxSteps);
        else
            std::fprintf(out, "Fatal Error: %s: %.3s needs a finite number of ns\n", badValue, badValue);
        return false;
    }
    if (!options.hasRunBase) {
        usage();
        return false;
    }
    return true;
}
