#pragma once
#include <chrono>
#include <string>

// Where the office is and how we reach it. Defaults suit a desktop user (the
// user's own office profile); tests and labs override them from the environment:
//   TALLYFOLD_OFFICE_PROGRAM  soffice to start     (default: LibreOffice's own, else soffice on PATH)
//   TALLYFOLD_OFFICE_PIPE     UNO pipe name        (default: tallyfold_<user>)
//   TALLYFOLD_OFFICE_PROFILE  profile folder       (default: the user's own profile)
//   TALLYFOLD_OFFICE_TIMEOUT  seconds for one call (default: 30) and for a start (twice that)
struct OfficeSettings {
    std::string program;  // empty when no office is installed
    std::string searched; // where the office program was looked for, for a message
    std::string pipe;
    std::string profile;  // empty: the user's own
    bool headless = true; // no display to show a window on
    std::chrono::milliseconds callTimeout{30000};

    static OfficeSettings FromEnvironment();
};
