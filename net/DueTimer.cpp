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
    if (!m_timer.isSingleShot()) {
        m_armed = true;
        m_clock->Arm(this, m_dueNs + qint64(m_interval) * 1000000);
    }
    fired();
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
    ++m_generation;
    m_dueNs = nowNs() + qint64(m_interval) * 1000000;
    if (m_clock) {
        m_armed = true;
        m_clock->Arm(this, m_dueNs);
        return;
    }
    // The reply window starts over with every reply: a running Qt timer that
    // falls due no later is left as it is (see fired), which saves taking it
    // out of the event loop's timer list and putting it back each time.
    if (m_timer.isActive() && m_armedDueNs <= m_dueNs)
        return;
    m_armedDueNs = m_dueNs;
    m_timer.start(m_interval);
}

void TDueTimer::start(int ms)
{
    m_interval = ms;
    start();
}

void TDueTimer::stop()
{
    ++m_generation;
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
    if (!m_clock) {
        // Not due yet: started again since the Qt timer was set, or woken
        // early (a coarse timer type set by the owner). It acts at its due
        // time, never before: what arrives until then comes first.
        const qint64 restNs = m_dueNs - nowNs();
        if (restNs > 0) {
            m_armedDueNs = m_dueNs;
            m_timer.start(int((restNs + 999999) / 1000000));
            return;
        }
    }
    const quint64 generation = m_generation;
    const qint64 due = m_dueNs;
    // The next due time of a repeating timer counts from this one.
    if (!m_timer.isSingleShot()) {
        m_dueNs = nowNs() + qint64(m_interval) * 1000000;
        if (!m_clock) {
            m_armedDueNs = m_dueNs;
            // Set for a rest above: back to the whole interval.
            if (m_timer.interval() != m_interval)
                m_timer.start(m_interval);
        }
    }
    QPointer<TDueTimer> self(this);
    if (m_gate) {
        m_gate->HandleArrivedBefore(due);
        if (!self || generation != m_generation)
            return;
    }
    m_acting = true;
    emit timeout();
    if (!self)
        return;
    m_acting = false;
    if (m_gate)
        m_gate->TimerActed();
}

} // namespace ardel
