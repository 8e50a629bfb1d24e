// SIGINT, SIGTERM and SIGHUP reach the client through its event loop: the
// handler only wakes the loop, a command that ends cleanly (scan --watch)
// hears of the first signal there, and any later one goes to the caller,
// which ends the process.
#include "tools/cli/CliRun.h"
#include "base/ExitSignals.h"

#include "tests/common/TestLan.h"

#include <gtest/gtest.h>

#include <csignal>

using ardel::TExitSignals;
using ardel::cli::InterruptCommand;
using ardel::cli::SignalName;
using ardel::cli::TInterruptHandler;

namespace {

void (*Disposition(int signo))(int)
{
    struct sigaction sa {};
    sigaction(signo, nullptr, &sa);
    return sa.sa_handler;
}

TEST(CliSignals, ASignalReachesTheCommandOnceThroughTheEventLoop)
{
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(SignalName(signo));
        QList<int> command;   // what the running command heard
        QList<int> endOfLine; // what the process's own end heard
        {
            TExitSignals exitSignals([&](int s) {
                if (!InterruptCommand(s))
                    endOfLine.append(s);
            });
            ASSERT_TRUE(exitSignals.Active());
            EXPECT_NE(Disposition(signo), SIG_DFL);
            const TInterruptHandler handler([&](int s) { command.append(s); });

            ASSERT_EQ(raise(signo), 0); // the process lives on: the handler only wrote to a pipe
            EXPECT_TRUE(command.isEmpty()) << "heard inside the handler, not through the event loop";
            ASSERT_TRUE(testlan::pumpUntil([&] { return !command.isEmpty(); }, 5000));
            EXPECT_EQ(command, QList<int>{signo});
            EXPECT_TRUE(endOfLine.isEmpty());

            // The second one is the process's: a clean end that hangs is not waited for.
            ASSERT_EQ(raise(signo), 0);
            ASSERT_TRUE(testlan::pumpUntil([&] { return !endOfLine.isEmpty(); }, 5000));
            EXPECT_EQ(endOfLine, QList<int>{signo});
            EXPECT_EQ(command, QList<int>{signo});
        }
        EXPECT_EQ(Disposition(signo), SIG_DFL);
    }
}

TEST(CliSignals, WithoutACommandThatListensTheSignalEndsTheProcess)
{
    EXPECT_FALSE(InterruptCommand(SIGTERM));
    {
        const TInterruptHandler handler([](int) {});
    }
    EXPECT_FALSE(InterruptCommand(SIGINT)) << "a handler that is gone still listens";
}

TEST(CliSignals, Names)
{
    EXPECT_STREQ(SignalName(SIGINT), "SIGINT");
    EXPECT_STREQ(SignalName(SIGTERM), "SIGTERM");
    EXPECT_STREQ(SignalName(SIGHUP), "SIGHUP");
    EXPECT_STREQ(SignalName(SIGUSR1), "");
}

} // namespace
