/*
 * Takes a LAN resource name apart into interface number, host and device or port, and writes such
 * a record back in full form. The parser sets a bracketed IPv6 address aside, splits the rest at
 * "::", adds a missing class and then checks the parts from left to right. A socketPort other than
 * 0 is what makes Expanded write a SOCKET name.
 */
#include "resourcename.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <vector>

bool LanInstrument::Hislip() const { return strncasecmp(device.c_str(), "hislip", 6) == 0; }

std::string LanInstrument::Expanded() const
{
    // Of the hosts the parser accepts in brackets, those with a colon get them back, so that the
    // result can be parsed again.
    const std::string where = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "TCPIP" + std::to_string(board) + "::" + where + "::" +
           (socketPort ? std::to_string(socketPort) + "::SOCKET" : device + "::INSTR");
}

bool parseresourcename(const std::string& raw, LanInstrument& out)
{
    const size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    std::string name = raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
    if (name.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    // An IPv6 address holds "::" of its own: it is taken out before the split.
    std::string bracketed;
    if (const size_t open = name.find("::["); open != std::string::npos) {
        const size_t close = name.find(']', open);
        if (close == std::string::npos)
            return false;
        bracketed = name.substr(open + 3, close - open - 3);
        // Only the address is checked here; the zone stays in the host, as in fe80::1%eth0.
        const std::string address = bracketed.substr(0, bracketed.find('%')); // a zone may follow
        if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return false;
        // "TCPIP::[fe80::1]::INSTR" becomes "TCPIP::[]::INSTR", which splits into three parts.
        name.replace(open + 2, close - open - 1, "[]");
    }
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t sep = name.find("::", start);
        parts.push_back(name.substr(start, sep - start));
        if (sep == std::string::npos)
            break;
        start = sep + 2;
    }
    if (!bracketed.empty()) {
        // The brackets must be the whole host part: "[::1]x" leaves "[]x" and is refused.
        if (parts.size() < 2 || parts[1] != "[]")
            return false;
        parts[1] = bracketed;
    }
    // The resource class may be left out: an INSTR resource, as VISA reads it.
    if (strcasecmp(parts.back().c_str(), "SOCKET") != 0 && strcasecmp(parts.back().c_str(), "INSTR") != 0)
        parts.push_back("INSTR");
    // Three parts are interface, host and class; a fourth, before the class, is the device or
    // port.
    if (parts.size() < 3 || parts.size() > 4)
        return false;
    const bool socket = strcasecmp(parts.back().c_str(), "SOCKET") == 0;
    const std::string& iface = parts[0];
    if (iface.size() < 5 || strncasecmp(iface.c_str(), "TCPIP", 5) != 0)
        return false;
    for (size_t i = 5; i < iface.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(iface[i])))
            return false;
    if (iface.size() > 5) {
        const long board = std::strtol(iface.c_str() + 5, nullptr, 10);
        // Ten characters leave room for five digits, so TCPIP65535 passes, while TCPIP65536 fails
        // on its value.
        if (iface.size() > 10 || board > 65535)
            return false;
        out.board = static_cast<uint16_t>(board);
    }
    if (parts[1].empty() || (parts.size() == 4 && parts[2].empty()))
        return false;
    out.host = parts[1];
    if (socket) {
        const long port = parts.size() == 4 ? std::strtol(parts[2].c_str(), nullptr, 10) : 0;
        // strtol alone would read "50x" as 50, so the digits are checked as well; a name without a
        // port gives 0 and is refused.
        if (parts.size() != 4 || parts[2].find_first_not_of("0123456789") != std::string::npos || port < 1 || port > 65535)
            return false;
        out.socketPort = static_cast<uint16_t>(port);
        return true;
    }
    out.device = parts.size() == 4 ? parts[2] : "inst0";
    return true;
}
