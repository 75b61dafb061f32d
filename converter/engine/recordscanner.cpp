#include "recordscanner.h"

#include <array>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Where the digits, blanks and line ends of 64 bytes are, a bit per byte;
// pairedCR marks a CR that the LF after it completes.
struct Window {
    uint64_t digit = 0, space = 0, end = 0, pairedCR = 0;
};

Window classify(const char* p)
{
    Window w;
    uint64_t lf = 0;
#ifdef __SSE2__
    // Bytes from lo to lo + n - 1, by one signed compare after moving lo to -128.
    const auto within = [](__m128i c, char lo, char n) {
        return _mm_cmplt_epi8(_mm_sub_epi8(c, _mm_set1_epi8(static_cast<char>(lo + 0x80))), _mm_set1_epi8(static_cast<char>(-128 + n)));
    };
    for (int i = 0; i < 4; ++i) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const auto bits = [i](__m128i m) { return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m))) << (16 * i); };
        const __m128i newline = _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'));
        // Blanks: the space, and TAB to FF but for the LF among them.
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_andnot_si128(newline, within(c, '\t', 4)));
        w.digit |= bits(within(c, '0', 10));
        w.space |= bits(blank);
        w.end |= bits(_mm_or_si128(newline, _mm_cmpeq_epi8(c, _mm_set1_epi8('\r'))));
        lf |= bits(newline);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const uint8_t c = kClass[static_cast<unsigned char>(p[i])];
        w.digit |= static_cast<uint64_t>(c == Digit || c == Bit) << i;
        w.space |= static_cast<uint64_t>(c == Space) << i;
        w.end |= static_cast<uint64_t>(c == End) << i;
        lf |= static_cast<uint64_t>(p[i] == '\n') << i;
    }
#endif
    w.pairedCR = (w.end & ~lf) & (lf >> 1);
    return w;
}

// The sample of four bytes '0' or '1', the first the highest bit; -1 for other bytes.
int sampleof(const char* p)
{
    static_assert(std::endian::native == std::endian::little);
    uint32_t v;
    std::memcpy(&v, p, 4);
    v -= 0x30303030u; // a byte below '0' borrows, and shows in the bytes above bit 0
    if (v & 0xFEFEFEFEu)
        return -1;
    // Bytes 0..3 at bits 0, 8, 16, 24 land on bits 27, 26, 25, 24.
    return static_cast<int>(((v * 0x08040201u) >> 24) & 0xFu);
}

} // namespace

// The usual case: record lines that lie whole in the block, one after the
// other, decided without the state table and without a branch per byte. The
// bytes are classified 64 at a time; the line starts follow from the line
// ends alone, so a line is read while the next one is already found. A record
// is a run of digits, blanks, digits, blanks, then the third run of digits:
// four of '0'/'1' with a blank after them, with nothing but digits and blanks
// up to there. Returns where it stopped: at the start of a line it leaves to
// the general path (a line before the start line, one that breaks the grammar
// or does not end within 64 bytes, one too near the block's end), or at the
// block's end.
const char* RecordScanner::WholeLines(const char* p, const char* end)
{
    ChannelState ch0 = m_ch0, ch1 = m_ch1;
    uint32_t number = m_number;
    while (end - p >= 64) {
        const Window w = classify(p);
        const uint64_t runStarts = w.digit & ~(w.digit << 1), neither = ~(w.digit | w.space);
        // The byte after each line end, but for a CR whose LF follows: after that LF.
        uint64_t starts = (w.end & ~w.pairedCR) << 1;
        unsigned line = 0;
        for (; starts != 0 && number >= m_startLine.load(std::memory_order_relaxed); ++number) {
            const unsigned next = static_cast<unsigned>(std::countr_zero(starts));
            uint64_t runs = runStarts >> line;
            if (!(runs & 1))
                break;
            runs &= runs - 1;
            runs &= runs - 1;
            const unsigned q = line + static_cast<unsigned>(std::countr_zero(runs)); // the sample's first bit
            if (q + 4 >= next || (neither >> line) & ((uint64_t{1} << (q + 5 - line)) - 1) || !(w.space >> (q + 4) & 1))
                break;
            const int sample = sampleof(p + q);
            if (sample < 0)
                break;
            tallyrecord(static_cast<unsigned>(sample), ch0, ch1, m_tables);
            starts &= starts - 1;
            line = next;
        }
        if (line == 0)
            break; // not even one line decided here: the general path takes it
        p += line;
    }
    m_ch0 = ch0;
    m_ch1 = ch1;
    m_number = number;
    return p;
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
            p = WholeLines(p, end);
            if (p == end)
                break;
            BeginLine();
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
