#include "runfilenames.h"

#include <sys/stat.h>

std::string datafilename(const std::string& base, uint32_t n)
{
    return base + "." + std::to_string(n) + ".prn";
}

std::string delayfilename(const std::string& base, uint32_t n)
{
    return base + "." + std::to_string(n) + ".txt";
}

RunPath splitrunpath(const std::string& runBasePath)
{
    const size_t slash = runBasePath.rfind('/');
    if (slash == std::string::npos)
        return {".", runBasePath};
    return {slash == 0 ? "/" : runBasePath.substr(0, slash), runBasePath.substr(slash + 1)};
}

std::string runfilepath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool fileexists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
