#pragma once
#include <locale.h>

// The run files and the record grammar are ASCII with a point as decimal
// separator, written by programs that never look at the user's locale. The
// dialog sets the process locale from the environment (it_IT, de_DE, UTF-8
// character classes), so everything that reads those files runs in "C".
locale_t CLocale();

// Makes the calling thread use the "C" locale until the scope ends.
class CLocaleScope {
public:
    CLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};
