#include "startcell.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "cregex.h"

namespace {

// Decodes one UTF-8 sequence at text[i]; a malformed byte stands for U+FFFD.
char32_t nextcodepoint(const std::string& text, size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i++]);
    int more = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (more < 0)
        return 0xFFFD;
    char32_t cp = more == 0 ? lead : lead & (0x3F >> more);
    for (; more > 0; --more) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) >> 6) != 0x2)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return cp;
}

} // namespace

std::string narrowcodeunits(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextcodepoint(utf8, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char>((0xD800 + (v >> 10)) & 0xFF));
            out.push_back(static_cast<char>((0xDC00 + (v & 0x3FF)) & 0xFF));
        } else {
            out.push_back(static_cast<char>(cp & 0xFF));
        }
    }
    return out;
}

CellPos parsestartcell(const std::string& startCell)
{
    // A code unit whose low byte is 0 ends the narrowed text, as a NUL does.
    const std::string narrow = narrowcodeunits(startCell);
    CRegex cell;
    cell.Compile("([a-z]+)([0-9]+)", REG_EXTENDED | REG_ICASE | REG_NEWLINE);
    CellPos pos;
    if (!cell.Match(narrow.c_str()))
        return pos;
    std::string letters, digits;
    cell.Group(1, letters);
    cell.Group(2, digits);
    pos.row = std::atoi(digits.c_str());
    uint32_t column = 0; // a 32-bit sum: wraps on absurdly long runs of letters
    for (char c : letters)
        column = column * 26 + static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)) - 64);
    pos.column = static_cast<int>(column);
    return pos;
}
