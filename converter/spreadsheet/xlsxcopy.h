#pragma once
#include <string>
#include <vector>

#include "flatods.h"

// The sheets as an Office Open XML workbook (.xlsx), which Excel opens as
// well as the office does, written without the office by libxlsxwriter.
// Whole or not at all, under a name of its own making (see wholefile.h).
// A sheet name that the format does not take ([]:*?/\, more than 31
// characters) is given as close a one as it takes. False with why when none
// was written.
bool writexlsx(const std::string& path, const std::vector<FlatSheet>& sheets, std::string& why);
