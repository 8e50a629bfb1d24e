#include "app/core/AddressRows.h"

#include <QRandomGenerator>

#include <algorithm>
#include <bit>

namespace ardel {

namespace {

constexpr size_t kFirstSlots = 16;

} // namespace

// The addresses come from the network: a seed of this run's own keeps anyone
// from choosing addresses that all land on one run of slots.
TAddressRows::TAddressRows() : m_seed(QRandomGenerator::system()->generate64())
{
}

size_t TAddressRows::Home(quint32 address) const
{
    // The finaliser of MurmurHash3: every bit of the address moves the slot.
    quint64 k = address + m_seed;
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return static_cast<size_t>(k) & m_mask;
}

const TAddressRows::Slot *TAddressRows::Find(quint32 address) const
{
    if (m_slots.empty())
        return nullptr;
    for (size_t i = Home(address);; i = (i + 1) & m_mask) {
        const Slot &s = m_slots[i];
        if (s.row < 0)
            return nullptr;
        if (s.address == address)
            return &s;
    }
}

void TAddressRows::Place(Slot slot)
{
    size_t i = Home(slot.address);
    while (m_slots[i].row >= 0)
        i = (i + 1) & m_mask;
    m_slots[i] = slot;
}

void TAddressRows::Grow(size_t slots)
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(slots, Slot{});
    m_mask = slots - 1;
    for (const Slot &s : old) {
        if (s.row >= 0)
            Place(s);
    }
}

void TAddressRows::Reserve(size_t n)
{
    const size_t slots = std::bit_ceil(std::max(kFirstSlots, n * 2));
    if (slots > m_slots.size())
        Grow(slots);
}

void TAddressRows::Insert(quint32 address, int row)
{
    ++m_pairs;
    if (Find(address)) {
        m_more[address].push_back(row);
        return;
    }
    Reserve(m_used + 1);
    Place(Slot{address, row});
    ++m_used;
}

void TAddressRows::RemoveSlot(size_t i)
{
    // Backward shift: the slots after the hole that may sit in it move up, so
    // that no probe stops early at the hole.
    m_slots[i].row = -1;
    for (size_t j = (i + 1) & m_mask; m_slots[j].row >= 0; j = (j + 1) & m_mask) {
        const size_t home = Home(m_slots[j].address);
        // The slot at j stays when its home lies cyclically in (i, j].
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays)
            continue;
        m_slots[i] = m_slots[j];
        m_slots[j].row = -1;
        i = j;
    }
    --m_used;
}

void TAddressRows::Erase(quint32 address, int row)
{
    const Slot *found = Find(address);
    if (!found)
        return;
    Slot &slot = m_slots[static_cast<size_t>(found - m_slots.data())];
    const auto more = m_more.find(address);
    if (slot.row == row) {
        if (more == m_more.end()) {
            RemoveSlot(static_cast<size_t>(&slot - m_slots.data()));
        } else {
            // Another row of the address takes the slot.
            slot.row = more->second.back();
            more->second.pop_back();
            if (more->second.empty())
                m_more.erase(more);
        }
    } else {
        if (more == m_more.end())
            return;
        std::vector<int> &rows = more->second;
        const auto at = std::find(rows.begin(), rows.end(), row);
        if (at == rows.end())
            return;
        *at = rows.back();
        rows.pop_back();
        if (rows.empty())
            m_more.erase(more);
    }
    --m_pairs;
}

void TAddressRows::Renumber(const std::vector<int> &newRow)
{
    const auto renumber = [&newRow](int &r) { r = newRow[static_cast<size_t>(r)]; };
    for (Slot &s : m_slots) {
        if (s.row >= 0)
            renumber(s.row);
    }
    for (auto &[address, rows] : m_more)
        std::for_each(rows.begin(), rows.end(), renumber);
}

void TAddressRows::Clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_used = 0;
    m_pairs = 0;
    m_more.clear();
}

} // namespace ardel
