#pragma once
#include <atomic>
#include <cstdio>
#include <string>

struct ScanOptions;

inline constexpr int kMaxSteps = 260;

// Runs the whole scan against the instrument and returns the exit code.
int runscan(const ScanOptions& options, const std::string& resource, const std::atomic<bool>& stop, FILE* out);
