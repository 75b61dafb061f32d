#include "clocale.h"

#include <stdlib.h>

locale_t CLocale()
{
    // Never freed: it lives as long as the process, like the global "C" locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

