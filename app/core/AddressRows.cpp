#include "app/core/AddressRows.h"

#include <QRandomGenerator>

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

int TAddressRows::Place(quint32 address, int row)
{
    // Every pair with this address lies between its home and the first empty
    // slot, so the probe sees them all on its way.
    int holders = 0;
    for (size_t i = Home(address);; i = (i + 1) & m_mask) {
        Slot &s = m_slots[i];
        if (s.row < 0) {
            s = Slot{address, row};
            return holders;
        }
        if (s.address == address)
            ++holders;
    }
}

void TAddressRows::Grow(size_t slots)
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(slots, Slot{});
    m_mask = slots - 1;
    for (const Slot &s : old) {
        if (s.row >= 0)
            Place(s.address, s.row);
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
    Reserve(m_count + 1);
    const int before = Place(address, row);
    ++m_count;
    if (before > 0)
        m_shared[address] = before + 1;
}

void TAddressRows::Erase(quint32 address, int row)
{
    if (m_slots.empty())
        return;
    size_t i = Home(address);
    for (;; i = (i + 1) & m_mask) {
        const Slot &s = m_slots[i];
        if (s.row < 0)
            return;
        if (s.address == address && s.row == row)
            break;
    }
    // Backward shift: the pairs after the hole that may sit in it move up, so
    // that no probe stops early at the hole.
    m_slots[i].row = -1;
    for (size_t j = (i + 1) & m_mask; m_slots[j].row >= 0; j = (j + 1) & m_mask) {
        const size_t home = Home(m_slots[j].address);
        // The pair at j stays when its home lies cyclically in (i, j].
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays)
            continue;
        m_slots[i] = m_slots[j];
        m_slots[j].row = -1;
        i = j;
    }
    --m_count;
    const auto shared = m_shared.find(address);
    if (shared != m_shared.end() && --shared->second < 2)
        m_shared.erase(shared);
}

void TAddressRows::Renumber(const std::vector<int> &newRow)
{
    for (Slot &s : m_slots) {
        if (s.row >= 0)
            s.row = newRow[static_cast<size_t>(s.row)];
    }
}

void TAddressRows::Clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_count = 0;
    m_shared.clear();
}

} // namespace ardel
