// Ends a long-running command on SIGINT or SIGTERM through the event loop: the
// signal handler only writes the signal's number into a pipe, and a socket
// notifier on the pipe's other end hands it to the main thread, where the
// command can stop its exchange, write its last log line and return.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace ardel::cli {

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers of SIGINT and SIGTERM; one instance at a time.
    explicit TTerminationSignals(QObject *parent = nullptr);
    // Gives both signals back their default action.
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals &) = delete;
    TTerminationSignals &operator=(const TTerminationSignals &) = delete;

    // False when the pipe or a handler could not be set up (the signals
    // then keep their default action).
    bool Installed() const { return m_installed; }
    // The first signal that came, 0 while none has.
    int Received() const { return m_received; }
    // "SIGINT", "SIGTERM".
    static const char *Name(int signo);

signals:
    // Once, for the first signal. A second one ends the process at once:
    // the handlers are gone by then.
    void received(int signo);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
    int m_received = 0;
};

} // namespace ardel::cli
