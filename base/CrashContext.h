// Context lines for the crash report: what the program was doing (the running
// flow, the selected device, the client's command and target). They live in a
// fixed static table the fault handler reads without locks, so setting one
// costs a short copy and never allocates. Never pass a password here: the
// lines go into the report file.
#pragma once

#include <cstddef>
#include <string_view>

namespace ardel::crash {

inline constexpr int kContextSlots = 8;
inline constexpr std::size_t kContextLineMax = 160; // longer text is cut

// Well-known slots; any index below kContextSlots may be used.
enum TContextSlot : int {
    SlotFlow = 0,    // the running flow or command
    SlotDevice = 1,  // the selected device or target address
    SlotCommand = 2, // the client's command line summary (no secrets)
};

// Sets or (with empty text) clears one slot. Safe from any thread; a reader
// in the fault handler may see a line half written, never past its end.
void SetContext(int slot, std::string_view text) noexcept;
// Copies the slot's current text into out (at most size - 1 bytes, always
// terminated); returns the length. Async-signal-safe.
std::size_t ReadContext(int slot, char *out, std::size_t size) noexcept;

// Sets a slot for the lifetime of the guard and restores what it held.
class TCrashContext {
public:
    TCrashContext(int slot, std::string_view text) noexcept;
    explicit TCrashContext(std::string_view text) noexcept : TCrashContext(SlotFlow, text) {}
    ~TCrashContext();
    TCrashContext(const TCrashContext &) = delete;
    TCrashContext &operator=(const TCrashContext &) = delete;

private:
    int m_slot;
    char m_previous[kContextLineMax];
    std::size_t m_previousSize;
};

} // namespace ardel::crash
