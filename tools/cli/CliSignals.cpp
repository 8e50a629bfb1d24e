#include "tools/cli/CliSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ardel::cli {

namespace {

// The pipe's ends; -1 while no instance exists. Only the write end is used
// inside the handler.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;

constexpr int kSignals[] = {SIGINT, SIGTERM};

extern "C" void onTerminationSignal(int signo)
{
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        // A full pipe already holds a wake-up; nothing is lost by dropping this one.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void restoreDefaults()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_readFd >= 0)
        return; // another instance owns the handlers
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (int s : kSignals)
        ok = ::sigaction(s, &sa, nullptr) == 0 && ok;
    if (!ok) {
        restoreDefaults();
        return;
    }
    m_notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TTerminationSignals::readPipe);
    m_installed = true;
}

TTerminationSignals::~TTerminationSignals()
{
    if (!m_installed)
        return;
    restoreDefaults();
    delete m_notifier;
    const int w = g_writeFd;
    g_writeFd = -1;
    ::close(w);
    ::close(g_readFd);
    g_readFd = -1;
}

const char *TTerminationSignals::Name(int signo)
{
    switch (signo) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "signal";
    }
}

void TTerminationSignals::readPipe()
{
    unsigned char bytes[16];
    int first = 0;
    ssize_t n;
    while ((n = ::read(g_readFd, bytes, sizeof bytes)) > 0)
        if (first == 0)
            first = bytes[0];
    if (first == 0 || m_received != 0)
        return;
    m_received = first;
    // The next Ctrl+C ends the process at once, should the clean end hang.
    restoreDefaults();
    emit received(first);
}

} // namespace ardel::cli
