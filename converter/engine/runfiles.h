#pragma once
#include <cstdint>
#include <string>

// Names and places of a run's numbered files. Paths are UTF-8, "/" separates folders.
std::string datafilename(const std::string& base, uint32_t n);  // "%s.%u.prn"
std::string delayfilename(const std::string& base, uint32_t n); // "%s.%u.txt"

struct RunPath {
    std::string folder; // "." when the run base path names no folder
    std::string base;
};
RunPath splitrunpath(const std::string& runBasePath);

std::string runfilepath(const std::string& folder, const std::string& name);
bool fileexists(const std::string& path);
