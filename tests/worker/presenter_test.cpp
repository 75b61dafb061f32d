// What the user reads of a conversion's end, from where its rows are: the
// status line, the one message for each way part of the workbook goes away,
// and the boxes in their order.
#include <gtest/gtest.h>

#include "fakehost.h"
#include "fakeserver.h"
#include "presenter.h"

namespace {

// The state each test starts from, changed field by field where a case needs it. 12 rows are
// finished but only 10 written, so a message that mixes up the two counts shows. The copy has a
// path but neither a time nor a mark that it was made, and modified is left alone: from this state
// the status line tells neither of a copy nor of saved or unsaved rows.
RunOutcome outcome()
{
    RunOutcome o;
    o.workbook = "/lab/day1.ods";
    o.sheets[0] = "Foglio1";
    o.sheets[1] = "Foglio2";
    o.finished = 12;
    o.written = 10;
    o.copy.path = "/lab/day1.copy-of-d1-run.ods";
    return o;
}

} // namespace

TEST(Presenter, TheStatusLineSaysWhereEveryRowIs)
{
    // change edits a fresh outcome(), so no case sees what an earlier one set.
    struct Case {
        const char* what;
        std::function<void(RunOutcome&)> change;
        const char* text;
    };
    const Case cases[] = {
        {"unsaved, copied now", [](RunOutcome& o) { o.modified = true, o.copy.madeNow = true; },
         "Stopped: 12 finished rows in Foglio1 and Foglio2 of day1.ods, unsaved in the office; a copy in "
         "day1.copy-of-d1-run.ods"},
        {"saved, the office could not say", [](RunOutcome&) {},
         "Stopped: 12 finished rows in Foglio1 and Foglio2 of day1.ods"},
        {"one row, and the unfinished one named",
         [](RunOutcome& o) { o.finished = 1, o.modified = false, o.unfinishedRow = 2; },
         "Stopped: 1 finished row in Foglio1 and Foglio2 of day1.ods, saved; row 2 unfinished"},
        {"a copy that could not be made says why", [](RunOutcome& o) { o.copy.failure = "No space left on device"; },
         "Stopped: 12 finished rows in Foglio1 and Foglio2 of day1.ods; no copy: No space left on device"},
    };
    for (const Case& c : cases) {
        RunOutcome o = outcome();
        c.change(o);
        // The whole line is compared, so order and punctuation count: a comma before saved or
        // unsaved, a semicolon before a copy or an unfinished row. The workbook is named without
        // its folder, /lab/day1.ods as day1.ods.
        EXPECT_EQ(Presenter::SummaryText("Stopped", o), c.text) << c.what;
    }
}

// Each way part of the workbook goes away, with the rows held and the last
// copy or without them, and with a held copy that could not be written.
TEST(Presenter, OneMessageForEachWayPartOfTheWorkbookGoesAway)
{
    RunOutcome held = outcome();
    // Each entry is a path and the reason it could not be written; an empty reason means the file
    // was written. Here the .fods holds the rows and the .xlsx is told as a failure beside it.
    held.held = {{"/lab/day1.copy-of-d1-run.fods", ""}, {"/lab/day1.copy-of-d1-run.xlsx", "Disk quota exceeded"}};
    // With a time set, the message also tells of the last copy and up to when its rows reach.
    held.copy.madeAt = "10:05:00";
    // Shared by the three messages for held, and spliced in after a full stop, hence the leading
    // space. It counts the 12 finished rows, not the 10 that reached the workbook.
    const std::string keptText =
        " Its 12 finished rows are kept in \"/lab/day1.copy-of-d1-run.fods\" (the run's cells, written without the "
        "office; \"/lab/day1.copy-of-d1-run.xlsx\" could not be written (Disk quota exceeded)). The rows written up to "
        "10:05:00 are in the copy \"/lab/day1.copy-of-d1-run.ods\".";
    // No rows and nothing held: the sentence about kept rows must vanish, not speak of 0 rows.
    RunOutcome none = outcome();
    none.finished = none.written = 0;

    EXPECT_EQ(Presenter::LossText(Loss::Office, "Binary URP bridge disposed", held),
              "The connection to the office is lost: Binary URP bridge disposed. Nothing more is written into "
              "\"/lab/day1.ods\"; what was written into it was unsaved, and went with the office if the office has "
              "ended." + keptText + " Start the office again (or wait until it answers), then press Start.");
    // Two counts in one message: 10 rows went with the workbook, 12 are kept in the held file.
    EXPECT_EQ(Presenter::LossText(Loss::WorkbookClosed, "closed", held),
              "The workbook \"/lab/day1.ods\" has been closed in the office. The 10 finished rows written into it went "
              "with it, unless it was saved first; nothing more is written." + keptText +
                  " The run's files are all still there: press Start to convert them again into the workbook.");
    EXPECT_EQ(Presenter::LossText(Loss::WorkbookClosed, "closed", none),
              "The workbook \"/lab/day1.ods\" has been closed in the office. No finished row had been written into it "
              "yet; nothing more is written. The run's files are all still there: press Start to convert them again "
              "into the workbook.");
    // The detail passed in opens the sentence, and the workbook's path is joined straight onto it,
    // so it has to end in "workbook" without a full stop.
    EXPECT_EQ(Presenter::LossText(Loss::SheetGone, "The sheet Foglio2 is no longer in the workbook", held),
              "The sheet Foglio2 is no longer in the workbook \"/lab/day1.ods\" (deleted or renamed in the office): "
              "nothing more is written into the workbook, and what was written into that sheet went with it, unless it "
              "was only renamed." + keptText + " The run's files are all still there: put the sheet back, or name "
              "another in the dialog, then press Start to convert them again.");
    // Held files were tried but both failed, which differs from nothing held: the user has to read
    // that the rows are not kept, and why for each file.
    RunOutcome lostBoth = outcome();
    lostBoth.held = {{"/lab/a.fods", "Read-only file system"}, {"/lab/a.xlsx", "Read-only file system"}};
    // The status line names just the held file that was written, without its folder; the failed
    // .xlsx is left to the message box.
    EXPECT_EQ(Presenter::LossSummary(Loss::SheetGone, held),
              "Ended, a sheet is gone from the workbook: 12 finished rows kept in day1.copy-of-d1-run.fods");
    EXPECT_EQ(Presenter::LossSummary(Loss::WorkbookClosed, none), "Ended, the workbook was closed in the office: no finished row");
    EXPECT_EQ(Presenter::LossSummary(Loss::Office, lostBoth), "Ended, the office is lost: 12 finished rows not kept (see the message)");
    // Only the clause with the two reasons is looked for here; the text around it is compared in
    // full above.
    EXPECT_NE(Presenter::LossText(Loss::Office, "gone", lostBoth)
                  .find(" Its 12 finished rows are not kept: \"/lab/a.fods\" could not be written (Read-only file "
                        "system); \"/lab/a.xlsx\" could not be written (Read-only file system)."),
              std::string::npos);
}

// What reaches the user, in order: one box an event, the results and the
// status line after where the rows are, nothing once the worker is let go.
TEST(Presenter, WhatReachesTheUser)
{
    FakeServer server;
    FakeHost host(server);
    Presenter presenter(host);
    RunOutcome o = outcome();
    o.modified = true;
    // FakeHost runs each report at once on the calling thread, so what was shown can be read right
    // after the call, without a wait.
    presenter.WhereTheRowsAre("Stopped", o);
    EXPECT_TRUE(host.Texts().empty()) << "the status line, no box";
    EXPECT_EQ(host.LastSummary(), "Stopped: 12 finished rows in Foglio1 and Foglio2 of day1.ods, unsaved in the office");
    // One entry, the workbook itself: o has no held files and its copy was not made, so neither is
    // listed.
    ASSERT_EQ(host.KeptFiles().size(), 1u);
    EXPECT_EQ(host.KeptFiles()[0].path, "/lab/day1.ods");
    EXPECT_EQ(host.KeptFiles()[0].note, "12 finished rows, unsaved");

    // The last argument says whether the worker has been let go. The same loss is told twice,
    // first with true, then with false, so that flag alone decides whether a box appears.
    presenter.Lost(Loss::Office, "gone", o, true);
    EXPECT_TRUE(host.Texts().empty()) << "the dialog let the worker go: nothing is shown";
    presenter.Lost(Loss::Office, "gone", o, false);
    EXPECT_EQ(host.KeptFiles().back().note, "the office is lost: unsaved rows went with it");
    EXPECT_EQ(host.LastSummary(), "Ended, the office is lost: 12 finished rows not kept (see the message)");
    // The first text is for the box and the second, shorter one for the status line.
    presenter.NotStarted("Not started: why. What to do.", "Not started: why");
    // One box from the second Lost and one from NotStarted; the Lost with true added none.
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[0].icon, MsgIcon::Error);
    EXPECT_EQ(host.Messages()[0].caption, "TallyApp");
    EXPECT_EQ(host.Messages()[1].text, "Not started: why. What to do.");
    EXPECT_EQ(host.LastSummary(), "Not started: why");

    // The host says yes to both questions, so the No below can come only from the callback that
    // tells of a stop.
    host.answerYes = true;
    EXPECT_TRUE(presenter.Ask("Empty them?", [] { return false; }));
    EXPECT_FALSE(presenter.Ask("Empty them?", [] { return true; })) << "Stop while it waited is a No";
}
