#include "officetext.h"

#include <cstdio>

#include "officeconnect.h"

namespace office {

std::string UserText(const rtl::OUString& message)
{
    std::string text = utf8(message);
    // " at <location>" at the end, or the whole message.
    size_t at = text.rfind(" at ");
    if (at == std::string::npos && text.rfind("at ", 0) == 0)
        at = 0;
    else if (at == std::string::npos)
        return text;
    else
        ++at;
    // The location is one word: a path, a colon and a line number.
    const std::string where = text.substr(at + 3);
    const size_t colon = where.rfind(':');
    const bool location = colon != std::string::npos && colon + 1 < where.size() && where.find('/') < colon &&
                          where.find_first_of(" \t\r\n") == std::string::npos &&
                          where.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    if (location)
        text.erase(at == 0 ? 0 : at - 1);
    return text;
}

std::string Escaped(const std::string& path)
{
    std::string out;
    for (const unsigned char c : path) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

} // namespace office
