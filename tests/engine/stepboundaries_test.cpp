#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "stepboundaries.h"

namespace {

// A block as the worker builds it from the answers: the delay file that
// labels it (0: none, or a live step) and the data files read into it.
struct Block {
    uint32_t delayFile;
    std::vector<uint32_t> files;
    bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Block& b)
{
    out << "{delay file " << b.delayFile << ":";
    for (uint32_t f : b.files)
        out << " " << f;
    return out << "}";
}

// Runs a script of what happens, in order: "dN" delay file N comes, "eN" the
// scan's record says it ended after data file N, "p" the worker handles
// the data file at hand (everything that comes before it reads the file,
// during its wait included, comes before its "p"), "pK" K passes, "w" the
// worker asks again while it waits for the file at hand's successor.
std::vector<Block> Convert(const std::string& script, StepBoundaries::Rule rule)
{
    StepBoundaries steps(rule.filesPerStep);
    std::vector<Block> blocks{{0, {}}};
    std::istringstream in(script);
    for (std::string word; in >> word;) {
        const uint32_t n = word.size() > 1 ? static_cast<uint32_t>(std::stoul(word.substr(1))) : 1;
        if (word[0] == 'd') {
            steps.DelayFileCame(n);
            continue;
        }
        if (word[0] == 'e') {
            steps.ScanEnded(n);
            continue;
        }
        for (uint32_t pass = 0; pass < n; ++pass) {
            const bool waits = word[0] == 'w';
            while (const auto e = steps.Next(rule)) {
                if (e->kind == StepBoundaries::Event::Kind::FirstDelay) {
                    blocks.back().delayFile = e->delayFile;
                    continue;
                }
                if (e->kind == StepBoundaries::Event::Kind::AfterScan) {
                    EXPECT_TRUE(steps.Complete());
                    blocks.pop_back();
                    continue;
                }
                EXPECT_EQ(e->readEnd, steps.File()) << "what was read is up to the file at hand";
                std::vector<uint32_t>& open = blocks.back().files;
                // What a late delay file takes out of the block that ends.
                const auto from = std::find(open.begin(), open.end(), e->last);
                EXPECT_EQ(std::vector<uint32_t>(from, open.end()).size(), e->readEnd - e->last) << word;
                std::vector<uint32_t> next;
                for (auto it = from; it != open.end(); ++it)
                    if (*it > e->last)
                        next.push_back(*it);
                open.erase(from, open.end());
                if (e->kind == StepBoundaries::Event::Kind::LastBoundary)
                    EXPECT_TRUE(steps.Complete());
                else
                    blocks.push_back({e->delayFile, next});
            }
            if (waits)
                continue;
            if (!steps.AtBoundary() && !steps.Complete())
                blocks.back().files.push_back(steps.File());
            steps.FileHandled();
        }
    }
    return blocks;
}

constexpr StepBoundaries::Rule kDelayFiles{false, 10};

// Three data files a step, nine files: the run as converted after it finished.
const std::vector<Block> kFinished = {{1, {1, 2}}, {4, {4, 5}}, {7, {7, 8, 9}}};

} // namespace

TEST(StepBoundaries, DelayFilesEndTheirStepsInWhateverOrderTheyAreFound)
{
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"all there at the start", "d1 d4 d7 p9"},
        {"each as Pulsewalk writes it, after the step's last data file", "d1 p2 d4 p3 d7 p4"},
        {"late by 1 file", "d1 p3 d4 p3 d7 p3"},
        {"late by 2 files", "d1 p4 d4 p3 d7 p2"},
        {"late by a whole step", "d1 p5 d4 p3 d7 p1"},
        {"late by 5 files, the next one in time", "d1 p6 d4 d7 p3"},
        {"delay file 1 late", "p2 d1 d4 p3 d7 p4"},
        {"delay file 1 after the first step's data", "p3 d1 d4 p3 d7 p3"},
        {"several late at once, the first included", "p8 d1 d4 d7 p1"},
        {"several late at once, named out of order", "p8 d7 d1 d4 p1"},
        {"each named many times", "d1 d1 p2 d4 d1 p1 d4 p2 d7 d4 p4 d7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert(c.script, kDelayFiles), kFinished) << c.what << ": " << c.script;
}

TEST(StepBoundaries, TheBlocksOfDelayFilesAndOfLiveSteps)
{
    struct Case {
        const char* what;
        const char* script;
        StepBoundaries::Rule rule;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"delay file 1 never comes: the first block has no delay file", "p3 d4 p3", kDelayFiles,
         {{0, {1, 2}}, {4, {4, 5, 6}}}},
        {"delay file 1 after the first block ended labels nothing", "p2 d4 p2 d1 p2", kDelayFiles,
         {{0, {1, 2}}, {4, {4, 5, 6}}}},
        {"a delay file at the data file at hand: an empty block", "d1 d2 d3 p3", kDelayFiles,
         {{1, {}}, {2, {}}, {3, {3}}}},
        {"the last step's delay file: the open block ends where it comes", "d1 p2 d4 p2", kDelayFiles,
         {{1, {1, 2}}, {4, {4}}}},
        {"live: every N files, the Nth not read, delay files ignored", "d1 d3 p9", {true, 3},
         {{0, {1, 2}}, {0, {4, 5}}, {0, {7, 8}}, {0, {}}}},
        {"live with 0 files a step: one block", "p5", {true, 0}, {{0, {1, 2, 3, 4, 5}}}},
        {"live with 1 file a step: nothing is read", "p3", {true, 1}, {{0, {}}, {0, {}}, {0, {}}, {0, {}}}},
        // The scan's last step ends where its record says, as the others end
        // at their delay files: the rows of the same run with one more step.
        {"the scan finished: its last data file ends the last block", "d1 p2 d4 p3 e6 p3", kDelayFiles,
         {{1, {1, 2}}, {4, {4, 5}}}},
        {"the scan finished after the worker read on", "d1 p2 d4 p5 e6 p2", kDelayFiles, {{1, {1, 2}}, {4, {4, 5}}}},
        {"the scan finished, its last delay file late", "d1 p2 d4 p5 d7 e9 p3", kDelayFiles,
         {{1, {1, 2}}, {4, {4, 5}}, {7, {7, 8}}}},
        {"live: a scan's end changes nothing", "e3 p5", {true, 3}, {{0, {1, 2}}, {0, {4, 5}}}},
        // A scan stopped (or failed) in a step's wait ended after the step
        // before it: what came after its end goes into no row.
        {"a scan stopped in its third step's wait", "d1 p2 d4 p3 d7 p3 e6 p3", kDelayFiles,
         {{1, {1, 2}}, {4, {4, 5}}}},
        {"a scan stopped before its first step's data", "d1 p3 e0 p3", kDelayFiles, {}},
        // Nothing came after it: the worker waits at the boundary file, whose
        // successor never comes.
        {"a scan stopped in its third step's wait, no data after it", "d1 p2 d4 p3 d7 w e6 w", kDelayFiles,
         {{1, {1, 2}}, {4, {4, 5}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert(c.script, c.rule), c.blocks) << c.what << ": " << c.script;
}

// The rule is asked afresh at every question: "Live" switched during a run
// takes effect at the next data file, and a changed number of files a step
// at the next live boundary.
TEST(StepBoundaries, TheRuleOfTheMomentDecides)
{
    StepBoundaries steps(2);
    EXPECT_FALSE(steps.Next({true, 2}));
    steps.FileHandled(); // data file 1
    const auto live = steps.Next({true, 5});
    ASSERT_TRUE(live);
    EXPECT_EQ(live->last, 2u);
    EXPECT_EQ(live->delayFile, 0u);
    EXPECT_TRUE(steps.AtBoundary());
    EXPECT_FALSE(steps.Next({true, 5})) << "one boundary a data file";
    steps.FileHandled();
    steps.DelayFileCame(5);
    EXPECT_FALSE(steps.Next({false, 5})) << "delay file 5 ends the block at data file 4";
    steps.FileHandled();
    const auto byDelay = steps.Next({false, 5});
    ASSERT_TRUE(byDelay);
    EXPECT_EQ(byDelay->last, 4u);
    EXPECT_EQ(byDelay->delayFile, 5u);
    steps.FileHandled();
    for (uint32_t n = 5; n < 7; ++n) {
        EXPECT_FALSE(steps.Next({true, 5})) << n;
        steps.FileHandled();
    }
    ASSERT_TRUE(steps.Next({true, 5})) << "the live boundary after data file 2 was at 2 + 5";
}

// A finished run of many files a step: the tracker keeps the delay files
// only, whatever the number of data files.
TEST(StepBoundaries, AStepOfAHundredThousandFiles)
{
    StepBoundaries steps(10);
    steps.DelayFileCame(1);
    steps.DelayFileCame(100001);
    uint32_t boundaries = 0, read = 0;
    for (uint32_t n = 1; n <= 200000; ++n) {
        while (const auto e = steps.Next(kDelayFiles))
            boundaries += e->kind == StepBoundaries::Event::Kind::Boundary;
        read += !steps.AtBoundary();
        steps.FileHandled();
    }
    EXPECT_EQ(boundaries, 1u);
    EXPECT_EQ(read, 199999u);
}
