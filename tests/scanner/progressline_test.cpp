#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progressline.h"

// The progress line at any width: the step, the delay, the wait and its
// time, the time left and the time spent, in that order of importance, cut
// only from the least important end; short forms where they keep more.
TEST(ProgressLine, FitsAnyWidthKeepingWhatMattersMost)
{
    const std::vector<LinePart> waiting = {{"step 7/20", "7/20"},
                                           {"delay 2.50 ns", "2.50 ns"},
                                           {"waiting for r12.40.prn 3 s", "r12.40.prn 3 s"},
                                           {"left ~0:00:21", "~0:00:21"},
                                           {"elapsed 0:00:09", ""}};
    struct Case {
        size_t width;
        std::string line;
    };
    const Case cases[] = {
        {0, "step 7/20  delay 2.50 ns  waiting for r12.40.prn 3 s  left ~0:00:21  elapsed 0:00:09"},
        {100, "step 7/20  delay 2.50 ns  waiting for r12.40.prn 3 s  left ~0:00:21  elapsed 0:00:09"},
        {77, "step 7/20  delay 2.50 ns  waiting for r12.40.prn 3 s  left ~0:00:21"},
        {60, "7/20  2.50 ns  r12.40.prn 3 s  ~0:00:21"}, // short forms keep the time left too
        {37, "7/20  2.50 ns  r12.40.prn 3 s"},
        {20, "7/20  2.50 ns"},
        {8, "7/20"},
        {3, "7/2"},
    };
    for (const Case& c : cases) {
        const std::string line = fittedline(waiting, c.width);
        EXPECT_EQ(line, c.line) << c.width;
        EXPECT_LE(line.size(), c.width == 0 ? line.size() : c.width) << c.width;
    }
    EXPECT_EQ(fittedline({{"step 1/3", "1/3"}, {"delay 0.00 ns", "0.00 ns"}, {"", ""}, {"left ?", "?"}}, 40),
              "step 1/3  delay 0.00 ns  left ?")
        << "no wait: nothing stands in its place";
}
