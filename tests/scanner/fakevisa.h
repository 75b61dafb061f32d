#pragma once
// A scripted stand-in for the VISA functions, for unit tests of the link's logic.
#include <deque>
#include <string>
#include <vector>

#include "visa.h"

namespace fakevisa {
extern std::vector<std::string> calls;  // "viOpen 1 <name>", "viWrite 2 <text>", "viClose 1", ...
extern std::deque<ViStatus> writeStatus; // statuses of the next writes; 0 when empty
extern std::deque<std::string> answers;  // the next reads' answers; "0,\"No error\"\n" when empty
extern ViStatus openStatus, closeStatus;
void reset();
} // namespace fakevisa
