#pragma once
// Every text a user reads of a conversion, and every box, made here from
// what happened and where the run's rows are: one message an event, the line
// that helps with it, and the status line, the log and the list of results
// told alike.
#include <string>

#include "convertthread.h"
#include "messagebox.h"
#include "runoutcome.h"

// How part of the workbook went away: each ends the conversion with one message.
enum class Loss {
    Office,         // the office went away, or stopped answering and was cut off
    WorkbookClosed, // the user closed the workbook in the office
    SheetGone,      // a sheet the run writes into was deleted or renamed there
};

class Presenter {
public:
    // The worker's boxes keep their own caption beside the program's title, and
    // "App Stoped" keeps its spelling: users and their scripts know them so.
    static constexpr char kCaption[] = "TallyApp";

    explicit Presenter(WorkerReports& reports) : m_reports(reports) {}

    // A box, logged; it returns once dismissed.
    void Box(const std::string& caption, const std::string& text, MsgIcon icon);
    void Error(const std::string& text) { Box(kCaption, text, MsgIcon::Error); }
    void AppStopped() { Box(kCaption, "App Stoped", MsgIcon::Information); }
    // Nothing was started: why, with what to do, and the status line's words.
    void NotStarted(const std::string& text, const std::string& summary);
    // The user's word; Stop while it waits is a No (stopped: read once answered).
    bool Ask(const std::string& question, const std::function<bool()>& stopped);
    void Summary(const std::string& text);
    // A file that holds results, for the list of results.
    void Kept(const std::string& what, const std::string& path, const std::string& note);

    // How the conversion ended (or stands), and where its rows are.
    void WhereTheRowsAre(const std::string& how, const RunOutcome& outcome);
    // Part of the workbook went away (why: the office's words): one message;
    // none when the dialog has let the worker go (abandoned).
    void Lost(Loss loss, const std::string& why, const RunOutcome& outcome, bool abandoned);

    // The texts alone, as the user reads them.
    static std::string SummaryText(const std::string& how, const RunOutcome& outcome);
    static std::string LossText(Loss loss, const std::string& why, const RunOutcome& outcome);
    // The status line after a loss: the rows only where they are now.
    static std::string LossSummary(Loss loss, const RunOutcome& outcome);

private:
    void Report(std::function<void(WorkerView&)> report) { m_reports.Report(std::move(report)); }

    WorkerReports& m_reports;
};
