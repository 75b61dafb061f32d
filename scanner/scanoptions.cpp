#include "scanoptions.h"

#include <algorithm>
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
constexpr char kFilesReason[] = "-n= needs a whole number of files from 1 to";
constexpr char kStepsReason[] = "-k= needs a whole number of steps from 1 to";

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
    auto usage = [out] { std::fputs(kUsage, out); };
    if (argc < 2) {
        usage();
        return false;
    }
    // A value that is not a number of its kind would scan with a 0 in its
    // place, and a mistyped option with the default it was meant to change:
    // either would move the instrument and take the run base for a scan
    // nobody asked for.
    const char* bad = nullptr;
    const char* why = "";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = arg + std::min<size_t>(std::strlen(arg), 3);
        bool good = true;
        const char* reason = "needs a finite number of ns";
        if (std::strncmp(arg, "-d=", 3) == 0)
            good = parsedelay(value, options.startDelay);
        else if (std::strncmp(arg, "-s=", 3) == 0)
            good = parsedelay(value, options.delayStep);
        else if (std::strncmp(arg, "-n=", 3) == 0) {
            good = parsewhole(value, kMaxFilesPerStep, options.filesPerStep);
            reason = kFilesReason;
        } else if (std::strncmp(arg, "-k=", 3) == 0) {
            good = parsewhole(value, kMaxSteps, options.steps);
            reason = kStepsReason;
        } else if (std::strncmp(arg, "-f=", 3) == 0) {
            options.runBase = value;
            options.hasRunBase = true;
            good = *value != '\0';
            reason = "needs the run base path: the folder and base name of the run's files";
        } else {
            good = false;
            reason = "is not an option of Pulsewalk (-d=, -s=, -n=, -k=, -f=)";
        }
        if (!good && bad == nullptr) {
            bad = arg;
            why = reason;
        }
    }
    if (bad != nullptr) {
        usage();
        if (std::strncmp(bad, "-n=", 3) == 0)
            std::fprintf(out, "Fatal Error: %s: %s %ld\n", bad, why, kMaxFilesPerStep);
        else if (std::strncmp(bad, "-k=", 3) == 0)
            std::fprintf(out, "Fatal Error: %s: %s %d\n", bad, why, kMaxSteps);
        else if (std::strncmp(bad, "-d=", 3) == 0 || std::strncmp(bad, "-s=", 3) == 0)
            std::fprintf(out, "Fatal Error: %s: %.3s %s\n", bad, bad, why);
        else
            std::fprintf(out, "Fatal Error: %s: %s\n", bad, why);
        return false;
    }
    // Every delay of the scan, the last one too, must be a number the
    // instrument and the delay files can take.
    if (!std::isfinite(std::fabs(options.startDelay) + options.steps * std::fabs(options.delayStep))) {
        usage();
        std::fprintf(out, "Fatal Error: -d=%g -s=%g: the delays of a %d-step scan leave the finite numbers\n",
                     options.startDelay, options.delayStep, options.steps);
        return false;
    }
    if (!options.hasRunBase) {
        usage();
        return false;
    }
    return true;
}
