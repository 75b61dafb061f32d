#include "recordscanner.h"

#include <array>

#include "codetables.h"

namespace {

// Character classes of the grammar in the "C" locale. A NUL ends what the
// pattern sees of a line, so it is no part of a record.
enum Class : uint8_t { Other, Digit, Bit, Space, End };

constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c = '2'; c <= '9'; ++c)
        t[c] = Digit;
    t['0'] = t['1'] = Bit;
    for (int c : {' ', '\t', '\v', '\f'})
        t[c] = Space;
    t['\n'] = t['\r'] = End;
    return t;
}();

bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

} // namespace

// The usual case, a record line whose first bytes lie whole in the block,
// decided without the state table. First when the block ends too early.
RecordScanner::State RecordScanner::Whole(const char*& p, const char* end, unsigned& bits)
{
    const char* q = p;
    for (int number = 0; number < 2; ++number) {
        if (q == end)
            return First;
        if (!digit(*q))
            return Invalid;
        do
            ++q;
        while (q < end && digit(*q));
        if (q == end)
            return First;
        if (!blank(*q))
            return Invalid;
        do
            ++q;
        while (q < end && blank(*q));
    }
    if (end - q < 5)
        return First;
    unsigned b = 0;
    for (int i = 0; i < 4; ++i, ++q) {
        const unsigned d = static_cast<unsigned char>(*q - '0');
        if (d > 1)
            return Invalid;
        b = (b << 1) | d;
    }
    if (!blank(*q))
        return Invalid;
    p = q + 1;
    bits = b;
    return Record;
}

void RecordScanner::BeginLine()
{
    m_inLine = true;
    m_bits = 0;
    m_state = m_number >= m_startLine.load(std::memory_order_relaxed) ? First : Skip;
}

bool RecordScanner::EndLine()
{
    m_inLine = false;
    ++m_number;
    // A line that ends before its record is complete breaks the grammar.
    return m_state == Record || m_state == Skip;
}

bool RecordScanner::Feed(const char* p, const char* end)
{
    // Next state by [state][class]; the bit states collect the sample.
    static constexpr State kNext[9][4] = {
        /* First        */ {Invalid, FirstDigits, FirstDigits, Invalid},
        /* FirstDigits  */ {Invalid, FirstDigits, FirstDigits, Gap1},
        /* Gap1         */ {Invalid, SecondDigits, SecondDigits, Gap1},
        /* SecondDigits */ {Invalid, SecondDigits, SecondDigits, Gap2},
        /* Gap2         */ {Invalid, Invalid, Bit1, Gap2},
        /* Bit1         */ {Invalid, Invalid, Bit2, Invalid},
        /* Bit2         */ {Invalid, Invalid, Bit3, Invalid},
        /* Bit3         */ {Invalid, Invalid, Bit4, Invalid},
        /* Bit4         */ {Invalid, Invalid, Invalid, Record},
    };
    while (p < end) {
        if (m_afterCR) {
            m_afterCR = false;
            if (*p == '\n' && ++p == end)
                break;
        }
        if (!m_inLine) {
            BeginLine();
            if (m_state == First) {
                m_state = Whole(p, end, m_bits);
                if (m_state == Invalid)
                    return false;
                if (m_state == Record)
                    tallyrecord(m_bits, m_ch0, m_ch1, m_tables);
            }
        }
        uint8_t c = End;
        while (p < end && m_state < Record && (c = kClass[static_cast<unsigned char>(*p)]) != End) {
            m_state = kNext[m_state][c];
            if (m_state >= Bit1 && m_state <= Bit4)
                m_bits = (m_bits << 1) | (static_cast<unsigned>(*p) & 1u);
            else if (m_state == Record)
                tallyrecord(m_bits, m_ch0, m_ch1, m_tables);
            ++p;
        }
        if (m_state == Invalid)
            return false;
        // Decided, or not looked at: the rest of the line is only skipped.
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
        if (p == end)
            break;
        m_afterCR = *p == '\r';
        ++p;
        if (!EndLine())
            return false;
    }
    return true;
}

bool RecordScanner::Finish() { return !m_inLine || EndLine(); }
