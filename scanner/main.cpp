// Pulsewalk: steps the delay of a two-channel pulse generator and writes one
// delay file per step, waiting for each step's last data file.
#include <csignal>
#include <cstdio>

#include "pulselink.h"
#include "scan.h"
#include "scanoptions.h"

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onsigint(int) { g_stop.store(true); }

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ScanOptions options;
    if (!parsescanoptions(argc, argv, options, stdout))
        return 1;

    struct sigaction sa{};
    sa.sa_handler = onsigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // A dropped instrument connection must come back as a VISA error, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    return runscan(options, PulseGeneratorResource(), g_stop, stdout);
}
