#pragma once
#include <chrono>
#include <cstdio>
#include <string>

// A line on the terminal that says where the scan is: step k of K, the delay,
// the time spent and the time left (from the steps measured so far), and while
// it waits, which data file it waits for and since how long. Rewritten in
// place; only on a terminal, so that piped or redirected output stays exactly
// the scan's own lines.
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
