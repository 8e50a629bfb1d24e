/*
 * A timer clock for tests whose time moves only when a test fires timers or sets it. Each armed
 * timer is kept under its pointer with its due time and an arm number that grows with every Arm
 * call; that number orders timers due at the same time and tells a new arming from an old one. The
 * constructor installs the clock through SetTimerClock. Each Fire call removes the timer's entry
 * before calling Expire, so a timer that arms itself again from Expire gets a fresh entry.
 */
#include "tests/common/ManualClock.h"

#include <algorithm>
#include <vector>

namespace ardel::test {

TManualClock::TManualClock()
{
    SetTimerClock(this);
}

TManualClock::~TManualClock()
{
    // Clears the installed clock only while it is still this one, so a clock installed later stays
    // installed.
    if (TimerClock() == this)
        SetTimerClock(nullptr);
}

void TManualClock::Arm(TDueTimer *timer, qint64 dueNs)
{
    // operator[] replaces an earlier entry, so arming again moves the timer and gives it a newer
    // order.
    m_armed[timer] = Armed{dueNs, ++m_armCount};
}

void TManualClock::Disarm(TDueTimer *timer)
{
    m_armed.erase(timer);
}

qint64 TManualClock::NextDueNs() const
{
    // -1 stands for "none armed", so the first armed timer always replaces it.
    qint64 next = -1;
    for (const auto &[timer, armed] : m_armed)
        if (next < 0 || armed.DueNs < next)
            next = armed.DueNs;
    return next;
}

bool TManualClock::FireNextDueBy(qint64 limitNs)
{
    TDueTimer *first = nullptr;
    Armed firstArmed{};
    for (const auto &[timer, armed] : m_armed) {
        if (armed.DueNs > limitNs)
            continue;
        if (!first || armed.DueNs < firstArmed.DueNs || (armed.DueNs == firstArmed.DueNs && armed.Order < firstArmed.Order)) {
            first = timer;
            firstArmed = armed;
        }
    }
    if (!first)
        return false;
    const qint64 firstDue = firstArmed.DueNs;
    m_armed.erase(first);
    // Time never goes back: a timer due at 5 fired when now is 8 leaves now at 8.
    if (firstDue > m_nowNs)
        m_nowNs = firstDue;
    // Expire re-arms a repeating timer through Arm.
    first->Expire();
    return true;
}

void TManualClock::FireEachDueBy(qint64 limitNs)
{
    // The due set is taken up front, so timers armed while these fire are not in it.
    std::vector<std::pair<Armed, TDueTimer *>> due;
    for (const auto &[timer, armed] : m_armed)
        if (armed.DueNs <= limitNs)
            due.emplace_back(armed, timer);
    std::sort(due.begin(), due.end(), [](const auto &a, const auto &b) {
        return a.first.DueNs != b.first.DueNs ? a.first.DueNs < b.first.DueNs : a.first.Order < b.first.Order;
    });
    for (const auto &[armed, timer] : due) {
        // Stopped, started again or deleted by an earlier one: not this call's.
        const auto it = m_armed.find(timer);
        // A different order number means the timer was armed again after the snapshot; that arming
        // waits for a later call.
        if (it == m_armed.end() || it->second.Order != armed.Order)
            continue;
        m_armed.erase(it);
        if (armed.DueNs > m_nowNs)
            m_nowNs = armed.DueNs;
        timer->Expire();
    }
}

} // namespace ardel::test
