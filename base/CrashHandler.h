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
// thread's stack (ProtectThread) and opens the raw record file. The record
// and reports go to the working directory when it is writable, else to
// $XDG_STATE_HOME/ardel (~/.local/state/ardel). False when nothing could be
// installed (the program runs on without it).
bool Install(const TCrashSetup &setup);
// The program ends normally: removes the raw record file, restores the
// default actions.
void Uninstall();
bool Installed();
// The directory reports go to (empty before Install).
std::string ReportDirectory();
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
// data[0, size) to fd before it starts the reporter. The writer updates the
// fields after each change (plain stores, no locks); a pointer that is no
// longer valid makes write() fail with EFAULT, never a second fault.
struct TPendingBytes {
    std::atomic<int> Fd{-1};
    std::atomic<const char *> Data{nullptr};
    std::atomic<std::size_t> Size{0};
};
// At most a few writers; false when the table is full.
bool RegisterPending(TPendingBytes *pending) noexcept;
void UnregisterPending(TPendingBytes *pending) noexcept;
// Writes every registered writer's pending bytes and marks them written.
// Async-signal-safe; for the exit on SIGTERM and the fault handler.
void WritePending() noexcept;

// Records an exception that is about to end the program (type and what()),
// then calls std::terminate. For the event loop's notify(), which catches
// what a handler let escape.
[[noreturn]] void TerminateWithCurrentException(const char *where) noexcept;

} // namespace ardel::crash
