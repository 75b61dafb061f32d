#include "datafiledecoder.h"

#include "codetables.h"
#include "cregex.h"
#include "recorddecoder.h"
#include "recordscanner.h"
#include "runfilereader.h"

DataFileResult tallydatafile(CRunFile& file, const std::atomic<uint32_t>& startLine, CodeTables& tables)
{
    RecordScanner scanner(startLine, tables);
    for (std::string_view block = file.NextBlock(); !block.empty(); block = file.NextBlock())
        if (!scanner.Feed(block.data(), block.data() + block.size()))
            return DataFileResult::InvalidLine;
    if (file.Failed())
        return DataFileResult::ReadError;
    return scanner.Finish() ? DataFileResult::Read : DataFileResult::InvalidLine;
}

DataFileResult TallyDataFileByRegex(CRunFile& file, std::string& line, const std::atomic<uint32_t>& startLine,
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
