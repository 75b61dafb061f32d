// The start cell: any text, no crash; a plain "letters digits" cell reads back.
#include <cstdlib>
#include <string>

#include "startcell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CellPos pos = parsestartcell(text);
    // Column letters A..Z and a short row number, as users type them.
    if (size >= 2 && size <= 4 && data[0] >= 'A' && data[0] <= 'Z') {
        bool digits = true;
        for (size_t i = 1; i < size; ++i)
            digits = digits && data[i] >= '0' && data[i] <= '9';
        if (digits && (pos.column != data[0] - 'A' + 1 || pos.row != std::atoi(text.c_str() + 1)))
            std::abort();
    }
    return 0;
}
