#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct ScanOptions {
    double startDelay = 0.0;
    double delayStep = 0.1;
    int32_t filesPerStep = 10;
    int32_t steps = 260; // -k=, 1 to 260
    std::string runBase;
    bool hasRunBase = false;
};

extern const char kUsage[];

// False when the scan must not run (no arguments, no "-f=" or an empty one, an
// argument that is no option, a value that is not a number of its kind and
// range, delays that leave the finite numbers); the usage text, once, and the
// reason have been printed.
bool parsescanoptions(int argc, const char* const* argv, ScanOptions& options, FILE* out);
