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

// A decimal number with an optional unit of time, in ns; false when it is none.
bool nanoseconds(const std::string& text, double& ns)
{
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, ns);
    if (error != std::errc() || !std::isfinite(ns))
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

} // namespace

void ScpiInstrument::Error(int code, const char* text)
{
    m_esr |= code <= -200 ? kExecutionError : kCommandError;
    if (m_errors.size() == kQueueSize - 1)
        m_errors.push_back("-350,\"Queue overflow\"");
    if (m_errors.size() < kQueueSize)
        m_errors.push_back(std::to_string(code) + ",\"" + text + "\"");
}

std::string ScpiInstrument::Execute(const std::string& message)
{
    std::string answers;
    for (const std::string& part : split(message, ';')) {
        const std::string command = trim(part);
        if (command.empty())
            continue;
        const std::string answer = Command(command);
        if (!answer.empty())
            answers += (answers.empty() ? "" : ";") + answer;
    }
    return answers.empty() ? answers : answers + "\n";
}

std::string ScpiInstrument::Command(const std::string& command)
{
    const size_t blank = command.find_first_of(" \t");
    std::string header = command.substr(0, blank);
    const std::string argument = blank == std::string::npos ? "" : trim(command.substr(blank));
    const bool query = !header.empty() && header.back() == '?';
    if (query)
        header.pop_back();
    if (!header.empty() && header[0] == ':')
        header.erase(0, 1);

    if (strcasecmp(header.c_str(), "*IDN") == 0 && query)
        return "Tallyfold,SimPulseGen,0,1.0";
    if (strcasecmp(header.c_str(), "*OPC") == 0 && query)
        return "1";
    if (strcasecmp(header.c_str(), "*CLS") == 0 && !query) {
        m_errors.clear();
        m_esr = 0;
        return {};
    }
    if (strcasecmp(header.c_str(), "*ESR") == 0 && query)
        return std::to_string(std::exchange(m_esr, 0));

    const std::vector<std::string> nodes = split(header, ':');
    if (query && (nodes.size() == 2 || nodes.size() == 3) && node(nodes[0], "SYSTem") && node(nodes[1], "ERRor") &&
        (nodes.size() == 2 || node(nodes[2], "NEXT"))) {
        if (m_errors.empty())
            return "0,\"No error\"";
        const std::string first = m_errors.front();
        m_errors.pop_front();
        return first;
    }
    int channel = 1;
    if (nodes.size() == 3 && node(nodes[0], "SOURce", &channel) && node(nodes[1], "PULSe") &&
        node(nodes[2], "DELay")) {
        if (channel != 1 && channel != 2) {
            Error(-114, "Header suffix out of range");
            return {};
        }
        double& delay = m_delayNs[channel - 1];
        if (query) {
            char text[32];
            std::snprintf(text, sizeof text, "%.6E", delay * 1e-9);
            return text;
        }
        double ns = 0;
        if (!nanoseconds(argument, ns))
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
