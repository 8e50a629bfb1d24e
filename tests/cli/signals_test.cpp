// SIGINT and SIGTERM reach a long command through the event loop: the
// handler only wakes the loop, the command hears of it there, and a second
// signal has the default action again.
#include "tools/cli/CliSignals.h"

#include "tests/common/TestLan.h"

#include <gtest/gtest.h>

#include <csignal>

using ardel::cli::TTerminationSignals;

namespace {

void (*Disposition(int signo))(int)
{
    struct sigaction sa {};
    sigaction(signo, nullptr, &sa);
    return sa.sa_handler;
}

TEST(CliSignals, ASignalArrivesInTheEventLoopOnce)
{
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(TTerminationSignals::Name(signo));
        QList<int> heard;
        {
            TTerminationSignals signals_;
            ASSERT_TRUE(signals_.Installed());
            EXPECT_NE(Disposition(signo), SIG_DFL);
            QObject::connect(&signals_, &TTerminationSignals::received, [&](int s) { heard.append(s); });
            // A second instance leaves the handlers to the first.
            EXPECT_FALSE(TTerminationSignals().Installed());
            EXPECT_NE(Disposition(signo), SIG_DFL);

            ASSERT_EQ(raise(signo), 0); // the process lives on: the handler only wrote to the pipe
            EXPECT_TRUE(heard.isEmpty()) << "heard inside the handler, not through the event loop";
            ASSERT_TRUE(testlan::pumpUntil([&] { return !heard.isEmpty(); }, 5000));
            EXPECT_EQ(signals_.Received(), signo);
            // The next one would end the process at once, should the clean end hang.
            EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
            EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
            testlan::pumpPosted();
        }
        EXPECT_EQ(heard, QList<int>{signo});
        EXPECT_EQ(Disposition(signo), SIG_DFL);
    }
}

} // namespace
