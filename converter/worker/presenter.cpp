/*
 * Turns a conversion's outcome into the words a user reads and passes them on through the worker's
 * reports. A RunOutcome goes in; the helpers below build phrases from its row counts, its paths
 * and the state of the workbook, and the static text functions join these into whole messages.
 * Boxes are logged and hold the caller until they are dismissed, while status lines and results
 * entries are queued for the view's thread. That difference decides the order of calls: what must
 * be visible while a box is open has to be reported before it.
 */
#include "presenter.h"

#include "eventlog.h"
#include "runfilenames.h"

namespace {

std::string finishedrows(int32_t rows) { return std::to_string(rows) + (rows == 1 ? " finished row" : " finished rows"); }

// The state of the workbook's rows: whether the office holds them unsaved,
// and the row that holds no data.
std::string rowstate(const RunOutcome& o)
{
    // An empty modified means that the state is not known, so neither word is said; an
    // unfinishedRow of 0 means there is none. With modified true and row 14 open this gives ",
    // unsaved in the office; row 14 unfinished".
    return (!o.modified ? "" : *o.modified ? ", unsaved in the office" : ", saved") +
           (o.unfinishedRow ? "; row " + std::to_string(o.unfinishedRow) + " unfinished" : "");
}

// Where the rows held are, written without the office, and the last copy.
std::string keptwithouttheoffice(const RunOutcome& o)
{
    // An empty why marks a file that was written. Two such files, a and b, make kept read "a" and
    // "b" with their quotes, while failures are collected apart, each with its reason.
    std::string kept, failed;
    for (const RunOutcome::Held& h : o.held) {
        if (h.why.empty())
            kept += (kept.empty() ? "\"" : " and \"") + h.path + "\"";
        else
            failed += (failed.empty() ? "\"" : "; \"") + h.path + "\" could not be written (" + h.why + ")";
    }
    // Each sentence added here starts with a space, so callers append the result straight after a
    // full stop, and an empty result leaves their text intact.
    std::string text;
    if (o.finished > 0) {
        const std::string these =
            o.finished == 1 ? "Its finished row is" : "Its " + std::to_string(o.finished) + " finished rows are";
        text = kept.empty() ? " " + these + " not kept: " + failed + "."
                            : " " + these + " kept in " + kept + " (the run's cells, written without the office" +
                                  (failed.empty() ? "" : "; " + failed) + ").";
    }
    // The copy is told even when no row is finished: it depends on madeAt alone.
    if (!o.copy.madeAt.empty())
        text += " The rows written up to " + o.copy.madeAt + " are in the copy \"" + o.copy.path + "\".";
    return text;
}


// How the conversion ended and where its rows are, files named by `name`.
std::string rowsat(const std::string& how, const RunOutcome& o, std::string (*name)(const std::string&))
{
    // A copy that could not be made is said with why: the user counts on it.
    const std::string copy = o.copy.madeNow             ? "; a copy in " + name(o.copy.path)
                             : o.copy.failure.empty() ? ""
                                                      : "; no copy: " + o.copy.failure;
    return how + ": " + finishedrows(o.finished) + " in " + o.sheets[0] + " and " + o.sheets[1] + " of " +
           name(o.workbook) + rowstate(o) + copy;
}

// Has the signature of filenameof, so that rowsat can take either as its name argument.
std::string wholepath(const std::string& path) { return path; }

} // namespace

void Presenter::Box(const std::string& caption, const std::string& text, MsgIcon icon)
{
    // Logged first, because ShowMessage returns only once the user has dismissed the box.
    logevent("box \"" + caption + "\": " + text);
    m_reports.ShowMessage(caption, text, icon);
}

void Presenter::NotStarted(const std::string& text, const std::string& summary)
{
    Error(text);
    Summary(summary);
}

bool Presenter::Ask(const std::string& question, const std::function<bool()>& stopped)
{
    logevent("asked: " + question);
    // The short circuit reads stopped() only after a Yes. A Yes overtaken by Stop is therefore
    // returned, and logged, as a No.
    const bool yes = m_reports.Ask(m_reports.AppTitle(), question) && !stopped();
    logevent(yes ? "answered: empty them" : "answered: keep them; nothing started");
    return yes;
}

void Presenter::Summary(const std::string& text)
{
    // The text is captured by value: the report runs later, when the caller's string may be gone.
    Report([text](WorkerView& v) { v.OnSummary(text); });
}

void Presenter::Kept(const std::string& what, const std::string& path, const std::string& note)
{
    Report([=](WorkerView& v) { v.OnKept(what, path, note); });
}


std::string Presenter::SummaryText(const std::string& how, const RunOutcome& o) { return rowsat(how, o, filenameof); }

void Presenter::WhereTheRowsAre(const std::string& how, const RunOutcome& o)
{
    // The log names the whole paths.
    logevent(rowsat(how, o, wholepath));
    const std::string note = finishedrows(o.finished) + (!o.modified ? "" : *o.modified ? ", unsaved" : ", saved") +
                             (o.unfinishedRow ? "; row " + std::to_string(o.unfinishedRow) + " unfinished" : "");
    Kept("Workbook", o.workbook, note);
    Summary(SummaryText(how, o));
}

std::string Presenter::LossText(Loss loss, const std::string& why, const RunOutcome& o)
{
    const std::string kept = keptwithouttheoffice(o);
    switch (loss) {
    case Loss::Office:
        return "The connection to the office is lost: " + why + ". Nothing more is written into \"" + o.workbook +
               "\"; what was written into it was unsaved, and went with the office if the office has ended." + kept +
               " Start the office again (or wait until it answers), then press Start.";
    // This case counts the rows written into the workbook, whereas kept counts the finished ones.
    // With 3 written and 5 finished, the message says that 3 went with the workbook and tells
    // where the 5 are.
    case Loss::WorkbookClosed:
        return "The workbook \"" + o.workbook + "\" has been closed in the office. " +
               (o.written == 0 ? std::string("No finished row had been written into it yet")
                               : "The " + finishedrows(o.written) + " written into it went with it, unless it was saved first") +
               "; nothing more is written." + kept +
               " The run's files are all still there: press Start to convert them again into the workbook.";
    // Here why opens the sentence and the workbook's name follows it directly, so its wording must
    // lead into that name.
    case Loss::SheetGone:
        return why + " \"" + o.workbook +
               "\" (deleted or renamed in the office): nothing more is written into the workbook, and what was written "
               "into that sheet went with it, unless it was only renamed." +
               kept +
               " The run's files are all still there: put the sheet back, or name another in the dialog, then press "
               "Start to convert them again.";
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return why;
}

std::string Presenter::LossSummary(Loss loss, const RunOutcome& o)
{
    std::string text = loss == Loss::Office           ? "Ended, the office is lost: "
                       : loss == Loss::WorkbookClosed ? "Ended, the workbook was closed in the office: "
                                                      : "Ended, a sheet is gone from the workbook: ";
    if (o.finished == 0)
        return text + "no finished row";
    std::string kept;
    // Only files that were written are named; if there are none, the line points to the message,
    // where LossText gives the reasons.
    for (const RunOutcome::Held& h : o.held)
        if (h.why.empty())
            kept += (kept.empty() ? "" : " and ") + filenameof(h.path);
    return text + finishedrows(o.finished) + (kept.empty() ? " not kept (see the message)" : " kept in " + kept);
}

void Presenter::Lost(Loss loss, const std::string& why, const RunOutcome& outcome, bool abandoned)
{
    // Returns before anything is reported, so an abandoned worker leaves the results and the
    // status line untouched too.
    if (abandoned)
        return;
    // The results and the status line first: they are right while the message waits.
    Kept("Workbook", outcome.workbook,
         loss == Loss::Office           ? "the office is lost: unsaved rows went with it"
         : loss == Loss::WorkbookClosed ? "closed in the office: unsaved rows went with it"
                                        : "a sheet is gone: its rows went with it");
    Summary(LossSummary(loss, outcome));
    Error(LossText(loss, why, outcome));
}
