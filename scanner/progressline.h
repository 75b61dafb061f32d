#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// A line's parts, most important first, each in a long and a short form
// ("" where a part has none), fitted into `width` columns (0: any width):
// the long forms where they keep as many parts as the short ones, and parts
// dropped only from the least important end; a single part too wide is cut.
struct LinePart {
    std::string longForm, shortForm;
};
std::string fittedline(const std::vector<LinePart>& parts, size_t width);

// A line on the terminal that says where the scan is: step k of K, the delay,
// while it waits which data file it waits for and since how long, the time
// left (from the steps measured so far) and the time spent, in that order of
// importance. Rewritten in place; only on a terminal, so that piped or
// redirected output stays exactly the scan's own lines.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(FILE* terminal, int steps); // terminal: null for no line
    // Before a line of the scan's own goes out on the same terminal.
    void Clear();
    void Step(int k, double delay);
    void Waiting(const std::string& dataFile, Clock::time_point since);
    // After the last step: the line stays, with the scan's end.
    void Done();

private:
    void Draw(const std::string& waiting);

    FILE* m_terminal;
    int m_steps;
    Clock::time_point m_start = Clock::now();
    int m_step = 0, m_stepsDone = 0;
    double m_delay = 0;
    bool m_shown = false;
};
