#include "failuretext.h"

std::string failuretext(const std::string& prefix, const sheet::ServerFailure& failure)
{
    const std::string text(failure.what());
    return prefix + ":\r\n\r\n" + text.substr(0, 2047) + "\r\n";
}
