#include "net/DueTimer.h"

#include "net/Datagram.h"

#include <QPointer>

#include <chrono>

namespace ardel {

qint64 SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {
TTimerClock *g_clock = nullptr;
}

void SetTimerClock(TTimerClock *clock)
{
    g_clock = clock;
}

TTimerClock *TimerClock()
{
    return g_clock;
}

TDueTimer::TDueTimer(QObject *parent) : QObject(parent), m_clock(g_clock)
{
    // A coarse Qt timer may wake up to 5 % of its interval early (25 ms of a
    // 500 ms reply window); a precise one never does.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TDueTimer::fired);
}

TDueTimer::~TDueTimer()
{
    if (m_clock && m_armed)
        m_clock->Disarm(this);
    SetGate(nullptr);
}

qint64 TDueTimer::nowNs() const
{
    return m_clock ? m_clock->NowNs() : SteadyNowNs();
}

void TDueTimer::Expire()
{
    if (!m_clock || !m_armed)
        return;
    m_armed = false;
    fired();
}

void TDueTimer::wakeAt(qint64 dueNs)
{
    if (m_clock) {
        m_armed = true;
        m_clock->Arm(this, dueNs);
        return;
    }
    const qint64 restNs = dueNs - nowNs();
    m_armedDueNs = dueNs;
    m_timer.start(restNs > 0 ? int((restNs + 999999) / 1000000) : 0);
}

void TDueTimer::SetGate(TArrivalGate *gate)
{
    if (gate == m_gate)
        return;
    if (m_gate)
        m_gate->RemoveTimer(this);
    m_gate = gate;
    if (m_gate)
        m_gate->AddTimer(this);
}

void TDueTimer::setInterval(int ms)
{
    m_interval = ms;
    if (m_clock || !m_timer.isActive()) {
        m_timer.setInterval(ms);
        return;
    }
    // As QTimer does: a running timer starts over with the new interval.
    start();
}

void TDueTimer::start()
{
    m_dueNs = nowNs() + qint64(m_interval) * 1000000;
    // The reply window starts over with every reply: a running Qt timer that
    // wakes no later is left as it is (fired sets it again), which saves
    // taking it out of the event loop's timer list and putting it back each
    // time.
    if (!m_clock && m_timer.isActive() && m_armedDueNs <= m_dueNs)
        return;
    wakeAt(m_dueNs);
}

void TDueTimer::start(int ms)
{
    m_interval = ms;
    start();
}

void TDueTimer::stop()
{
    if (m_clock) {
        if (m_armed)
            m_clock->Disarm(this);
        m_armed = false;
        return;
    }
    m_timer.stop();
}

void TDueTimer::fired()
{
    const qint64 now = nowNs();
    // Not due yet: started again since the wake-up was set, or woken early
    // (a coarse timer type set by the owner). It acts at its due time, never
    // before: what arrives until then comes first.
    if (m_dueNs > now) {
        wakeAt(m_dueNs);
        return;
    }
    const bool repeating = !m_timer.isSingleShot();
    if (m_acting > 0 && repeating) {
        // Its handler is still on the stack (a dialog's loop): as a QTimer,
        // it does not act again meanwhile.
        m_dueNs = now + qint64(m_interval) * 1000000;
        wakeAt(m_dueNs);
        return;
    }
    if (m_gate && m_gate->WaitingBefore(m_dueNs)) {
        // What arrived in time goes first. The gate has the event loop hand
        // it on, and the loop runs the handlers; then this timer is asked
        // again, at once. A handler that starts or stops it decides instead.
        wakeAt(now);
        return;
    }
    if (repeating) {
        // The next due time counts from this one's action.
        m_dueNs = now + qint64(m_interval) * 1000000;
        if (m_clock)
            wakeAt(m_dueNs);
        else if (m_timer.interval() != m_interval) // set for a rest or a retry
            wakeAt(m_dueNs);
        else
            m_armedDueNs = m_dueNs; // Qt's repeating timer goes on by itself
    }
    QPointer<TDueTimer> self(this);
    ++m_acting;
    emit timeout();
    if (!self)
        return;
    --m_acting;
    if (m_gate)
        m_gate->TimerActed();
}

} // namespace ardel
