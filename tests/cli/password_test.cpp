// Where ardel-cli takes a password from: --password-file, --password-stdin,
// --password (with a warning) or the prompt on a terminal, one source only.
#include "tools/cli/CliPassword.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace ardel::cli;

namespace {

// Checks how ResolvePassword picks a password for a parsed command line from exactly one source: a
// file, one line of standard input, the argument, or a prompt when standard input is a terminal.
// FakeInput supplies the standard input line, the terminal flag and the typed answer for each
// case, and counts reads and prompts so a case can show which sources were touched. A case table
// runs ParseArguments and then ResolvePassword, comparing exit code, password, later-prompt flag
// and messages, and checks that no message repeats a password. The last test runs the real client
// on a pseudo-terminal and sends Ctrl+C while it waits.
QStringList Args(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Standard input and terminal as a case gives them, counting what was asked.
struct FakeInput {
    // Left empty, it means standard input ended before any line.
    std::optional<QByteArray> stdinLine;
    bool terminal = false;
    // Left empty, it means the prompt ended without a line; an empty string means Enter alone.
    std::optional<QString> typed;
    int stdinReads = 0;
    QStringList prompts;

    // The lambdas capture this, so the FakeInput must outlive the returned PasswordInput, and the
    // counters are updated in place.
    PasswordInput Input()
    {
        PasswordInput in;
        in.ReadStdinLine = [this] {
            ++stdinReads;
            return stdinLine;
        };
        in.StdinIsTerminal = terminal;
        in.PromptWithoutEcho = [this](const QString &prompt) {
            prompts.append(prompt);
            return typed;
        };
        return in;
    }
};

} // namespace

TEST(CliPassword, SourcesAndWhatEachGives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Password files as they should be: readable by their owner alone.
    const auto file = [&](const char *name, const QByteArray &bytes, mode_t mode = 0600) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The mode is set after writing so the mode under test does not depend on the process
        // umask; the default 0600 is read and write for the owner only.
        EXPECT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), mode), 0);
        return f.fileName();
    };
    // 21 characters, one more than the 20 the client accepts.
    const QString twentyOne = QStringLiteral("abcdefghijklmnopqrstu");
    struct Case {
        const char *name;
        const char *args; // %1: the case's file
        QString fileName;
        std::optional<QByteArray> stdinLine;
        bool terminal;
        std::optional<QString> typed;
        int exit;
        std::optional<QString> password;
        const char *message; // in the error, or in the warning
        bool mayPromptLater;
        int stdinReads;
        int prompts;
    };
    // Each case states how often standard input was read and the prompt ran. A chosen source must
    // not touch the others: the --password case has a stdin line and a terminal, yet expects zero
    // reads and zero prompts.
    const Case cases[] = {
        {"file: its first line", "settings 10.0.0.5 --mask 255.0.0.0 --password-file %1", file("one", "titok\n"), std::nullopt,
         true, QStringLiteral("typed"), ExitOk, QStringLiteral("titok"), nullptr, false, 0, 0},
        {"file: CRLF and more lines", "restart 10.0.0.5 --password-file %1", file("crlf", "jelsz\xC3\xB3 2\r\nmore\n"),
         std::nullopt, false, std::nullopt, ExitOk, QString::fromUtf8("jelszó 2"), nullptr, false, 0, 0},
        {"file: no line end", "restart 10.0.0.5 --password-file %1", file("bare", "a/b|c"), std::nullopt, false, std::nullopt,
         ExitOk, QStringLiteral("a/b|c"), nullptr, false, 0, 0},
        {"file: an editor's byte order mark is not part of it", "restart 10.0.0.5 --password-file %1",
         file("bom", "\xEF\xBB\xBFjelsz\xC3\xB3\r\n"), std::nullopt, false, std::nullopt, ExitOk, QString::fromUtf8("jelszó"),
         nullptr, false, 0, 0},
        {"file: others may read it, a warning", "restart 10.0.0.5 --password-file %1", file("open", "titok\n", 0644),
         std::nullopt, false, std::nullopt, ExitOk, QStringLiteral("titok"), "other users can read it (mode 0644); chmod 600",
         false, 0, 0},
        {"file: others may write it, a warning", "restart 10.0.0.5 --password-file %1", file("group", "titok\n", 0620),
         std::nullopt, false, std::nullopt, ExitOk, QStringLiteral("titok"), "(mode 0620)", false, 0, 0},
        {"file: empty is an empty password", "restart 10.0.0.5 --password-file %1", file("empty", ""), std::nullopt, false,
         std::nullopt, ExitOk, QString(), nullptr, false, 0, 0},
        {"file: too long", "restart 10.0.0.5 --password-file %1", file("long", twentyOne.toUtf8() + "\n"), std::nullopt, false,
         std::nullopt, ExitUsage, std::nullopt, "at most 20", false, 0, 0},
        {"file: missing", "restart 10.0.0.5 --password-file %1", dir.filePath(QStringLiteral("none")), std::nullopt, false,
         std::nullopt, ExitLocal, std::nullopt, "cannot read the password file", false, 0, 0},
        {"file: a directory", "restart 10.0.0.5 --password-file %1", dir.path(), std::nullopt, false, std::nullopt, ExitLocal,
         std::nullopt, "cannot read the password file", false, 0, 0},
        {"stdin: the first line", "set-ip 0.26.75.12.4.40 10.0.0.5 --password-stdin", QString(), QByteArray("titok"), true,
         QStringLiteral("typed"), ExitOk, QStringLiteral("titok"), nullptr, false, 1, 0},
        {"stdin: an empty line is an empty password", "restart 10.0.0.5 --password-stdin", QString(), QByteArray(), false,
         std::nullopt, ExitOk, QString(), nullptr, false, 1, 0},
        {"stdin: nothing at all", "restart 10.0.0.5 --password-stdin", QString(), std::nullopt, false, std::nullopt, ExitUsage,
         std::nullopt, "standard input has no line", false, 1, 0},
        {"stdin: too long", "restart 10.0.0.5 --password-stdin", QString(), twentyOne.toUtf8(), false, std::nullopt, ExitUsage,
         std::nullopt, "at most 20", false, 1, 0},
        {"argument: taken, with a warning", "restart 10.0.0.5 --password titok", QString(), QByteArray("other"), true,
         QStringLiteral("typed"), ExitOk, QStringLiteral("titok"), "other users", false, 0, 0},
        {"none, settings on a terminal: the prompt", "settings 10.0.0.5 --mask 255.0.0.0", QString(), QByteArray("other"), true,
         QStringLiteral("geheim"), ExitOk, QStringLiteral("geheim"), nullptr, false, 0, 1},
        {"none, restart on a terminal: Enter is an empty password", "restart 10.0.0.5", QString(), std::nullopt, true, QString(),
         ExitOk, QString(), nullptr, false, 0, 1},
        {"none, the prompt ends without a line", "restart 10.0.0.5", QString(), std::nullopt, true, std::nullopt, ExitUsage,
         std::nullopt, "no password was typed", false, 0, 1},
        {"none, the prompt too long", "restart 10.0.0.5", QString(), std::nullopt, true, twentyOne, ExitUsage, std::nullopt,
         "at most 20", false, 0, 1},
        {"none, settings without a terminal", "settings 10.0.0.5 --mask 255.0.0.0", QString(), QByteArray("titok"), false,
         QStringLiteral("typed"), ExitUsage, std::nullopt, "--password-file FILE, --password-stdin or --password P", false, 0, 0},
        {"none, set-ip on a terminal: asked when the device asks", "set-ip 0.26.75.12.4.40 10.0.0.5", QString(), std::nullopt,
         true, QStringLiteral("typed"), ExitOk, std::nullopt, nullptr, true, 0, 0},
        {"none, set-ip without a terminal: never asked", "set-ip 0.26.75.12.4.40 10.0.0.5", QString(), std::nullopt, false,
         QStringLiteral("typed"), ExitOk, std::nullopt, nullptr, false, 0, 0},
        {"scan needs none", "scan", QString(), QByteArray("titok"), true, QStringLiteral("typed"), ExitOk, std::nullopt, nullptr,
         false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The placeholder is replaced after splitting, so a temporary path containing spaces stays
        // one argument.
        QStringList args = Args(c.args);
        args.replaceInStrings(QStringLiteral("%1"), c.fileName);
        const ParseResult parsed = ParseArguments(args);
        // Every case must parse, because only password resolution is under test.
        ASSERT_EQ(parsed.kind, ParseResult::Run) << parsed.text.toStdString();
        // Aggregate order: the standard input line, the terminal flag, then the typed answer.
        FakeInput fake{c.stdinLine, c.terminal, c.typed};
        const PasswordResult r = ResolvePassword(parsed.options, fake.Input());
        EXPECT_EQ(r.exit, c.exit) << r.error.toStdString();
        EXPECT_EQ(r.password, c.password);
        EXPECT_EQ(r.mayPromptLater, c.mayPromptLater);
        EXPECT_EQ(fake.stdinReads, c.stdinReads);
        EXPECT_EQ(fake.prompts.size(), c.prompts);
        // Error and warnings are searched together, since a case's message may be in either.
        const QString said = r.error + r.warnings.join(u'\n');
        if (c.message) {
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.message))) << said.toStdString();
        }
        // --password warns, and a password file others may read or write; no
        // message shows a password.
        struct stat st {};
        // The expected warning comes from the file's real mode: any group or other bit (mask 077)
        // means others can read or write it. A missing file fails stat and counts as not open.
        const bool openFile = parsed.options.passwordSource == PasswordSource::File
                              && ::stat(QFile::encodeName(c.fileName).constData(), &st) == 0 && (st.st_mode & 077) != 0;
        // A warning is expected only on success; a failing case, such as a file that is too long,
        // reports an error instead.
        const bool warns = c.exit == ExitOk && (parsed.options.passwordSource == PasswordSource::Argument || openFile);
        EXPECT_EQ(!r.warnings.isEmpty(), warns);
        // twentyOne is in this list so that the too-long errors can state only the limit and never
        // the text itself.
        for (const QString &secret : {QStringLiteral("titok"), QStringLiteral("geheim"), twentyOne})
            EXPECT_FALSE(said.contains(secret)) << said.toStdString();
    }
}

TEST(CliPassword, PromptNamesTheDevice)
{
    // No source is given and standard input is a terminal, so the prompt runs once.
    FakeInput fake{std::nullopt, true, QStringLiteral("x")};
    ResolvePassword(ParseArguments(Args("restart 10.0.0.5")).options, fake.Input());
    EXPECT_EQ(fake.prompts, QStringList{QStringLiteral("Password of 10.0.0.5: ")});
}

TEST(CliPassword, FirstLineOfBytes)
{
    // FirstLine stops at the first LF and removes one CR just before it or at the very end; a CR
    // anywhere else and trailing spaces stay, so a\rb\n gives a\rb.
    const struct {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"", ""}, {"\n", ""}, {"\r\n", ""}, {"a\r", "a"}, {"a\rb\n", "a\rb"}, {"ab\ncd", "ab"}, {"a b \n", "a b "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirstLine(c.in), c.out) << c.in.toHex().constData();
}

// Ctrl+C while the client waits for a password on a terminal (the prompt,
// or --password-stdin reading a line there) ends it with 130, as the shell
// reports an interrupted command, and leaves the terminal's echo on.
TEST(CliPassword, CtrlCAtThePasswordEndsTheClientWith130)
{
    // The test runs the real client binary, whose path comes from the environment.
    const QByteArray cli = qgetenv("ARDEL_CLI");
    ASSERT_FALSE(cli.isEmpty()) << "ARDEL_CLI names the client";
    for (const char *args : {"restart 10.0.0.5", "restart 10.0.0.5 --password-stdin"}) {
        SCOPED_TRACE(args);
        QList<QByteArray> words{cli};
        for (const QString &a : Args(args))
            words.append(a.toUtf8());
        // execv needs a null-terminated array of mutable C strings; words owns the bytes and must
        // stay alive until the exec.
        std::vector<char *> argv;
        for (QByteArray &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        int master = -1;
        // forkpty starts the child in a new session with the pseudo-terminal as its controlling
        // terminal and standard streams, so the client sees a real terminal; master is the
        // parent's end.
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        // In the child, exit code 127 marks a failed execv.
        if (pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Waits until the client blocks in read() on its terminal.
        const QString syscall = QStringLiteral("/proc/%1/syscall").arg(pid);
        bool reading = false;
        // Polls every 10 ms for up to 3000 tries, about 30 seconds. /proc/PID/syscall begins with
        // the syscall number and then its arguments; on x86-64, number 0 with a first argument of
        // 0 is read on file descriptor 0.
        for (int i = 0; i < 3000 && !reading; ++i) {
            QFile f(syscall);
            reading = f.open(QIODevice::ReadOnly) && f.readAll().startsWith("0 0x0 ");
            if (!reading)
                ::usleep(10 * 1000);
        }
        EXPECT_TRUE(reading) << "the client never waited for the password";
        // Ctrl+C as the terminal sends it: to the foreground process group.
        const char interrupt = 3;
        EXPECT_EQ(::write(master, &interrupt, 1), 1);
        int status = 0;
        pid_t done = 0;
        // The same 30-second bound applies here; WNOHANG keeps each check from blocking.
        for (int i = 0; i < 3000 && done == 0; ++i) {
            done = ::waitpid(pid, &status, WNOHANG);
            if (done == 0)
                ::usleep(10 * 1000);
        }
        // On timeout the child is killed and reaped so it does not linger before the assertion
        // fails.
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_EQ(done, pid) << "Ctrl+C did not end the client";
        // A normal exit is required, not death by the signal: the client must catch SIGINT and
        // exit by itself with 130, which is 128 plus SIGINT's number 2.
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 130);
        struct termios after {};
        // Master and slave share one termios, so reading it through the master shows whether echo
        // was restored.
        ASSERT_EQ(::tcgetattr(master, &after), 0);
        EXPECT_NE(after.c_lflag & ECHO, 0u) << "the terminal was left without echo";
        ::close(master);
    }
}
