// Who reads the sockets: the reader thread only while the main thread is
// busy during a burst; the main thread whenever it waits. Every switch is a
// system call, so the policy switches on changes only.
#include "net/ReadPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ardel;

namespace {

constexpr qint64 kMs = 1'000'000;

struct Step {
    char what; // 'w' main waits, 'b' main busy, 's' burst sign (at the step's time)
    qint64 atMs;
    bool watching; // the reader thread reads afterwards
};

struct PolicyCase {
    const char *what;
    std::vector<Step> steps;
    int switches; // system calls made
};

TEST(ReadPolicyTest, TheReaderReadsOnlyWhileTheMainThreadIsBusyDuringABurst)
{
    const PolicyCase cases[] = {
        {"answers awaited one by one: the main thread reads them",
         {{'w', 0, false}, {'b', 1, false}, {'w', 2, false}, {'b', 3, false}, {'w', 4, false}},
         1},
        {"a broadcast while busy: the reader reads at once",
         {{'w', 0, false}, {'b', 1, false}, {'s', 1, true}, {'w', 2, false}, {'b', 3, true}},
         4},
        {"the burst ends 150 ms after its last sign",
         {{'b', 0, false}, {'s', 0, true}, {'w', 100, false}, {'b', 149, true}, {'w', 150, false}, {'b', 151, false}},
         5},
        {"a backlog found later renews it",
         {{'s', 0, true}, {'w', 10, false}, {'s', 140, false}, {'b', 200, true}, {'b', 289, true}, {'b', 291, false}},
         3},
        {"an older sign does not shorten it", {{'s', 100, true}, {'s', 10, true}, {'b', 200, true}, {'b', 251, false}}, 1},
    };
    for (const PolicyCase &c : cases) {
        SCOPED_TRACE(c.what);
        int switches = 0;
        bool watching = true;
        TReadPolicy policy([&](bool w) {
            ++switches;
            watching = w;
        });
        for (const Step &s : c.steps) {
            const qint64 at = 1'000'000'000 + s.atMs * kMs;
            if (s.what == 'w')
                policy.MainWaiting();
            else if (s.what == 'b')
                policy.MainBusy(at);
            else
                policy.BurstSign(at);
            EXPECT_EQ(policy.ReaderWatching(), s.watching) << s.what << " at " << s.atMs;
            EXPECT_EQ(watching, s.watching) << "the reader was told otherwise: " << s.what << " at " << s.atMs;
        }
        EXPECT_EQ(switches, c.switches);
    }
}

} // namespace
