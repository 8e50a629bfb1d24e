// Which table rows hold which IPv4 address: a multimap from address to row
// number in one flat array. Every datagram of a refresh looks a device up by
// its address; a node-based hash costs several cache misses per lookup and an
// allocation per address when it is rebuilt after a sort, which for tens of
// thousands of rows held the event loop for tens of milliseconds.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace ardel {

class TAddressRows {
public:
    TAddressRows();
    // A fixed seed, for tests that need the same slots every run.
    explicit TAddressRows(quint64 seed) : m_seed(seed) {}

    void Insert(quint32 address, int row);
    // Removes that one pair; nothing when it is not there.
    void Erase(quint32 address, int row);
    // Calls f(row) for every row holding address, in no particular order.
    template <typename F> void ForEach(quint32 address, F &&f) const
    {
        if (m_slots.empty())
            return;
        for (size_t i = Home(address);; i = (i + 1) & m_mask) {
            const Slot &s = m_slots[i];
            if (s.row < 0)
                return;
            if (s.address == address)
                f(s.row);
        }
    }
    // Rows moved: every row r becomes newRow[r].
    void Renumber(const std::vector<int> &newRow);
    void Clear();
    // Keeps room for n pairs without growing.
    void Reserve(size_t n);
    size_t Size() const { return m_count; }
    // Addresses held by two rows or more, with their number of rows.
    const std::unordered_map<quint32, int> &Shared() const { return m_shared; }

private:
    struct Slot {
        quint32 address = 0;
        int row = -1; // -1: empty
    };

    size_t Home(quint32 address) const;
    void Grow(size_t slots);
    // Puts the pair into the table; returns how many pairs with this address
    // were already there.
    int Place(quint32 address, int row);

    std::vector<Slot> m_slots; // a power of two long, at most half full
    size_t m_mask = 0;
    size_t m_count = 0;
    quint64 m_seed;
    std::unordered_map<quint32, int> m_shared;
};

} // namespace ardel
