#include "cregex.h"

#include "clocale.h"

CRegex::~CRegex() { Free(); }

void CRegex::Free()
{
    if (m_bCompiled) {
        regfree(&m_regex);
        m_bCompiled = false;
    }
}

bool CRegex::Compile(const char* pattern, int cflags)
{
    Free();
    m_match.clear();
    m_pSubject = nullptr;
    const CLocaleScope c;
    m_nResult = regcomp(&m_regex, pattern, cflags);
    if (m_nResult != 0)
        return false;
    m_bCompiled = true;
    m_match.assign(m_regex.re_nsub + 1, regmatch_t{-1, -1});
    return true;
}

bool CRegex::Match(const char* text)
{
    const CLocaleScope c;
    if (m_bCompiled)
        m_nResult = regexec(&m_regex, text, m_match.size(), m_match.data(), 0);
    else
        m_nResult = REG_NOMATCH;
    if (m_nResult == 0) {
        m_pSubject = text;
        return true;
    }
    for (auto& m : m_match)
        m = regmatch_t{-1, -1};
    m_pSubject = nullptr;
    return false;
}

bool CRegex::Group(size_t index, std::string& out) const
{
    if (m_pSubject == nullptr || index >= m_match.size() || m_match[index].rm_so == -1)
        return false;
    const regmatch_t& m = m_match[index];
    out.assign(m_pSubject + m.rm_so, static_cast<size_t>(m.rm_eo - m.rm_so));
    return true;
}
