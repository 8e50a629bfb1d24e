// The fault handler: catches the program's fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, a stack overflow on the alternate signal stack)
// and uncaught C++ exceptions, records the raw facts into a file opened at
// start-up, writes out the log lines the log writer still holds, starts the
// reporter (ardel-crashreport) and then lets the default action (core dump)
// happen. Everything the handler needs is prepared by Install: in the
// faulting process it only makes system calls on memory it already has.
// One implementation per platform (CrashHandler_linux.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ardel::crash {

struct TCrashSetup {
    std::string Program; // "ardel" or "ardel-cli": named in the report
    std::string Version; // program version
    std::string Caption; // the main window's caption (the dialog's title)
    bool Window = false; // the reporter may show its dialog
    std::string LogFile; // the log the reporter adds its line to (absolute or relative to the working directory)
    // Paths tried in order for the reporter; the first executable one wins.
    std::vector<std::string> Reporters;
    // How long the faulting process waits for the reporter to write the
    // report (the reporter's own limit is shorter).
    int ReporterWaitSeconds = 30;
};

// The reporter's paths to try: <program's dir>/../libexec/ardel (installed),
// beside the program, then the given path (the build tree's).
std::vector<std::string> ReporterCandidates(const std::string &fallback);

// The set-up both programs start with: their log file beside them, the
// reporter found as ReporterCandidates says.
inline TCrashSetup ProgramSetup(std::string program, std::string version, const std::string &reporterBuildPath)
{
    TCrashSetup setup;
    setup.Program = std::move(program);
    setup.Version = std::move(version);
    setup.LogFile = "Ardel.log";
    setup.Reporters = ReporterCandidates(reporterBuildPath);
    return setup;
}

// Installs the handlers and the terminate handler, protects the calling
// thread's stack (ProtectThread) and creates the raw record file. The record
// lives in $XDG_STATE_HOME/ardel (~/.local/state/ardel, mode 0700), a folder
// no other user can plant a file in, and reaches the reporter as an
// inherited descriptor, never by its name. Reports go to the working
// directory when it is writable, else to that folder. False when nothing
// could be installed (the program runs on without it).
bool Install(const TCrashSetup &setup);
// The program ends normally: removes the raw record file, restores the
// default actions.
void Uninstall();
bool Installed();
// The directory reports go to (empty before Install).
std::string ReportDirectory();
// The raw record's path (empty before Install).
std::string RecordPath();
// The log file the reporter appends to; may change after Install (the
// client's --log option).
void SetLogFile(const std::string &path);
// The caption the dialog shows (the main window's, known once it exists).
void SetCaption(const std::string &caption);

// Gives the calling thread an alternate signal stack, so that a stack
// overflow on it still reaches the handler. The stack is released when the
// thread ends. Cheap; call at the start of each long-running thread.
void ProtectThread();

// Bytes a log writer holds that are not yet in its file: the handler writes
// Data[0, Size) to Fd before it starts the reporter. The slots are static
// storage of the handler's own, so the buffer never moves and is never
// freed: a fault on any thread at any moment reads only memory that is
// there (a writer that appended meanwhile may leave a line damaged, never
// freed heap bytes). The writer copies a line in first and then publishes
// the new Size (release); plain stores, no locks.
inline constexpr std::size_t kPendingCapacity = 64 * 1024;
struct TPendingBytes {
    std::atomic<int> Fd{-1};
    std::atomic<std::size_t> Size{0};
    char Data[kPendingCapacity];
};
// One of the few slots (a writer holds one while it holds lines); nullptr
// when every slot is taken.
TPendingBytes *AcquirePending() noexcept;
void ReleasePending(TPendingBytes *pending) noexcept;
// Writes every taken slot's pending bytes and marks them written.
// Async-signal-safe; for the exit on SIGTERM and the fault handler.
void WritePending() noexcept;

// Records an exception that is about to end the program (type and what()),
// then calls std::terminate. For the event loop's notify(), which catches
// what a handler let escape.
[[noreturn]] void TerminateWithCurrentException(const char *where) noexcept;

} // namespace ardel::crash
