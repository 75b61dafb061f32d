/*
 * These tests pin down how command-line arguments become settings, and how two related text
 * helpers behave. Arguments go through ParseCommandLine into a CMyCommandLineInfo, which
 * ApplyCommandLine then copies into a JobSettings unless the parse failed. An option still waiting
 * for its value is held in the global g_pendingOption, not in the info object, so it must be reset
 * before each independent parse. The last tests check the conversion between a list of runs and
 * one line of text, and the exact error message.
 */
#include <gtest/gtest.h>

#include "cmdlineinfo.h"
#include "jobsettings.h"
#include "runlist.h"

namespace {

// One table row: the arguments, then the expected result. Rows are filled by position, so moving a
// field changes the meaning of the rows. The defaults are what an untouched parse leaves behind,
// so a row spells out values only as far as its last difference.
struct Expect {
    std::vector<const char*> args;
    bool error = false;
    std::string input, xls;
    int32_t startLine = 2;
    std::string delimiters = "[:space:]", sheet, cell = "A1";
    bool autoStart = false;
    std::vector<int32_t> ofscol;
    std::vector<std::string> continues;
};

// Puts a program name in front, since parsing begins after argv[0], and fills a fresh info. It
// does not reset g_pendingOption, so callers do that first.
CMyCommandLineInfo parse(const std::vector<const char*>& args)
{
    std::vector<const char*> argv{"/usr/bin/gridmule"};
    argv.insert(argv.end(), args.begin(), args.end());
    CMyCommandLineInfo info;
    ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
    return info;
}

class CommandLine : public ::testing::Test {
protected:
    // The pending option is process-wide; every case here starts a new process's parse.
    void SetUp() override { g_pendingOption = PendingOption::None; }
};

} // namespace

TEST_F(CommandLine, PerArgumentAlgorithm)
{
    // A leading dash makes an argument an option even where a value is due: in "-s", "-5" the "-5"
    // is an unknown option, so the row fails and the start line stays 2. Numbers are read
    // leniently: "abc" gives 0 and " 9z" gives 9. 4294967295 wraps to -1 in 32 signed bits.
    // -ofscol keeps taking values until the next option, while -i and --continue take one each, so
    // a second value is an error.
    const Expect cases[] = {
        {{}},
        {{"-i", "/data/run", "-o", "/data/out.xls", "-s", "7", "-n", "Sheet", "-c", "B12", "-d", ";"},
         false, "/data/run", "/data/out.xls", 7, ";", "Sheet", "B12"},
        {{"-I", "in", "-OFSCOL", "3", "-R"}, false, "in", "", 2, "[:space:]", "", "A1", true, {3}},
        {{"-i", "a", "-i", "b"}, false, "b"},
        {{"-ofscol", "3", "5", "-r"}, false, "", "", 2, "[:space:]", "", "A1", true, {3, 5}},
        {{"-ofscol", "3", "x", "-ofscol", " 9z"}, false, "", "", 2, "[:space:]", "", "A1", false, {3, 0, 9}},
        {{"-s", "abc"}, false, "", "", 0},
        {{"-s", "-5"}, true, "", "", 2},
        {{"-ofscol", "-2"}, true},
        {{"-i"}, false},
        {{"-i", "-o", "out.xls"}, false, "", "out.xls"},
        {{"file.prn"}, true},
        {{"-r", "extra"}, true, "", "", 2, "[:space:]", "", "A1", true},
        {{"-i", "a", "b"}, true, "a"},
        {{"-x", "value"}, true},
        {{"/i", "a"}, true},
        {{"-s", "4294967295"}, false, "", "", -1},
        // A scan's earlier parts, in the order given: the first first.
        {{"-i", "run-3", "--continue", "run", "--CONTINUE", "run-2", "-r"}, false, "run-3", "", 2, "[:space:]", "",
         "A1", true, {}, {"run", "run-2"}},
        {{"--continue"}, false},
        {{"-continue", "run"}, true},
        {{"--continue", "a", "b"}, true, "", "", 2, "[:space:]", "", "A1", false, {}, {"a"}},
    };
    for (const auto& c : cases) {
        // GoogleTest calls SetUp once per test, not per row. Without this call, a row ending in a
        // bare "-i" would pass its pending option on to the next row.
        SetUp();
        const CMyCommandLineInfo info = parse(c.args);
        const std::string where = testing::PrintToString(c.args);
        EXPECT_EQ(info.m_bParseError != 0, c.error) << where;
        EXPECT_EQ(info.m_strInputFile, c.input) << where;
        EXPECT_EQ(info.m_strXlsFile, c.xls) << where;
        EXPECT_EQ(info.m_nStartLine, c.startLine) << where;
        EXPECT_EQ(info.m_strDelimiters, c.delimiters) << where;
        EXPECT_EQ(info.m_strSheetName, c.sheet) << where;
        EXPECT_EQ(info.m_strStartCell, c.cell) << where;
        EXPECT_EQ(info.m_bAutoStart != 0, c.autoStart) << where;
        EXPECT_EQ(info.m_arrOfsCol, c.ofscol) << where;
        EXPECT_EQ(info.m_arrContinues, c.continues) << where;
    }
}

TEST_F(CommandLine, ErrorIsNeverClearedAndPendingOptionSurvivesParses)
{
    CMyCommandLineInfo info;
    // The flags say whether the text is an option, its dash already removed, and whether it is the
    // last argument. The unknown "q" sets the error, yet the following "i" and "in" are still
    // stored.
    info.ParseParam("q", true, false);
    info.ParseParam("i", true, false);
    info.ParseParam("in", false, true);
    EXPECT_TRUE(info.m_bParseError);
    EXPECT_EQ(info.m_strInputFile, "in");

    CMyCommandLineInfo first, second;
    // Even as the last argument, "o" stays pending, so the value given to a different object lands
    // in that object's output file.
    first.ParseParam("o", true, true);
    second.ParseParam("late.xls", false, true);
    EXPECT_EQ(second.m_strXlsFile, "late.xls");
    EXPECT_FALSE(second.m_bParseError);
}

TEST_F(CommandLine, ValidLineReplacesTheDialogValuesAnErrorKeepsThem)
{
    JobSettings plain;
    ApplyCommandLine(parse({}), plain);
    EXPECT_EQ(plain.m_nStartLine, 2u);
    EXPECT_EQ(plain.m_strDelimiters, "[:space:]");
    EXPECT_EQ(plain.m_strStartCell, "A1");
    EXPECT_EQ(plain.m_nFilesPerStep, 10u);
    EXPECT_FALSE(plain.m_bLive);

    JobSettings job;
    job.m_strSheetName2 = "kept";
    job.m_nFilesPerStep = 3;
    SetUp();
    // "-1x" counts as an unknown option, so the line fails. The job keeps its own defaults, ","
    // and an empty start cell; applying the info would have brought in "[:space:]" and "A1".
    ApplyCommandLine(parse({"-s", "-1x", "5", "-ofscol", "4", "8"}), job);
    EXPECT_EQ(job.m_strDelimiters, ",") << "an error applies nothing";
    EXPECT_EQ(job.m_strStartCell, "");
    EXPECT_EQ(job.m_nStartLine, 2u);

    SetUp();
    ApplyCommandLine(parse({"-s", "-1", "-r"}), job);
    EXPECT_TRUE(job.m_arrOfsCol.empty()) << "-s -1 is an unknown option";

    SetUp();
    // The blank before -1 keeps it from being taken as an option, so it is read as a number and
    // becomes 4294967295 in the unsigned start line.
    CMyCommandLineInfo info = parse({"-i", "in", "-s", " -1", "-ofscol", "4", "8", "-r"});
    ASSERT_FALSE(info.m_bParseError);
    ApplyCommandLine(info, job);
    EXPECT_EQ(job.m_strInputFile, "in");
    EXPECT_EQ(job.m_nStartLine, 4294967295u) << "the 32 bits as they are";
    EXPECT_EQ(job.m_arrOfsCol, (std::vector<int32_t>{4, 8}));
    EXPECT_TRUE(job.m_bAutoStart);
    // No option sets this field or the files per step, so both must survive a successful apply.
    EXPECT_EQ(job.m_strSheetName2, "kept");
    EXPECT_EQ(job.m_nFilesPerStep, 3u);

    SetUp();
    ApplyCommandLine(parse({"-i", "run-2", "--continue", "run"}), job);
    EXPECT_EQ(job.m_arrContinues, std::vector<std::string>{"run"});
}

// The dialog's one line of earlier parts: each run as typed, in order, the
// blanks around ";" the separator's.
TEST(RunList, OneLineOfRunsAndBack)
{
    const std::vector<std::string> runs = {"/data/run", "/data/a b/run-2", "run-3"};
    EXPECT_EQ(joinruns(runs), "/data/run; /data/a b/run-2; run-3");
    EXPECT_EQ(splitruns(joinruns(runs)), runs);
    // Outer blanks and tabs are trimmed and empty pieces dropped, but the blank inside "a b"
    // stays.
    EXPECT_EQ(splitruns("  /data/run ;;\t/data/a b/run-2;run-3 ; "), runs);
    EXPECT_EQ(splitruns(""), std::vector<std::string>{});
    EXPECT_EQ(splitruns(" ; "), std::vector<std::string>{});
    EXPECT_EQ(joinruns({}), "");
}

TEST(CommandLineError, TextShowsTheWholeLineAndTheUsage)
{
    const char* argv[] = {"/usr/bin/gridmule", "-x", "/data/run"};
    // The comparison is exact, tabs and line breaks included, so any edit to the usage text must
    // be repeated here.
    EXPECT_EQ(CommandLineErrorText(WholeCommandLine(3, argv)),
              "Error in command line paramers:\n/usr/bin/gridmule -x /data/run\n"
              "\nuse: Gridmule.exe <options> <value>\noptions:\n\t-i <inputfile>\n\t-o <outputfile>\n"
              "\t-s <input file start line>\n\t-d <delimitatori>\n\t-n <sheet name>\n\t-c <start cell>\n"
              "\t-r auto start\n\t-ofscol <ofscol1> <ofscol2> ...\n");
}
