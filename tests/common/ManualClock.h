// A clock for the due timers that only moves when a test moves it, so the
// exchanges' timing rules run the same way on every machine and without
// sleeping.
#pragma once

#include "net/DueTimer.h"

#include <map>

namespace ardel::test {

class TManualClock : public TTimerClock {
public:
    // Installs itself for every due timer created from now on; the
    // destructor puts the steady clock back.
    TManualClock();
    ~TManualClock() override;
    TManualClock(const TManualClock &) = delete;
    TManualClock &operator=(const TManualClock &) = delete;

    qint64 NowNs() const override { return m_nowNs; }
    void Arm(TDueTimer *timer, qint64 dueNs) override;
    void Disarm(TDueTimer *timer) override;

    // The earliest due time of an armed timer, or -1 when none is armed.
    qint64 NextDueNs() const;
    // Sets the time without firing anything (the main thread is busy).
    void SetNow(qint64 nowNs) { m_nowNs = nowNs; }
    // Fires the timer due first if it is due by limitNs; the time stays
    // where it is when it is already past the due time (a late timer),
    // otherwise it moves to the due time. False when none was due.
    bool FireNextDueBy(qint64 limitNs);
    // Fires, in due order, each timer that is due by limitNs now, once: one
    // that arms itself again meanwhile waits for the next call.
    void FireEachDueBy(qint64 limitNs);

private:
    struct Armed {
        qint64 DueNs;
        // Timers due at the same time fire in the order they were armed.
        quint64 Order;
    };
    qint64 m_nowNs = 1'000'000'000;
    quint64 m_armCount = 0;
    std::map<TDueTimer *, Armed> m_armed;
};

} // namespace ardel::test
