#pragma once
#include <atomic>
#include <cstdint>

#include "recorddecoder.h"

struct CodeTables;

// The record grammar decided in one pass over the bytes of a data file as they
// are read, block by block: a line is decided by its first bytes, and the rest
// of it is only skipped, so memory stays one block and time linear whatever a
// line holds. Decides every line as the record pattern does in the "C" locale
// (the pattern and CRegex stay the reference it is tested against).
class RecordScanner {
public:
    RecordScanner(const std::atomic<uint32_t>& startLine, CodeTables& tables)
        : m_startLine(startLine), m_tables(tables)
    {
    }

    // The next bytes of the file; false once a record line broke the grammar.
    bool Feed(const char* p, const char* end);
    // The end of the file; false when its unfinished last line broke the grammar.
    bool Finish();

private:
    // In grammar order: the bit states collect the sample between Bit1 and
    // Bit4, and a state at or past Record has decided its line.
    enum State : uint8_t { First, FirstDigits, Gap1, SecondDigits, Gap2, Bit1, Bit2, Bit3, Bit4, Record, Invalid, Skip };

    const char* WholeLines(const char* p, const char* end);
    void BeginLine();
    bool EndLine();

    const std::atomic<uint32_t>& m_startLine;
    CodeTables& m_tables;
    ChannelState m_ch0, m_ch1; // a frame never continues into the next file
    uint32_t m_number = 1;
    State m_state = Skip;
    unsigned m_bits = 0;
    bool m_inLine = false;  // bytes of the current line have been seen
    bool m_afterCR = false; // the byte after a CR may be its LF
};
