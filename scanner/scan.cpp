#include "scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "delaytext.h"
#include "eventlog.h"
#include "folderwatch.h"
#include "nivisa.h"
#include "progressline.h"
#include "pulselink.h"
#include "runfilenames.h"
#include "scanoptions.h"
#include "scanrecord.h"
#include "wholefile.h"

namespace {

void fatal(FILE* out, const std::string& resource)
{
    std::fprintf(out, "Fatal Error: %s initialization failed\n", resource.c_str());
}

// Delay file 1 taken for this scan before the instrument is touched; given
// back when the scan ends before its first step wrote it.
class RunClaim {
public:
    explicit RunClaim(std::string path) : m_path(std::move(path)) {}
    ~RunClaim()
    {
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    RunClaim(const RunClaim&) = delete;
    RunClaim& operator=(const RunClaim&) = delete;
    void Keep() { m_kept = true; }
    bool Kept() const { return m_kept; }

private:
    std::string m_path;
    bool m_kept = false;
};

const char kChooseAnother[] = "choose a new run base with -f= or move the earlier files away";

// Data files this recent are an acquisition that runs now.
constexpr time_t kJustWrittenSeconds = 10;

// A scan over files already there would race through its steps and relabel
// the earlier data files. Delay file 1 tells an earlier or running scan; a
// scan record an earlier scan whose files were moved away, whose end would
// end the conversion of this one. Data file 2 without either is data taken
// without a scan: an acquisition started before Pulsewalk (its newest file
// written moments ago), or an earlier one; each is told what to do. A data
// file 1 alone is an acquisition that has just begun: allowed.
bool runbasefree(const RunPath& run, FILE* out)
{
    for (const std::string& file : {run.DelayFile(1), run.ScanRecord()}) {
        struct stat st;
        if (::lstat(file.c_str(), &st) == 0) { // whatever it is, a symlink too
            std::fprintf(out, "Fatal Error: %s exists: the run base holds an earlier scan; %s\n", file.c_str(),
                         kChooseAnother);
            return false;
        }
    }
    struct stat st;
    if (::lstat(run.DataFile(2).c_str(), &st) != 0)
        return true;
    uint32_t newest = 2;
    time_t written = st.st_mtime;
    while (newest < UINT32_MAX && ::lstat(run.DataFile(newest + 1).c_str(), &st) == 0) {
        ++newest;
        written = std::max(written, st.st_mtime);
    }
    const time_t ago = std::time(nullptr) - written;
    if (ago >= 0 && ago < kJustWrittenSeconds)
        std::fprintf(out,
                     "Fatal Error: %s was written %lld s ago: an acquisition is already running on this run base, "
                     "started before the scan. Stop it, start Pulsewalk first and the acquisition once delay file 1 "
                     "is there; or choose a new run base with -f=\n",
                     run.DataFile(newest).c_str(), static_cast<long long>(ago));
    else
        std::fprintf(out, "Fatal Error: %s exists: the run base holds data taken without a scan (no delay file 1, no "
                          "scan record); %s\n",
                     run.DataFile(2).c_str(), kChooseAnother);
    return false;
}

constexpr char kNoInstrument[] =
    "No link to the pulse generator at that address: check that it is on and on the network, and that the address "
    "is its own (PULSEWALK_ADDRESS, or -DPULSEWALK_ADDRESS when building).\n";

bool claimrun(const RunPath& run, double startDelay, FILE* out)
{
    const std::string file = run.DelayFile(1);
    std::string why;
    switch (wholefile::Claim(file, delaytext(startDelay), why)) {
    case wholefile::Outcome::Written: return true;
    case wholefile::Outcome::Taken:
        std::fprintf(out, "Fatal Error: %s exists: another scan has just started on this run base; %s\n",
                     file.c_str(), kChooseAnother);
        return false;
    case wholefile::Outcome::Failed: break;
    }
    std::fprintf(out, "Fatal Error: cannot write %s (%s)\n", file.c_str(), why.c_str());
    return false;
}

// What a scan tells as it goes, besides its own lines.
struct Telling {
    ProgressLine& progress;
    ScanRecord* record;
    uint32_t lastSeen = 0; // the last data file seen
    int finished = 0;      // steps whose last data file came
    double nextDelay = 0;  // the delay of the first step not finished
};

// A word as the shell takes it back: quoted where it holds anything else
// than letters, digits and the marks paths and options are made of.
std::string shellword(const std::string& word)
{
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                                "_./-+=:@%,") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A delay as the pulse generator is given it (six decimals, never in the
// user's locale), without the zeros at its end: what the finished steps were
// set to is what the command sets again.
std::string decimals(double value)
{
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    std::string number = error == std::errc() ? std::string(text, end) : std::string("0");
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number == "-0" ? "0" : number;
}

// The step as the user gave it: the shortest text of the same double.
std::string shortest(double value)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : decimals(value);
}

// The command that finishes a scan that ended before its last step: the
// delays left, from the first step not finished, with the same step and
// files per step, into a run base of its own that holds nothing yet.
std::string finishing(const ScanOptions& options, const Telling& tell)
{
    std::string base;
    for (int n = 2;; ++n) {
        base = options.runBase + "-" + std::to_string(n);
        const RunPath next = splitrunpath(base);
        if (!fileexists(next.DelayFile(1)) && !fileexists(next.DataFile(1)) && !fileexists(next.DataFile(2)) &&
            !fileexists(next.ScanRecord()))
            break;
    }
    return "Pulsewalk " + shellword("-f=" + base) + " " + shellword("-d=" + decimals(tell.nextDelay)) + " " +
           shellword("-s=" + shortest(options.delayStep)) + " -n=" + std::to_string(options.filesPerStep) +
           " -k=" + std::to_string(options.steps - tell.finished);
}

// Waits for the step's last data file; true when it came.
bool waitfor(const std::string& dataFile, const ScanSignals& signals, Telling& tell, FolderWatch& folder)
{
    const auto since = ProgressLine::Clock::now();
    bool waited = false;
    while (!fileexists(dataFile)) {
        if (signals.Ending()) {
            logevent("stopped while waiting for " + dataFile);
            return false;
        }
        if (!waited)
            logevent("waiting for " + dataFile);
        waited = true;
        tell.progress.Waiting(dataFile, since);
        folder.Sleep(FolderWatch::kPollEvery);
    }
    if (waited) {
        const std::chrono::duration<double> took = ProgressLine::Clock::now() - since;
        logeventf("%s came after %.2f s", dataFile.c_str(), took.count());
    }
    return true;
}

// Whether the instrument took the delay just set: its error queue read to the
// end with nothing in it. A refusal names the delay, the instrument's words
// and what to do; no confirmation at all (an empty answer, one that is no
// error entry) is an instrument error. k: the step, -1 for the start-up.
bool confirmed(NI::CNiVisaSession& pulser, int k, double delay, const ScanOptions& options, const std::string& resource,
               FILE* out, Telling& tell)
{
    const ErrorQueue queue = ReadErrorQueue(pulser);
    if (queue.Empty())
        return true;
    tell.progress.Clear();
    const std::string where = k < 0 ? std::string("at start-up") : "at step " + std::to_string(k);
    if (!queue.fault.empty()) {
        std::fprintf(out, "Fatal Error: the delay %.2f ns %s is not confirmed: the pulse generator gave %s\nResource: %s\n",
                     delay, where.c_str(), queue.fault.c_str(), resource.c_str());
        std::fputs("Check that the address is the pulse generator's and that it answers SYSTem:ERRor? as an SCPI "
                   "instrument does.\n",
                   out);
        logeventf("not confirmed %s: %s", where.c_str(), queue.fault.c_str());
        return false;
    }
    const std::string refusal = queue.Errors();
    if (k < 0)
        std::fprintf(out, "Fatal Error: the pulse generator refused the delay 0.00 ns at start-up: %s\nResource: %s\n"
                          "Every scan first sets 0 ns on both channels: set the pulse generator up so that it takes a "
                          "delay of 0 ns (its manual tells how).\n",
                     refusal.c_str(), resource.c_str());
    else if (k == 0)
        std::fprintf(out, "Fatal Error: step %d: the pulse generator refused the delay %.2f ns: %s\nResource: %s\n"
                          "Choose a start delay (-d=) within the range that the pulse generator's manual gives.\n",
                     k, delay, refusal.c_str(), resource.c_str());
    else
        std::fprintf(out, "Fatal Error: step %d: the pulse generator refused the delay %.2f ns: %s\nResource: %s\n"
                          "It took the delays from %.2f to %.2f ns: choose -d=, -s= and -k= so that every delay of the "
                          "scan stays within that range, or within the range that its manual gives.\n",
                     k, delay, refusal.c_str(), resource.c_str(), options.startDelay, delay - options.delayStep);
    logeventf("refused %s: %.2f ns: %s", where.c_str(), delay, refusal.c_str());
    return false;
}

// The steps up to the closing; returns the exit code to close with.
int steps(const ScanOptions& options, const RunPath& run, NI::CNiVisaSession& pulser, const std::string& resource, const ScanSignals& signals,
          RunClaim& claim, FILE* out, Telling& tell)
{
    const auto filesPerStep = static_cast<uint32_t>(options.filesPerStep);
    uint32_t m = filesPerStep; // the step's last data file
    double delay = options.startDelay;
    tell.nextDelay = delay;
    FolderWatch folder(run.folder);
    for (int k = 0; k < options.steps; ++k) {
        const std::string delayFile = run.DelayFile(m - filesPerStep + 1); // its first
        tell.progress.Clear();
        std::fprintf(out, "%d delay=%.2f\n", k, delay);
        std::fflush(out);
        tell.progress.Step(k, delay);
        logeventf("step %d delay %.2f ns", k, delay);
        if (!SetDelay(pulser, delay)) {
            tell.progress.Clear();
            fatal(out, resource);
            return 1;
        }
        // A delay the instrument did not confirm must not label this step's data.
        if (!confirmed(pulser, k, delay, options, resource, out, tell))
            return 1;
        const auto set = ScanRecord::Clock::now();
        // The whole text or nothing: a delay file that could not be written must stop the
        // scan, or the converter would assign the previous step's delay to this one.
        std::string why;
        if (!wholefile::Write(delayFile, delaytext(delay), why)) {
            tell.progress.Clear();
            std::fprintf(out, "Fatal Error: cannot write %s (%s)\n", delayFile.c_str(), why.c_str());
            return 1;
        }
        claim.Keep();
        const std::string dataFile = run.DataFile(m);
        const bool came = waitfor(dataFile, signals, tell, folder);
        const auto seen = ScanRecord::Clock::now();
        if (came) {
            tell.lastSeen = m;
            tell.finished = k + 1;
            tell.nextDelay = delay + options.delayStep; // as the next step's delay is made
        }
        if (tell.record)
            tell.record->Step(k, delay, set, came ? &seen : nullptr);
        delay += options.delayStep;
        m += filesPerStep;
        if (signals.Ending())
            break;
    }
    // A finished scan's last progress line stays as its summary; a stopped
    // scan's goes: it would say the scan is under way, and the finishing
    // command says what is left.
    if (tell.finished < options.steps)
        tell.progress.Clear();
    else
        tell.progress.Done();
    return 0;
}

// The session that a signal ends the call of while it is open: the resource
// manager while it opens the instrument, then the instrument.
class SignalsReach {
public:
    SignalsReach(ScanSignals& signals, ViSession vi) : m_signals(signals) { m_signals.instrument.store(vi); }
    ~SignalsReach() { m_signals.instrument.store(VI_NULL); }
    SignalsReach(const SignalsReach&) = delete;
    SignalsReach& operator=(const SignalsReach&) = delete;

private:
    ScanSignals& m_signals;
};

// Opens the link, runs the steps and closes it; returns the exit code.
int scan(const ScanOptions& options, const RunPath& run, const std::string& resource, ScanSignals& signals, FILE* out,
         RunClaim& claim, Telling& tell)
{
    try {
        logevent("open " + resource);
        NI::CNiVisaResourceManager manager;
        // A signal during the open (a name server or an instrument that does
        // not answer) ends the open through its resource manager.
        const SignalsReach opening(signals, manager.Handle());
        NI::CNiVisaSession pulser(manager, resource);
        const SignalsReach reach(signals, pulser.Handle());
        int code = 1;
        // What an earlier session left in the error queue is not this scan's.
        const ErrorQueue stale = ClearErrorQueue(pulser);
        if (!stale.errors.empty()) {
            logevent("errors left by an earlier session, cleared: " + stale.Errors());
            if (tell.record)
                tell.record->Note("instrument", "errors left by an earlier session, cleared: " + stale.Errors());
        }
        if (!stale.fault.empty()) {
            std::fprintf(out, "Fatal Error: the pulse generator's error queue cannot be read: %s\nResource: %s\n",
                         stale.fault.c_str(), resource.c_str());
            logevent("error queue not read: " + stale.fault);
        } else if (!SetDelay(pulser, 0.0)) {
            fatal(out, resource);
        } else if (confirmed(pulser, -1, 0.0, options, resource, out, tell)) {
            code = steps(options, run, pulser, resource, signals, claim, out, tell);
        }
        // A signal that ends the process leaves the link to the destructors,
        // which destroy it without the closing's words.
        if (signals.terminate.load() != 0) {
            logevent("ended by signal " + std::to_string(signals.terminate.load()) + ": link destroyed");
            return code;
        }
        manager.Close();
        logevent("closed");
        std::fputs("Closed\n", out);
        return code;
    } catch (NI::CNiVisaException* e) {
        tell.progress.Clear();
        // A signal ended the instrument's call: the scan stops there, its
        // link destroyed with the sessions, as the signal asked.
        if (e->GetError() == VI_ERROR_ABORT && signals.Ending()) {
            e->Delete();
            logevent("stopped by a signal while talking to the pulse generator: link destroyed");
            if (signals.terminate.load() == 0)
                std::fputs("Closed\n", out);
            return 0;
        }
        // The VISA exception's own text, which scripts read, then what a user
        // needs to act on it: its line end, and the instrument it concerns.
        std::fprintf(out, "%s\nResource: %s\n", e->GetErrorMessage(), resource.c_str());
        // No link to the instrument: where to look.
        if (e->GetError() == VI_ERROR_RSRC_NFOUND)
            std::fprintf(out, "%s", kNoInstrument);
        logevent(std::string(e->GetErrorMessage()) + " (" + resource + ")");
        e->Delete();
        return 1;
    }
}

} // namespace

int runscan(const ScanOptions& options, const std::string& resource, ScanSignals& signals, FILE* out,
            const ScanExtras& extras)
{
    logevent("start: " + extras.commandLine);
    const RunPath run = splitrunpath(options.runBase);
    if (!runbasefree(run, out) || !claimrun(run, options.startDelay, out)) {
        logevent("refused: the run base is not free");
        return 1;
    }
    int code = 1;
    bool recordWhole = true;
    {
        RunClaim claim(run.DelayFile(1));
        std::string why;
        ProgressLine progress(extras.terminal, options.steps);
        ScanRecord record(run, extras.commandLine, resource, why, [&](const std::string& failure) {
            progress.Clear();
            std::fprintf(stderr, "Pulsewalk: cannot write the scan record %s; the scan goes on without it\n",
                         failure.c_str());
            logevent("scan record not written: " + failure);
        });
        // Said wherever stderr goes: a script that reads the record must learn
        // that it is not there.
        if (!why.empty()) {
            std::fprintf(stderr, "Pulsewalk: no scan record: %s; the scan goes on without it\n", why.c_str());
            logevent("no scan record: " + why);
        }
        Telling tell{progress, why.empty() ? &record : nullptr};
        code = scan(options, run, resource, signals, out, claim, tell);
        // A scan that ended before its last step says how to finish it, on
        // the terminal (or wherever stderr goes) and in its record.
        if (claim.Kept() && tell.finished < options.steps) {
            const std::string command = finishing(options, tell);
            progress.Clear();
            std::fprintf(stderr, "Pulsewalk: the scan ended before step %d of %d; this finishes it:\n%s\n",
                         tell.finished + 1, options.steps, command.c_str());
            logevent("to finish the scan: " + command);
            record.Note("finish", command);
        }
        // The scan's end, in its record and said where the record lacks it.
        record.End(code != 0 ? "error" : signals.Ending() ? "stopped" : "finished", tell.lastSeen);
        if (!record.Failure().empty()) {
            std::fprintf(stderr, "Pulsewalk: the scan record is incomplete: %s\n", record.Failure().c_str());
            logevent("the scan record is incomplete: " + record.Failure());
        }
        recordWhole = why.empty() && record.Failure().empty();
        // A scan that never wrote a delay file gives the run base back whole:
        // its record too, or the next try would be refused for it.
        if (!claim.Kept())
            record.Discard();
    }
    if (code == 0 && !recordWhole)
        return kRecordIncomplete;
    return code;
}
