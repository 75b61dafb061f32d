#pragma once
#include <regex.h>

#include <string>
#include <vector>

// One compiled POSIX extended expression and the offsets of its last match.
// The subject of a match is not copied: the caller keeps it alive and unchanged
// until it has taken the groups it needs.
class CRegex {
public:
    CRegex() = default;
    ~CRegex();
    CRegex(const CRegex&) = delete;
    CRegex& operator=(const CRegex&) = delete;

    bool Compile(const char* pattern, int cflags);
    bool Match(const char* text);
    bool Group(size_t index, std::string& out) const;

    int LastResult() const { return m_nResult; }
    size_t Entries() const { return m_match.size(); }

private:
    void Free();

    bool m_bCompiled = false;
    regex_t m_regex{};
    int m_nResult = 0;
    std::vector<regmatch_t> m_match;
    const char* m_pSubject = nullptr;
};
