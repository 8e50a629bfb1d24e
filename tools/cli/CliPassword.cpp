#include "tools/cli/CliPassword.h"

#include "tools/cli/CliRun.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include <sys/stat.h>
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

// While a password is read, SIGINT, SIGTERM, SIGHUP and SIGQUIT interrupt
// the read: the client's own handlers restart it (SA_RESTART) and only its
// event loop, which is not running yet, would hear them, so Ctrl+C did
// nothing at a prompt. Handlers without SA_RESTART only note the signal.
constexpr int kReadSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t g_interrupted = 0;

void noteInterrupt(int sig)
{
    g_interrupted = sig;
}

class TInterruptibleRead {
public:
    TInterruptibleRead()
    {
        g_interrupted = 0;
        struct sigaction sa {};
        sa.sa_handler = noteInterrupt;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < std::size(kReadSignals); ++i)
            ::sigaction(kReadSignals[i], &sa, &m_old[i]);
    }
    ~TInterruptibleRead()
    {
        for (size_t i = 0; i < std::size(kReadSignals); ++i)
            ::sigaction(kReadSignals[i], &m_old[i], nullptr);
    }
    TInterruptibleRead(const TInterruptibleRead &) = delete;
    TInterruptibleRead &operator=(const TInterruptibleRead &) = delete;

private:
    struct sigaction m_old[std::size(kReadSignals)]{};
};

// One line from standard input, byte by byte so that nothing after it is
// taken. A signal that interrupts it ends the client (128 + its number),
// after restore has put the terminal back.
std::optional<QByteArray> readLine(int fd, const std::function<void()> &restore = {})
{
    QByteArray line;
    bool any = false;
    char c = 0;
    const TInterruptibleRead interruptible;
    while (line.size() < kMaxLine) {
        const ssize_t n = g_interrupted ? -1 : ::read(fd, &c, 1);
        if (g_interrupted) {
            const int sig = g_interrupted;
            if (restore)
                restore();
            std::fputc('\n', stderr);
            std::fflush(stderr);
            ExitOnSignal(sig);
        }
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

std::optional<QString> promptWithoutEcho(const QString &prompt)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // A signal that ends the client at the prompt puts the terminal's
    // settings back first: a shell must not be left without echo.
    struct termios saved {};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        struct termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~(ECHO | ECHOE | ECHOK | ECHONL));
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const auto restore = [&] {
        if (terminal)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    };
    const std::optional<QByteArray> line = readLine(STDIN_FILENO, restore);
    restore();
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
        QByteArray head = f.read(kMaxLine + 2);
        if (f.error() != QFileDevice::NoError)
            return failure(ExitLocal,
                           QStringLiteral("cannot read the password file %1: %2").arg(o.passwordFile, f.errorString()));
        // An editor's UTF-8 byte order mark is no part of the password.
        if (head.startsWith("\xEF\xBB\xBF"))
            head.remove(0, 3);
        PasswordResult r = given(QStringLiteral("--password-file"), QString::fromUtf8(FirstLine(head)));
        struct stat st {};
        if (r.exit == ExitOk && ::fstat(f.handle(), &st) == 0 && (st.st_mode & 077) != 0)
            r.warnings.append(QStringLiteral("ardel-cli: warning: %1 holds a password and other users can read it (mode %2); "
                                             "chmod 600 %1")
                                  .arg(o.passwordFile)
                                  .arg(uint(st.st_mode & 0777), 4, 8, QLatin1Char('0')));
        return r;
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
