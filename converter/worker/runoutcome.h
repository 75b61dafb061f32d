#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a run's rows are at a moment, and which files hold them: what every
// text about a conversion's end is made from, so that none claims a row that
// is not where it says.
struct RunOutcome {
    std::string workbook;  // its path
    std::string sheets[2]; // the two sheets the rows go into
    int32_t finished = 0;  // finished rows: given to the office, or waiting to go with the next
    int32_t written = 0;   // finished rows the office was given
    // The sheet row where the office shows an unfinished block (shown while
    // the conversion waited: no data), 0 where it shows none.
    int32_t unfinishedRow = 0;
    std::optional<bool> modified; // the office holds the rows unsaved; none: it could not say

    // The office's copy of the whole workbook.
    struct Copy {
        std::string path;
        bool madeNow = false; // at the event this outcome is told for
        std::string failure;  // why the last one could not be made; "" when it was
        std::string madeAt;   // the time of day of the last one made, "" for none
    } copy;

    // The rows held, written without the office once it or the workbook is gone.
    struct Held {
        std::string path, why; // why: "" where it was written
    };
    std::vector<Held> held;
};
