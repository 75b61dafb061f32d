#pragma once
#include <string>

// The hidden name beside path that a copy is written under, and renamed from
// once whole: a copy cut short never stands under path's name.
inline std::string partpath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + ".~" + path.substr(slash + 1) + ".part";
}
