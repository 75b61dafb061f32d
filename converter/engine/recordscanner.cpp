#include "recordscanner.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
// RECORDSCANNER_PORTABLE builds the byte-by-byte classifier on any machine, so
// that the decoder's tests run against it too.
#if defined(__SSE2__) && !defined(RECORDSCANNER_PORTABLE)
#define RECORDSCANNER_SSE2 1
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

// 64 bytes from p, classified: in every mask, bit i stands for byte p[i].
struct Window {
    uint64_t digit = 0;    // set: '0' to '9'
    uint64_t space = 0;    // set: a blank of the grammar (space, TAB, VT, FF)
    uint64_t end = 0;      // set: a line end, CR or LF
    uint64_t pairedCR = 0; // set: a CR whose next byte is an LF, so that the two end one line
};

Window classify(const char* p)
{
    Window w;
    uint64_t lf = 0;
#ifdef RECORDSCANNER_SSE2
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
//
// Invariants, in bits of the window (bit i is byte p[i]):
// - each window starts at a line start: `line` is 0 when a window begins;
// - a line start is never bit 64: the start after a line end in byte 63 is
//   shifted out, so that line goes whole to the next window (or the general
//   path); `next` is therefore at most 63;
// - line < q < q + 4 < next: the sample and the blank after it lie inside the
//   line. The guard `q + 4 >= next` keeps every shift below 64 as well: with a
//   line of 63 bytes whose third run starts at byte 59, `q + 5 - line` would be
//   64 (a test holds that line);
// - the general path's states are in grammar order, First to Bit4, then
//   Record, Invalid, Skip: a state at or past Record has decided its line.
const char* RecordScanner::WholeLines(const char* p, const char* end)
{
    ChannelState ch0 = m_ch0, ch1 = m_ch1;
    uint32_t number = m_number;
    while (end - p >= 64) {
        const Window w = classify(p);
        const uint64_t runStart = w.digit & ~(w.digit << 1); // set: the first digit of a run of digits
        const uint64_t foreign = ~(w.digit | w.space);        // set: a byte a record has none of before its blank
        uint64_t lineStart = (w.end & ~w.pairedCR) << 1;      // set: a line begins (after a CR LF: after the LF)
        unsigned line = 0;                                    // where the line being decided begins
        for (; lineStart != 0 && number >= m_startLine.load(std::memory_order_relaxed); ++number) {
            const unsigned next = static_cast<unsigned>(std::countr_zero(lineStart));
            assert(line < next && next < 64);
            uint64_t runs = runStart >> line;
            if (!(runs & 1))
                break;
            runs &= runs - 1;
            runs &= runs - 1;
            const unsigned q = line + static_cast<unsigned>(std::countr_zero(runs)); // the sample's first bit
            if (q + 4 >= next || (foreign >> line) & ((uint64_t{1} << (q + 5 - line)) - 1) || !(w.space >> (q + 4) & 1))
                break;
            assert(line < q && q + 4 < next);
            const int sample = sampleof(p + q);
            if (sample < 0)
                break;
            tallyrecord(static_cast<unsigned>(sample), ch0, ch1, m_tables);
            lineStart &= lineStart - 1;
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
    static_assert(Bit4 + 1 == Record && Record < Invalid && Invalid < Skip, "a state at or past Record has decided its line");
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
