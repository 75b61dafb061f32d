#include "failuretext.h"

#include "spreadsheetserver.h"

namespace {

std::string described(const std::string& prefix, const char* what)
{
    const std::string text(what);
    return prefix + ":\r\n\r\n" + text.substr(0, 2047) + "\r\n";
}

} // namespace

std::string currentfailuretext(const std::string& prefix)
{
    try {
        throw;
    } catch (const sheet::ServerFailure& e) {
        return described(prefix, e.what());
    } catch (...) {
        return prefix;
    }
}
