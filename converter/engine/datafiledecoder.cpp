#include "datafiledecoder.h"

#include "codetables.h"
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
