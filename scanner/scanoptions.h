#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct ScanOptions {
    double startDelay = 0.0;
    double delayStep = 0.1;
    int32_t filesPerStep = 10;
    std::string runBase;
    bool hasRunBase = false;
};

extern const char kUsage[];

// False when the scan must not run (no arguments, or no "-f="); the usage text
// has then been printed.
bool parsescanoptions(int argc, const char* const* argv, ScanOptions& options, FILE* out);
