// Where ardel-cli takes a password from. A password on the command line is
// visible to every user of the machine (ps, /proc/PID/cmdline) and stays in
// the shell's history, so a file, standard input and a prompt without echo
// are offered beside it.
#pragma once

#include "tools/cli/CliOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ardel::cli {

// The outside world a password is read from; tests put their own in.
struct PasswordInput {
    // The first line of standard input without its line end; none when the
    // input ends before any byte.
    std::function<std::optional<QByteArray>()> ReadStdinLine;
    bool StdinIsTerminal = false;
    // Shows the prompt and reads a line without echo; none when the input ends.
    std::function<std::optional<QString>(const QString &prompt)> PromptWithoutEcho;
};

struct PasswordResult {
    int exit = ExitOk; // not ExitOk: the command does not run
    QString error;     // for stderr when exit is not ExitOk
    QStringList warnings;
    // The password to use: set when one was given, or when the command needs
    // one before it starts (settings, restart) and the prompt gave it.
    std::optional<QString> password;
    // set-ip without a password: the prompt may be asked when the device asks.
    bool mayPromptLater = false;
};

// The password source the options name, read. settings and restart need a
// password before they start; set-ip only when the device asks for it.
PasswordResult ResolvePassword(const Options &options, const PasswordInput &input);

// The first line of a file's bytes or of standard input, without "\n" or "\r\n".
QByteArray FirstLine(const QByteArray &bytes);

// The real standard input and terminal.
PasswordInput ProcessPasswordInput();

// The prompt text of a command.
QString PasswordPrompt(const Options &options);

} // namespace ardel::cli
