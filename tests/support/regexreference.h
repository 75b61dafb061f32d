#pragma once
// The decoding of a data file one whole line and one regular-expression match
// at a time: the reference that tallydatafile is checked and measured against.
#include <atomic>
#include <cstdint>
#include <string>

#include "codetables.h"
#include "cregex.h"
#include "datafiledecoder.h"
#include "recorddecoder.h"
#include "runfilereader.h"

inline DataFileResult TallyDataFileByRegex(CRunFile& file, std::string& line, const std::atomic<uint32_t>& startLine,
                                           CRegex& record, CodeTables& tables)
{
    ChannelState ch0, ch1; // a frame never continues into the next file
    uint32_t number = 1;
    while (readline(file, line)) {
        if (number >= startLine.load(std::memory_order_relaxed)) {
            sample s;
            if (!decoderecord(record, line.c_str(), s))
                return DataFileResult::InvalidLine;
            tallyrecord(s, ch0, ch1, tables);
        }
        ++number;
    }
    return file.Failed() ? DataFileResult::ReadError : DataFileResult::Read;
}
