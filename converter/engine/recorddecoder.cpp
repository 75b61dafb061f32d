/*
 * Reads a record's four digits through a regex match into one sample.
 */
#include "recorddecoder.h"

#include <cstdlib>
#include <string>

#include "cregex.h"

bool decoderecord(CRegex& record, const char* line, sample& out)
{
    if (!record.Match(line))
        return false;
    sample s = 0;
    std::string group;
    for (size_t k = 1; k <= 4; ++k) {
        const unsigned d = record.Group(k, group) && std::atoi(group.c_str()) != 0 ? 1u : 0u;
        // No shift after the last digit: 1, 0, 1, 1 gives 11.
        s = k < 4 ? (s | d) << 1 : (s | d);
    }
    out = s;
    return true;
}
