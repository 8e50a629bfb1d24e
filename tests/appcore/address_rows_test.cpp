/*
 * Checks TAddressRows, an index from 32-bit addresses to row numbers, against a std::multiset of
 * (address, row) pairs under long random runs of every operation. Held reads the index back
 * through ForEach over an address range, so its result compares directly with the model. SharedOf
 * turns the model into per-address counts of two or more, the form the test converts Shared()
 * into.
 */
#include "app/core/AddressRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>

namespace ardel::test {
namespace {

using Pairs = std::multiset<std::pair<quint32, int>>;

// Calls ForEach on every address from lowest through highest inclusive, so a row reported twice
// for one address shows up twice in the multiset.
Pairs Held(const TAddressRows &index, quint32 lowest, quint32 highest)
{
    Pairs held;
    for (quint32 a = lowest; a <= highest; ++a)
        index.ForEach(a, [&](int r) { held.emplace(a, r); });
    return held;
}

std::map<quint32, int> SharedOf(const Pairs &pairs)
{
    std::map<quint32, int> shared;
    for (const auto &[a, r] : pairs)
        ++shared[a];
    // Only addresses held by two or more rows stay; for example, {(a,1),(a,4),(b,2)} gives {a: 2}.
    std::erase_if(shared, [](const auto &entry) { return entry.second < 2; });
    return shared;
}

// Random inserts, erases (present and absent pairs), renumbering and clears;
// after every checked step the index holds exactly the pairs a plain
// multiset holds. Few addresses: most are shared by several rows. Many: the
// array grows, runs of slots wrap around its end and get holes punched in
// them.
TEST(AddressRowsTest, AgreesWithAMultisetUnderAnyMixOfOperations)
{
    constexpr quint32 kLowest = 0xC0A80000u;
    struct Case {
        const char *name;
        quint32 addresses;
        int steps;
        int checkEvery;
    };
    const Case cases[] = {
        {"a dozen addresses: a small table, runs across its end", 12, 4000, 1},
        {"few addresses", 40, 4000, 1},
        {"many addresses", 6000, 20000, 97},
    };
    for (const Case &c : cases) {
        for (const quint64 seed : {0ull, 1ull, 0x9E3779B97F4A7C15ull, 0xFFFFFFFFFFFFFFFFull}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(seed);
            TAddressRows index(seed);
            Pairs model;
            // Folds the 64-bit seed to 32 bits and mixes in the address count, so each case draws
            // its own sequence even under the same seed.
            std::mt19937 rng(static_cast<unsigned>(seed ^ (seed >> 32) ^ c.addresses));
            int nextRow = 0;
            for (int step = 0; step < c.steps; ++step) {
                const quint32 address = kLowest + rng() % c.addresses;
                // Of the 20 values, 0 to 10 insert, 11 to 16 erase a present pair when there is
                // one, 17 erases an absent pair, 18 renumbers, and 19 clears only on steps where
                // step % 1000 is 19.
                const unsigned op = rng() % 20;
                if (op < 11) {
                    // Rows only ever grow, and renumbering keeps them below nextRow, so no two
                    // pairs ever share a row.
                    const int row = nextRow++;
                    index.Insert(address, row);
                    model.emplace(address, row);
                } else if (op < 17 && !model.empty()) {
                    auto it = model.begin();
                    // Picks a present pair uniformly at random, since the multiset has no random
                    // access.
                    std::advance(it, static_cast<long>(rng() % model.size()));
                    index.Erase(it->first, it->second);
                    model.erase(it);
                } else if (op == 17) {
                    index.Erase(address, nextRow + 5); // not there: nothing changes
                } else if (op == 18) {
                    // Rows are numbered below nextRow; move them all.
                    std::vector<int> newRow(static_cast<size_t>(nextRow));
                    // Filling the reversed range makes row r become nextRow-1-r; for example,
                    // nextRow 3 gives {2,1,0}, so every row moves except a middle one.
                    std::iota(newRow.rbegin(), newRow.rend(), 0);
                    index.Renumber(newRow);
                    Pairs moved;
                    for (const auto &[a, r] : model)
                        moved.emplace(a, newRow[static_cast<size_t>(r)]);
                    model.swap(moved);
                } else if (step % 1000 == 19) {
                    index.Clear();
                    model.clear();
                }
                // The size is checked after every step, and the full contents only every
                // checkEvery steps and at the last step.
                ASSERT_EQ(index.Size(), model.size()) << "step " << step;
                if (step % c.checkEvery != 0 && step + 1 != c.steps)
                    continue;
                // The range ends one past the highest drawn address, so the check also sees that
                // an address never inserted stays empty.
                ASSERT_EQ(Held(index, kLowest, kLowest + c.addresses), model) << "step " << step;
                std::map<quint32, int> shared;
                // Each entry's second part is read as the address's rows beyond one, hence the
                // count is its size plus one.
                for (const auto &[a, more] : index.Shared())
                    shared[a] = static_cast<int>(more.size()) + 1;
                ASSERT_EQ(shared, SharedOf(model)) << "step " << step;
            }
        }
    }
}

TEST(AddressRowsTest, AnEmptyIndexHoldsNothing)
{
    // A default-constructed index; erasing, renumbering with an empty map and looking up must all
    // leave it empty without reporting a row.
    TAddressRows index;
    index.Erase(1, 0);
    index.Renumber({});
    index.ForEach(1, [](int) { ADD_FAILURE() << "a row in an empty index"; });
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_TRUE(index.Shared().empty());
}

} // namespace
} // namespace ardel::test
