// Pulsewalk: steps the delay of a two-channel pulse generator and writes one
// delay file per step, waiting for each step's last data file.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "eventlog.h"
#include "pulselink.h"
#include "scan.h"
#include "scanoptions.h"

namespace {

ScanSignals g_signals;

// Ctrl-C, a script's kill, a logout or a closed terminal: taken by a thread of
// their own, so that besides telling the scan they can end the instrument's
// call under way, which would otherwise hold the scan for its whole time-out.
// SIGTERM and SIGHUP end it at once: the instrument keeps only a few links, and
// ours is destroyed before the process ends by the signal. Ctrl-C lets the
// step under way finish, which takes an instrument that answers a few
// milliseconds; a scan still talking to the instrument after kCtrlCGrace is
// stuck there, and its call is ended.
sigset_t scansignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signo : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signo);
    return set;
}

constexpr auto kCtrlCGrace = std::chrono::milliseconds(500);

void endinstrumentcall()
{
    if (const ViSession vi = g_signals.instrument.load(); vi != VI_NULL)
        viTerminate(vi, 0, VI_NULL);
}

void takesignals()
{
    const sigset_t set = scansignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr); // in every thread made after this one
    std::thread([set] {
        using Clock = std::chrono::steady_clock;
        std::optional<Clock::time_point> graceEnds;
        for (;;) {
            timespec wait{1, 0};
            if (graceEnds) {
                const auto left = std::max(*graceEnds - Clock::now(), Clock::duration::zero());
                wait.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(left).count();
                wait.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() % 1000000000;
            }
            const int signo = sigtimedwait(&set, nullptr, &wait);
            if (signo == SIGINT) {
                g_signals.stop.store(true);
                if (!graceEnds)
                    graceEnds = Clock::now() + kCtrlCGrace;
            } else if (signo > 0) {
                g_signals.terminate.store(signo);
                endinstrumentcall();
            } else if (graceEnds && Clock::now() >= *graceEnds) {
                graceEnds.reset();
                endinstrumentcall();
            }
        }
    }).detach();
}

// Ends the process by the signal that ended the scan, as its sender expects.
[[noreturn]] void endby(int signo)
{
    std::fflush(stdout);
    std::signal(signo, SIG_DFL);
    const sigset_t set = scansignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signo);
    std::_Exit(128 + signo);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs("Defaults: -d=0 -s=0.1 -n=10 -k=260. The pulse generator: PULSEWALK_ADDRESS (VISA_VXI11_PORT for\n"
                   "an instrument without a portmapper, such as simpulsegen). Every option, the scan record and the\n"
                   "exit status: man Pulsewalk\n",
                   stdout);
        return 0;
    }
    ScanOptions options;
    if (!parsescanoptions(argc, argv, options, stdout))
        return 1;

    takesignals();
    // A dropped instrument connection must come back as a VISA error, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit must fail the delay file's write with its message.
    std::signal(SIGXFSZ, SIG_IGN);

    const char* logPath = std::getenv("TALLYFOLD_LOG");
    installlog("Pulsewalk", logfile(logPath ? logPath : ""));
    ScanExtras extras;
    extras.terminal = ::isatty(STDERR_FILENO) ? stderr : nullptr;
    for (int i = 0; i < argc; ++i)
        extras.commandLine += (i ? " " : "") + std::string(argv[i]);
    const int code = runscan(options, PulseGeneratorResource(), g_signals, stdout, extras);
    if (const int signo = g_signals.terminate.load())
        endby(signo);
    return code;
}
