#pragma once
#include <string>

// Inside a catch block: "<prefix>:\r\n\r\n<description>\r\n" for a failure the
// server or the connection described, the bare prefix for anything else.
std::string currentfailuretext(const std::string& prefix);
