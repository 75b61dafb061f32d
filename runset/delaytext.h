#pragma once
#include <optional>
#include <string>
#include <string_view>

// A delay file's text: the delay in ns with two decimals, " ns" and a CR LF
// line end ("12.50 ns\r\n"), written and read with a point whatever the
// process locale.
std::string delaytext(double ns);

// The delay at the start of a delay file's first line, read as atof reads
// it in the "C" locale (what follows the number is not looked at); none
// where that is no finite number.
std::optional<double> parsedelaytext(const std::string& firstLine);
