#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "characterisation.h"

namespace characterisation {

// Where figures come from, as (what, value) pairs: the run, the workbook, the
// settings, when it was converted and saved.
using Provenance = std::vector<std::pair<std::string, std::string>>;

// The local time with its offset from UTC ("2026-12-17T10:15:02+01:00"), as
// provenance gives when a run started and when it was saved.
std::string ProvenanceTime();

// Both channels' figures as CSV, whatever the user's locale (a point for the
// decimals, a comma between fields): the provenance as comment lines
// ("# Run: /data/run"), then the figures, one row a channel; after a blank
// line the measured bins; after another the transfer curve. A figure that
// could not be made is an empty field.
std::string Csv(const std::array<Figures, 2>& channels, const Provenance& about = {});

// Writes the CSV to path, whole or not at all (a failed export leaves the
// file there was); on failure, the reason.
bool SaveCsv(const std::string& path, const std::array<Figures, 2>& channels, const Provenance& about,
             std::string& why);

} // namespace characterisation
