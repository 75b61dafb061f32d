#pragma once
#include <atomic>
#include <cstdint>
#include <string>

class CRunFile;
struct CodeTables;

enum class DataFileResult { Read, InvalidLine, ReadError };

// Counts the codes of every record of an open data file, from the start line
// on, into the block histograms. Stops at the first line that breaks the record
// grammar, or at a failed read; the records before either stay counted. The
// start line is read afresh for every line, so a change made during the read
// takes effect at once. Memory and time per byte are bounded whatever the file
// holds.
DataFileResult tallydatafile(CRunFile& file, const std::atomic<uint32_t>& startLine, CodeTables& tables);
