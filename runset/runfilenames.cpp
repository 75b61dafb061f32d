#include "runfilenames.h"

#include <sys/stat.h>

#include <charconv>
#include <string_view>

std::string datafilename(const std::string& base, uint32_t n)
{
    return base + "." + std::to_string(n) + ".prn";
}

std::string delayfilename(const std::string& base, uint32_t n)
{
    return base + "." + std::to_string(n) + ".txt";
}

std::string scanrecordname(const std::string& base) { return base + ".scan.tsv"; }

RunPath splitrunpath(const std::string& runBasePath)
{
    const size_t slash = runBasePath.rfind('/');
    if (slash == std::string::npos)
        return {".", runBasePath, false};
    return {slash == 0 ? "/" : runBasePath.substr(0, slash), runBasePath.substr(slash + 1)};
}

std::string RunPath::File(const std::string& name) const
{
    if (!named)
        return name;
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string filenameof(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string runbaseof(const std::string& pickedPath)
{
    const size_t name = pickedPath.rfind('/') + 1; // 0 without a folder
    const size_t ext = pickedPath.size() >= 4 ? pickedPath.size() - 4 : std::string::npos;
    if (ext == std::string::npos || ext <= name || (pickedPath.compare(ext, 4, ".prn") != 0 && pickedPath.compare(ext, 4, ".txt") != 0))
        return pickedPath;
    const size_t dot = pickedPath.rfind('.', ext - 1);
    if (dot == std::string::npos || dot < name || dot + 1 == ext)
        return pickedPath;
    const std::string number = pickedPath.substr(dot + 1, ext - dot - 1);
    if (number.find_first_not_of("0123456789") != std::string::npos || number[0] == '0' || number.size() > 10 ||
        std::stoull(number) > 4294967295ull)
        return pickedPath;
    return pickedPath.substr(0, dot);
}

bool fileexists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool delayfilenumber(const std::string& name, const std::string& base, uint32_t& n)
{
    constexpr std::string_view ext = ".txt";
    if (name.size() < base.size() + 2 + ext.size() || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.' || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    const char* first = name.data() + base.size() + 1;
    const char* last = name.data() + name.size() - ext.size();
    if (*first == '0')
        return false; // delayfilename never writes a leading zero
    const auto [end, error] = std::from_chars(first, last, n);
    return error == std::errc() && end == last;
}
