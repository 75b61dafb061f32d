#pragma once
#include <array>
#include <string>

#include "characterisation.h"

namespace characterisation {

// Both channels' figures as CSV, whatever the user's locale (a point for the
// decimals, a comma between fields): the figures, one row a channel; after a
// blank line the measured bins; after another the transfer curve. A figure
// that could not be made is an empty field.
std::string Csv(const std::array<Figures, 2>& channels);

// Writes the CSV to path; on failure, the reason.
bool SaveCsv(const std::string& path, const std::array<Figures, 2>& channels, std::string& why);

} // namespace characterisation
