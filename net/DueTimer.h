// A timer of an exchange (reply window, resend, broadcast pacing, connection
// lifetime) that knows when it fell due. It acts only once every datagram
// that arrived by then has been handed on (the arrival gate tells), so a
// stall of the main thread cannot make it act on a reply it has in fact
// received. When one of those datagrams restarts or stops it, it does not act
// at all. It never runs a datagram's handler itself: the event loop does, and
// the timer is asked again right after.
#pragma once

#include <QObject>
#include <QTimer>

namespace ardel {

class TArrivalGate;
class TDueTimer;

// Where due timers take their time and their wake-ups from. The program uses
// the steady clock and Qt's timers; tests of the exchanges a clock they move
// by hand, so that the rules run deterministically without sleeping.
class TTimerClock {
public:
    virtual ~TTimerClock() = default;
    virtual qint64 NowNs() const = 0;
    // Calls timer->Expire() once at dueNs; a later Arm or Disarm replaces it.
    virtual void Arm(TDueTimer *timer, qint64 dueNs) = 0;
    virtual void Disarm(TDueTimer *timer) = 0;
};

// Every due timer created while a clock is set runs on it; nullptr: the
// steady clock and Qt's timers (the default).
void SetTimerClock(TTimerClock *clock);
TTimerClock *TimerClock();

class TDueTimer : public QObject {
    Q_OBJECT
public:
    explicit TDueTimer(QObject *parent = nullptr);
    ~TDueTimer() override;

    void SetGate(TArrivalGate *gate);
    TArrivalGate *Gate() const { return m_gate; }

    // QTimer's own names, so the callers read as before.
    void setInterval(int ms);
    int interval() const { return m_interval; }
    void setSingleShot(bool single) { m_timer.setSingleShot(single); }
    bool isSingleShot() const { return m_timer.isSingleShot(); }
    void setTimerType(Qt::TimerType type) { m_timer.setTimerType(type); }
    bool isActive() const { return m_clock ? m_armed : m_timer.isActive(); }
    void start();
    void start(int ms);
    void stop();
    // Steady clock (ns) at which the running timer falls due.
    qint64 DueNs() const { return m_dueNs; }
    // Due by nowNs and not acting: datagrams that arrived later wait.
    bool Overdue(qint64 nowNs) const { return isActive() && m_acting == 0 && m_dueNs <= nowNs; }
    // The gate is going away (no call back into it).
    void ForgetGate() { m_gate = nullptr; }
    // The clock's call at the due time (its own clock only).
    void Expire();

signals:
    void timeout();

private:
    void fired();
    // The wake-up at dueNs (at once when it has passed); the due time stays.
    void wakeAt(qint64 dueNs);

    qint64 nowNs() const;

    QTimer m_timer;
    int m_interval = 0;
    // When the Qt timer was set to fire. A restart that only moves the due
    // time later leaves it running; when it fires early it is set again.
    qint64 m_armedDueNs = 0;
    // Set: the timer runs on this clock instead of m_timer.
    TTimerClock *m_clock = nullptr;
    bool m_armed = false;
    TArrivalGate *m_gate = nullptr;
    qint64 m_dueNs = 0;
    // Its timeout handlers on the stack (a dialog's loop may run there):
    // meanwhile it holds nothing back, and a repeating one does not act
    // again, as a QTimer does not.
    int m_acting = 0;
};

} // namespace ardel
