#include "scpi.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

constexpr size_t kQueueSize = 20;
constexpr int kCommandError = 0x20, kExecutionError = 0x10; // *ESR? bits

std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// One header node against its long form, whose upper-case letters are the
// short form ("SOURce": SOUR or SOURCE); digits after it are its suffix.
bool node(std::string text, const char* longForm, int* suffix = nullptr)
{
    size_t digits = text.size();
    while (suffix && digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1])))
        --digits;
    if (suffix) {
        *suffix = digits < text.size() ? std::atoi(text.c_str() + digits) : 1;
        text.resize(digits);
    }
    std::string shortForm;
    for (const char* c = longForm; *c; ++c)
        if (std::isupper(static_cast<unsigned char>(*c)))
            shortForm += *c;
    return strcasecmp(text.c_str(), longForm) == 0 || strcasecmp(text.c_str(), shortForm.c_str()) == 0;
}

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == by)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// A decimal number (a sign, an exponent) with an optional unit of time, in
// ns; false when it is none.
bool nanoseconds(const std::string& text, double& ns)
{
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+')
        ++begin; // from_chars takes a minus only
    const auto [at, error] = std::from_chars(begin, end, ns);
    if (error != std::errc() || !std::isfinite(ns) || (begin != text.data() && *begin == '-'))
        return false;
    const std::string unit = trim(std::string(at, end));
    static const std::pair<const char*, double> kUnits[] = {{"", 1e9}, {"S", 1e9}, {"MS", 1e6}, {"US", 1e3},
                                                            {"NS", 1}, {"PS", 1e-3}};
    for (const auto& [name, scale] : kUnits)
        if (strcasecmp(unit.c_str(), name) == 0) {
            ns *= scale;
            return true;
        }
    return false;
}

// A register's value, 0 to 255; false when it is none.
bool registervalue(const std::string& text, int& value)
{
    double v = 0;
    const char* begin = text.data() + (!text.empty() && text[0] == '+');
    const auto [at, error] = std::from_chars(begin, text.data() + text.size(), v);
    if (error != std::errc() || !trim(std::string(at, text.data() + text.size())).empty() || v < 0 || v > 255)
        return false;
    value = static_cast<int>(std::lround(v));
    return true;
}

} // namespace

void ScpiInstrument::Error(int code, const char* text)
{
    m_esr |= code <= -200 ? kExecutionError : kCommandError;
    if (m_errors.size() == kQueueSize - 1)
        m_errors.push_back("-350,\"Queue overflow\"");
    if (m_errors.size() < kQueueSize)
        m_errors.push_back(std::to_string(code) + ",\"" + text + "\"");
}

int ScpiInstrument::StatusByte(bool messageAvailable) const
{
    constexpr int kErrorAvailable = 0x04, kMessageAvailable = 0x10, kEventSummary = 0x20, kServiceRequest = 0x40;
    int stb = (m_errors.empty() ? 0 : kErrorAvailable) | (messageAvailable ? kMessageAvailable : 0) |
              ((m_esr & m_ese) != 0 ? kEventSummary : 0);
    if ((stb & m_sre) != 0)
        stb |= kServiceRequest;
    return stb;
}

std::string ScpiInstrument::Execute(const std::string& message)
{
    std::string answers;
    std::vector<std::string> path; // where a header without a leading ":" starts
    for (const std::string& part : split(message, ';')) {
        const std::string unit = trim(part);
        if (unit.empty())
            continue;
        const size_t blank = unit.find_first_of(" \t");
        std::string header = unit.substr(0, blank);
        const std::string argument = blank == std::string::npos ? "" : trim(unit.substr(blank));
        const bool query = !header.empty() && header.back() == '?';
        if (query)
            header.pop_back();
        std::string answer;
        if (!header.empty() && header[0] == '*') {
            answer = Common(header, query, argument); // leaves the path as it was
        } else {
            std::vector<std::string> nodes;
            if (!header.empty() && header[0] == ':')
                header.erase(0, 1);
            else
                nodes = path;
            for (const std::string& n : split(header, ':'))
                nodes.push_back(n);
            answer = Command(nodes, query, argument);
            nodes.pop_back();
            path = nodes;
        }
        if (!answer.empty())
            answers += (answers.empty() ? "" : ";") + answer;
    }
    return answers.empty() ? answers : answers + "\n";
}

std::string ScpiInstrument::Common(const std::string& header, bool query, const std::string& argument)
{
    auto is = [&](const char* name) { return strcasecmp(header.c_str(), name) == 0; };
    auto setregister = [&](int& reg) {
        if (!registervalue(argument, reg))
            Error(-224, "Illegal parameter value");
        return std::string();
    };
    if (query) {
        if (is("*IDN"))
            return "Tallyfold,SimPulseGen,0,1.0";
        if (is("*OPC") || is("*TST"))
            return is("*OPC") ? "1" : "0"; // operations complete at once; the self-test passes
        if (is("*ESR"))
            return std::to_string(std::exchange(m_esr, 0));
        if (is("*ESE"))
            return std::to_string(m_ese);
        if (is("*SRE"))
            return std::to_string(m_sre);
        if (is("*STB"))
            return std::to_string(StatusByte(false));
    } else {
        constexpr int kOperationComplete = 0x01;
        if (is("*CLS")) {
            m_errors.clear();
            m_esr = 0;
            return {};
        }
        if (is("*ESE"))
            return setregister(m_ese);
        if (is("*SRE")) {
            setregister(m_sre);
            m_sre &= ~0x40; // the summary bit cannot be enabled
            return {};
        }
        if (is("*OPC")) {
            m_esr |= kOperationComplete;
            return {};
        }
        if (is("*RST")) {
            m_delayNs[0] = m_delayNs[1] = 0;
            return {};
        }
        if (is("*WAI"))
            return {};
    }
    Error(-113, "Undefined header");
    return {};
}

std::string ScpiInstrument::Command(const std::vector<std::string>& nodes, bool query, const std::string& argument)
{
    if (query && (nodes.size() == 2 || nodes.size() == 3) && node(nodes[0], "SYSTem") && node(nodes[1], "ERRor") &&
        (nodes.size() == 2 || node(nodes[2], "NEXT"))) {
        if (m_errors.empty())
            return "0,\"No error\"";
        const std::string first = m_errors.front();
        m_errors.pop_front();
        return first;
    }
    // The SCPI version the instrument was built to, which every SCPI instrument answers.
    if (query && nodes.size() == 2 && node(nodes[0], "SYSTem") && node(nodes[1], "VERSion"))
        return "1999.0";
    int channel = 1;
    if (nodes.size() == 3 && node(nodes[0], "SOURce", &channel) && node(nodes[1], "PULSe") &&
        node(nodes[2], "DELay")) {
        if (channel != 1 && channel != 2) {
            Error(-114, "Header suffix out of range");
            return {};
        }
        double& delay = m_delayNs[channel - 1];
        // MINimum and MAXimum name the range's ends, as a value and in a query.
        const bool least = node(argument, "MINimum"), most = node(argument, "MAXimum");
        if (query) {
            if (!argument.empty() && !least && !most) {
                Error(-224, "Illegal parameter value");
                return {};
            }
            char text[32];
            std::snprintf(text, sizeof text, "%.6E", (least ? -m_maxDelayNs : most ? m_maxDelayNs : delay) * 1e-9);
            return text;
        }
        double ns = least ? -m_maxDelayNs : m_maxDelayNs;
        if (!least && !most && !nanoseconds(argument, ns))
            Error(-104, "Data type error");
        else if (std::fabs(ns) > m_maxDelayNs)
            Error(-222, "Data out of range");
        else
            delay = ns;
        return {};
    }
    Error(-113, "Undefined header");
    return {};
}
