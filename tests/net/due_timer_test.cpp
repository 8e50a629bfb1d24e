// A due timer on Qt's own timers acts at its due time, never before it: a
// datagram that arrives until then must still be handled first.
#include "net/DueTimer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace ardel;

namespace {

struct DueCase {
    const char *what;
    int intervalMs;
    std::optional<Qt::TimerType> type; // what the owner may set; none: the default
    int restartAfterMs;                // started again this long after the first start; -1: never
};

// Runs the event loop until the timer acts; how long after its (last) start.
qint64 ActsAfterMs(TDueTimer &timer, const DueCase &c)
{
    QEventLoop loop;
    QElapsedTimer since;
    qint64 acted = -1;
    const auto conn = QObject::connect(&timer, &TDueTimer::timeout, &loop, [&] {
        acted = since.elapsed();
        loop.quit();
    });
    QTimer::singleShot(c.intervalMs * 3 + 500, &loop, &QEventLoop::quit);
    since.start();
    timer.start();
    if (c.restartAfterMs >= 0) {
        QTimer::singleShot(c.restartAfterMs, Qt::PreciseTimer, &timer, [&] {
            since.start();
            timer.start();
        });
    }
    loop.exec();
    QObject::disconnect(conn);
    return acted;
}

TEST(DueTimerTest, ActsAtItsDueTimeNeverBefore)
{
    // A coarse 500 ms Qt timer wakes up to 25 ms early about half the time
    // (measured: 7 of 12 starts at random phases); 100 ms ones up to 5 ms.
    const DueCase cases[] = {
        {"reply window, default type", 500, std::nullopt, -1},
        {"coarse type set by the owner", 100, Qt::CoarseTimer, -1},
        {"coarse, started again", 100, Qt::CoarseTimer, 40},
    };
    std::mt19937 rng(11);
    for (const DueCase &c : cases) {
        SCOPED_TRACE(c.what);
        TDueTimer timer;
        timer.setSingleShot(true);
        timer.setInterval(c.intervalMs);
        if (c.type)
            timer.setTimerType(*c.type);
        const int starts = c.intervalMs >= 500 ? 4 : 10;
        for (int i = 0; i < starts; ++i) {
            // At another phase of the second each time: coarse timers round
            // their wake-up to boundaries within the second.
            QEventLoop pause;
            QTimer::singleShot(int(rng() % 97), Qt::PreciseTimer, &pause, &QEventLoop::quit);
            pause.exec();
            const qint64 acted = ActsAfterMs(timer, c);
            ASSERT_GE(acted, 0) << "start " << i << ": never acted";
            EXPECT_GE(acted, c.intervalMs) << "start " << i;
        }
    }
}

} // namespace
