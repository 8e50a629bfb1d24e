/*
 * Turns exit signals into ordinary events through a self-pipe: the handler writes one byte per
 * signal, a socket notifier on the read end wakes the event loop, and readPipe drains the pipe and
 * calls the callback once per byte. The pipe is process-wide, made by the first instance and
 * reused by later ones.
 */
#include "base/ExitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ardel {

namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

void OnExitSignal(int sig)
{
    // write may change errno; restoring it leaves the interrupted code's errno as it was.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    (void)!::write(g_pipe[1], &b, 1);
    errno = saved;
}

} // namespace

TExitSignals::TExitSignals(std::function<void(int)> onSignal, QObject *parent) : QObject(parent), m_onSignal(std::move(onSignal))
{
    // When pipe2 fails, no notifier is made and no handler installed, so Active() reports false.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TExitSignals::readPipe);
    struct sigaction sa {};
    sa.sa_handler = OnExitSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int s : kExitSignals)
        ::sigaction(s, &sa, nullptr);
}

TExitSignals::~TExitSignals()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    if (m_notifier)
        for (int s : kExitSignals)
            ::sigaction(s, &dfl, nullptr);
}

void TExitSignals::readPipe()
{
    unsigned char b[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], b, sizeof b);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            if (m_onSignal)
                m_onSignal(b[i]);
    }
}

} // namespace ardel
