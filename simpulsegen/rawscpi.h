#pragma once
// The simulated instrument's raw SCPI port (a SOCKET resource): messages end
// with a line feed, answers are sent as soon as a query has run.

// Serves the listening socket's clients, a few at a time, for ever.
void serverawscpi(int listener);
