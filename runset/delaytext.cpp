#include "delaytext.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>

std::string delaytext(double ns)
{
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, ns, std::chars_format::fixed, 2);
    return (error == std::errc() ? std::string(text, end) : std::string("nan")) + " ns\r\n";
}

std::optional<double> parsedelaytext(const std::string& firstLine)
{
    static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    const double delay = ::strtod_l(firstLine.c_str(), nullptr, c);
    if (!std::isfinite(delay))
        return std::nullopt;
    return delay;
}
