#include "signalbridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

int g_pipe[2] = {-1, -1};

void onsignal(int sig)
{
    const char c = static_cast<char>(sig);
    (void)!::write(g_pipe[1], &c, 1);
}

} // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char c;
        while (::read(g_pipe[0], &c, 1) == 1)
            emit(c == SIGUSR1 ? stopRequested() : closeRequested());
    });
    struct sigaction sa{};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGUSR1, SIGTERM, SIGINT})
        sigaction(sig, &sa, nullptr);
}

SignalBridge::~SignalBridge()
{
    for (int sig : {SIGUSR1, SIGTERM, SIGINT})
        std::signal(sig, SIG_DFL);
}
