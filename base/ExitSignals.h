// SIGTERM, SIGINT and SIGHUP as an ordinary event: the handler only writes
// the signal's number into a pipe, and the event loop calls the host's
// callback, which ends the program the way its own exit does (the window
// closes as its exit button closes it; the client writes its log and ends).
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace ardel {

class TExitSignals : public QObject {
public:
    // Installs the handlers; the callback runs on the thread of the object,
    // once per signal that arrives.
    explicit TExitSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TExitSignals() override;

    bool Active() const { return m_notifier != nullptr; }

private:
    void readPipe();

    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace ardel
