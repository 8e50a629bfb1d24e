// Which table rows hold which IPv4 address: a multimap from address to row
// number, one flat array slot per address. Every datagram of a refresh looks
// a device up by its address; a node-based hash costs several cache misses
// per lookup and an allocation per address when it is rebuilt after a sort,
// which for tens of thousands of rows held the event loop for tens of
// milliseconds.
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
        const Slot *s = Find(address);
        if (!s)
            return;
        f(s->row);
        if (m_more.empty())
            return;
        const auto more = m_more.find(address);
        if (more != m_more.end()) {
            for (const int r : more->second)
                f(r);
        }
    }
    // Rows moved: every row r becomes newRow[r].
    void Renumber(const std::vector<int> &newRow);
    void Clear();
    // Keeps room for n addresses without growing.
    void Reserve(size_t n);
    // Pairs held.
    size_t Size() const { return m_pairs; }
    // Addresses held by two rows or more, each with its rows but one.
    const std::unordered_map<quint32, std::vector<int>> &Shared() const { return m_more; }

private:
    struct Slot {
        quint32 address = 0;
        int row = -1; // -1: empty
    };

    size_t Home(quint32 address) const;
    const Slot *Find(quint32 address) const;
    void Grow(size_t slots);
    void Place(Slot slot);
    void RemoveSlot(size_t at);

    // A power of two long, at most half full. Rows that share an address
    // (factory defaults, a duplicated address) wait in m_more, so that
    // however many there are, the other addresses' runs of slots stay short.
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_used = 0; // slots
    size_t m_pairs = 0;
    quint64 m_seed;
    std::unordered_map<quint32, std::vector<int>> m_more;
};

} // namespace ardel
