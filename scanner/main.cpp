// Pulsewalk: steps the delay of a two-channel pulse generator and writes one
// delay file per step, waiting for each step's last data file.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "eventlog.h"
#include "pulselink.h"
#include "scan.h"
#include "scanoptions.h"

namespace {

ScanSignals g_signals;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void onsigint(int) { g_signals.stop.store(true); }
void onterminate(int signo) { g_signals.terminate.store(signo); }

void handle(int signo, void (*handler)(int))
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ScanOptions options;
    if (!parsescanoptions(argc, argv, options, stdout))
        return 1;

    handle(SIGINT, onsigint);
    // A script's kill, a logout or a closed terminal: the instrument keeps only
    // a few links, so ours is destroyed before the process ends by the signal.
    handle(SIGTERM, onterminate);
    handle(SIGHUP, onterminate);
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
    if (const int signo = g_signals.terminate.load()) {
        std::fflush(stdout);
        std::signal(signo, SIG_DFL);
        std::raise(signo);
    }
    return code;
}
