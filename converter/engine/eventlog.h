#pragma once
#include <string>

// What Gridmule did, one timestamped line an event, in the file that
// TALLYFOLD_LOG names; nothing when it names none.
// Any thread may log; each line is flushed, so the log is whole up to the
// moment the program ends, however it ends.
void logevent(const std::string& text);
