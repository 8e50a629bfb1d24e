// Runs one parsed ardel-cli command against the LAN and returns its exit status.
#pragma once

#include "tools/cli/CliOptions.h"

#include <QTextStream>

#include <functional>

namespace ardel::cli {

int RunCommand(const Options &options, QTextStream &out, QTextStream &err);

// SIGINT, SIGTERM or SIGHUP reached the client's event loop. A command that
// ends cleanly on it (scan --watch) is told, once, and this returns true;
// otherwise it returns false and the caller ends the process.
bool InterruptCommand(int signal);
// While it lives, InterruptCommand hands the first signal to it; the next
// one ends the process. One at a time.
class TInterruptHandler {
public:
    explicit TInterruptHandler(std::function<void(int signal)> onSignal);
    ~TInterruptHandler();
    TInterruptHandler(const TInterruptHandler &) = delete;
    TInterruptHandler &operator=(const TInterruptHandler &) = delete;
};
// The client's end on a signal: the log lines still held go to the file,
// then the process exits with 128 + the signal's number.
[[noreturn]] void ExitOnSignal(int signal);
// "SIGINT", "SIGTERM", "SIGHUP", or "" for anything else.
const char *SignalName(int signal);

} // namespace ardel::cli
