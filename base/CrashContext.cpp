/*
 * Keeps crash context lines in a static slot table, each guarded by a sequence counter: SetContext
 * makes it odd, copies, then makes it even again, and ReadContext accepts a copy taken while it
 * stayed even and unchanged. TCrashContext saves a slot's text when built and writes it back when
 * destroyed, so nested guards restore in reverse order.
 */
#include "base/CrashContext.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ardel::crash {

namespace {

struct TSlot {
    // Odd while a writer is inside: the reader retries a few times, then
    // takes what is there (a torn line is better than none).
    std::atomic<unsigned> Sequence{0};
    std::atomic<std::size_t> Size{0};
    char Text[kContextLineMax];
};

TSlot g_slots[kContextSlots];

} // namespace

void SetContext(int slot, std::string_view text) noexcept
{
    if (slot < 0 || slot >= kContextSlots)
        return;
    TSlot &s = g_slots[slot];
    // Longer text is cut to kContextLineMax.
    const std::size_t n = std::min(text.size(), kContextLineMax);
    s.Sequence.fetch_add(1, std::memory_order_acq_rel);
    // Keeps the compiler from moving the copy across the counter updates, for a handler
    // interrupting this thread.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(s.Text, text.data(), n);
    s.Size.store(n, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.Sequence.fetch_add(1, std::memory_order_acq_rel);
}

std::size_t ReadContext(int slot, char *out, std::size_t size) noexcept
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (slot < 0 || slot >= kContextSlots)
        return 0;
    const TSlot &s = g_slots[slot];
    std::size_t n = 0;
    // After four tries the last copy stands, possibly torn.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const unsigned before = s.Sequence.load(std::memory_order_acquire);
        // Leaves room for the terminator; size 1 copies nothing.
        n = std::min({s.Size.load(std::memory_order_acquire), kContextLineMax, size - 1});
        std::memcpy(out, s.Text, n);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if ((before & 1u) == 0 && s.Sequence.load(std::memory_order_acquire) == before)
            break;
    }
    out[n] = '\0';
    return n;
}

TCrashContext::TCrashContext(int slot, std::string_view text) noexcept
    : m_slot(slot), m_previousSize(ReadContext(slot, m_previous, sizeof m_previous))
{
    SetContext(slot, text);
}

TCrashContext::~TCrashContext()
{
    SetContext(m_slot, std::string_view(m_previous, m_previousSize));
}

} // namespace ardel::crash
