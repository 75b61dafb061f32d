#pragma once
#include <cstdint>
#include <string>

// Names and places of a run's numbered files: the one thing Gridmule and
// Pulsewalk share. Paths are the file system's bytes; "/" separates folders.
// Pulsewalk names files from the whole run base path, Gridmule from the base
// name and joins them to the run's folder: both reach the same files.
std::string datafilename(const std::string& base, uint32_t n);  // "%s.%u.prn"
std::string delayfilename(const std::string& base, uint32_t n); // "%s.%u.txt"
std::string scanrecordname(const std::string& base);             // "%s.scan.tsv", Pulsewalk's record

struct RunPath {
    std::string folder; // "." when the run base path names no folder
    std::string base;
};
RunPath splitrunpath(const std::string& runBasePath);

std::string runfilepath(const std::string& folder, const std::string& name);

// The run base path of a picked run file: "<base>.<n>.prn" or "<base>.<n>.txt"
// (n a file number as the names write it) gives "<base>"; any other path is
// taken as the run base path itself.
std::string runbaseof(const std::string& pickedPath);
bool fileexists(const std::string& path);

// The number of a delay file of the run `base` named `name` ("<base>.<n>.txt",
// n as delayfilename writes it); false for any other name.
bool delayfilenumber(const std::string& name, const std::string& base, uint32_t& n);
