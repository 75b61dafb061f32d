/*
 * Builds the office settings from environment variables, falling back to LibreOffice's own program
 * or PATH, to a pipe name made from the user's login and to the defaults the struct declares.
 */
#include "officesettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string findprogram(std::string& searched)
{
    const std::string configured = env("TALLYFOLD_OFFICE_PROGRAM");
    searched = configured.empty() ? LO_PROGRAM "/soffice, and soffice on PATH"
                                  : configured + " (TALLYFOLD_OFFICE_PROGRAM)";
    // A configured program that cannot be executed gives an empty path; neither LO_PROGRAM nor
    // PATH is tried in its place.
    if (!configured.empty())
        return ::access(configured.c_str(), X_OK) == 0 ? configured : "";
    if (::access(LO_PROGRAM "/soffice", X_OK) == 0)
        return LO_PROGRAM "/soffice";
    std::istringstream path(env("PATH"));
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && ::access((dir + "/soffice").c_str(), X_OK) == 0)
            return dir + "/soffice";
    return "";
}

} // namespace

OfficeSettings OfficeSettings::FromEnvironment()
{
    OfficeSettings s;
    s.program = findprogram(s.searched);
    s.pipe = env("TALLYFOLD_OFFICE_PIPE");
    if (s.pipe.empty()) {
        // A uid without a passwd entry still gets a pipe name, such as tallyfold_1000.
        const passwd* user = ::getpwuid(::getuid());
        s.pipe = "tallyfold_" + (user ? std::string(user->pw_name) : std::to_string(::getuid()));
    }
    s.profile = env("TALLYFOLD_OFFICE_PROFILE");
    s.headless = env("DISPLAY").empty() && env("WAYLAND_DISPLAY").empty();
    // atoi gives 0 for an unset or non-numeric value, which keeps the default; "45" gives 45
    // seconds.
    const int seconds = std::atoi(env("TALLYFOLD_OFFICE_TIMEOUT").c_str());
    if (seconds > 0)
        s.callTimeout = std::chrono::seconds(seconds);
    return s;
}
