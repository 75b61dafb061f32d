#pragma once
#include <string>

#include "spreadsheetserver.h"

// "<prefix>:\r\n\r\n<description>\r\n": a failure as the server or the connection described it.
std::string failuretext(const std::string& prefix, const sheet::ServerFailure& failure);
