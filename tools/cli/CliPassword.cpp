#include "tools/cli/CliPassword.h"

#include <QFile>

#include <csignal>
#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace ardel::cli {

namespace {

// A password has at most 20 characters; a longer first line is still read
// (up to this) so that the length check can name it.
constexpr qsizetype kMaxLine = 4096;

const QString kHowToGive = QStringLiteral("--password-file FILE, --password-stdin or --password P");

PasswordResult failure(int exit, const QString &message)
{
    PasswordResult r;
    r.exit = exit;
    r.error = QStringLiteral("ardel-cli: ") + message;
    return r;
}

PasswordResult given(const QString &source, const QString &password)
{
    // The message names the fault, never the password.
    if (const QString problem = PasswordProblem(password); !problem.isEmpty())
        return failure(ExitUsage, source + QStringLiteral(": ") + problem);
    PasswordResult r;
    r.password = password;
    return r;
}

// One line from standard input, byte by byte so that nothing after it is taken.
std::optional<QByteArray> readLine(int fd)
{
    QByteArray line;
    bool any = false;
    char c = 0;
    while (line.size() < kMaxLine) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        line.append(c);
    }
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The terminal's settings while echo is off, put back by a signal that ends
// the program at the prompt: a shell must not be left without echo.
struct termios g_saved;
volatile sig_atomic_t g_echoOff = 0;

void restoreAndReraise(int sig)
{
    if (g_echoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::optional<QString> promptWithoutEcho(const QString &prompt)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    const bool terminal = ::tcgetattr(STDIN_FILENO, &g_saved) == 0;
    struct sigaction oldInt {
    }, oldTerm{}, oldHup{}, oldQuit{};
    if (terminal) {
        struct sigaction sa {};
        sa.sa_handler = restoreAndReraise;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &oldInt);
        ::sigaction(SIGTERM, &sa, &oldTerm);
        ::sigaction(SIGHUP, &sa, &oldHup);
        ::sigaction(SIGQUIT, &sa, &oldQuit);
        struct termios quiet = g_saved;
        quiet.c_lflag &= tcflag_t(~(ECHO | ECHOE | ECHOK | ECHONL));
        g_echoOff = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const std::optional<QByteArray> line = readLine(STDIN_FILENO);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_echoOff = 0;
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGTERM, &oldTerm, nullptr);
        ::sigaction(SIGHUP, &oldHup, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
    }
    // The user's Enter was not echoed.
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (!line)
        return std::nullopt;
    return QString::fromLocal8Bit(*line);
}

} // namespace

QByteArray FirstLine(const QByteArray &bytes)
{
    qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        end = bytes.size();
    if (end > 0 && bytes.at(end - 1) == '\r')
        --end;
    return bytes.left(end);
}

QString PasswordPrompt(const Options &options)
{
    const QString who = options.command == Command::SetIp ? options.mac : options.ip;
    return QStringLiteral("Password of %1: ").arg(who);
}

PasswordResult ResolvePassword(const Options &o, const PasswordInput &input)
{
    switch (o.passwordSource) {
    case PasswordSource::Argument: {
        PasswordResult r = given(QStringLiteral("--password"), o.password);
        if (r.exit == ExitOk)
            r.warnings.append(QStringLiteral("ardel-cli: warning: a password given with --password can be seen by other "
                                             "users of this machine (ps, /proc) and stays in the shell's history; use "
                                             "--password-file FILE, --password-stdin or the prompt"));
        return r;
    }
    case PasswordSource::File: {
        QFile f(o.passwordFile);
        if (!f.open(QIODevice::ReadOnly))
            return failure(ExitLocal,
                           QStringLiteral("cannot read the password file %1: %2").arg(o.passwordFile, f.errorString()));
        const QByteArray head = f.read(kMaxLine + 2);
        if (f.error() != QFileDevice::NoError)
            return failure(ExitLocal,
                           QStringLiteral("cannot read the password file %1: %2").arg(o.passwordFile, f.errorString()));
        return given(QStringLiteral("--password-file"), QString::fromUtf8(FirstLine(head)));
    }
    case PasswordSource::Stdin: {
        const std::optional<QByteArray> line = input.ReadStdinLine ? input.ReadStdinLine() : std::nullopt;
        if (!line)
            return failure(ExitUsage, QStringLiteral("--password-stdin: standard input has no line (an empty line is an "
                                                     "empty password)"));
        return given(QStringLiteral("--password-stdin"), QString::fromUtf8(*line));
    }
    case PasswordSource::None:
        break;
    }
    const bool needed = o.command == Command::Settings || o.command == Command::Restart;
    const bool canPrompt = input.StdinIsTerminal && input.PromptWithoutEcho;
    PasswordResult r;
    if (!needed) {
        r.mayPromptLater = o.command == Command::SetIp && canPrompt;
        return r;
    }
    if (!canPrompt)
        return failure(ExitUsage, QStringLiteral("a password is needed: ") + kHowToGive
                                      + QStringLiteral(" (an empty one for a device without password)"));
    const std::optional<QString> typed = input.PromptWithoutEcho(PasswordPrompt(o));
    if (!typed)
        return failure(ExitUsage, QStringLiteral("no password was typed"));
    return given(QStringLiteral("the password typed"), *typed);
}

PasswordInput ProcessPasswordInput()
{
    PasswordInput in;
    in.ReadStdinLine = [] { return readLine(STDIN_FILENO); };
    in.StdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
    in.PromptWithoutEcho = promptWithoutEcho;
    return in;
}

} // namespace ardel::cli
