#pragma once
#include <cstdint>
#include <string>

// Names and places of a run's numbered files: the one thing Gridmule and
// Pulsewalk share. Paths are the file system's bytes; "/" separates folders.
std::string datafilename(const std::string& base, uint32_t n);  // "%s.%u.prn"
std::string delayfilename(const std::string& base, uint32_t n); // "%s.%u.txt"
std::string scanrecordname(const std::string& base);             // "%s.scan.tsv", Pulsewalk's record

bool fileexists(const std::string& path);

// The file name of a path, as a message names a file: what follows its last "/".
std::string filenameof(const std::string& path);

// One run, from its run base path: the folder and base name of its files, and
// the paths of those files, the base name's file names joined to the folder
// (a run base path without a folder names them in the current folder).
struct RunPath {
    std::string folder; // "." when the run base path names no folder
    std::string base;
    bool named = true;  // the run base path names its folder

    std::string DataFile(uint32_t n) const { return File(datafilename(base, n)); }
    std::string DelayFile(uint32_t n) const { return File(delayfilename(base, n)); }
    std::string ScanRecord() const { return File(scanrecordname(base)); }
    // A data file is complete once its successor exists: the acquisition
    // writes one file after another.
    bool DataFileComplete(uint32_t n) const { return fileexists(DataFile(n + 1)); }
    std::string BasePath() const { return File(base); }
    std::string File(const std::string& name) const;
};
RunPath splitrunpath(const std::string& runBasePath);

// The run base path of a picked run file: "<base>.<n>.prn" or "<base>.<n>.txt"
// (n a file number as the names write it) gives "<base>"; any other path is
// taken as the run base path itself.
std::string runbaseof(const std::string& pickedPath);

// The number of a delay file of the run `base` named `name` ("<base>.<n>.txt",
// n as delayfilename writes it); false for any other name.
bool delayfilenumber(const std::string& name, const std::string& base, uint32_t& n);
