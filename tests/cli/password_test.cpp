// Where ardel-cli takes a password from: --password-file, --password-stdin,
// --password (with a warning) or the prompt on a terminal, one source only.
#include "tools/cli/CliPassword.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ardel::cli;

namespace {

QStringList Args(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Standard input and terminal as a case gives them, counting what was asked.
struct FakeInput {
    std::optional<QByteArray> stdinLine;
    bool terminal = false;
    std::optional<QString> typed;
    int stdinReads = 0;
    QStringList prompts;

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
    const auto file = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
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
    const Case cases[] = {
        {"file: its first line", "settings 10.0.0.5 --mask 255.0.0.0 --password-file %1", file("one", "titok\n"), std::nullopt,
         true, QStringLiteral("typed"), ExitOk, QStringLiteral("titok"), nullptr, false, 0, 0},
        {"file: CRLF and more lines", "restart 10.0.0.5 --password-file %1", file("crlf", "jelsz\xC3\xB3 2\r\nmore\n"),
         std::nullopt, false, std::nullopt, ExitOk, QString::fromUtf8("jelszó 2"), nullptr, false, 0, 0},
        {"file: no line end", "restart 10.0.0.5 --password-file %1", file("bare", "a/b|c"), std::nullopt, false, std::nullopt,
         ExitOk, QStringLiteral("a/b|c"), nullptr, false, 0, 0},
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
        QStringList args = Args(c.args);
        args.replaceInStrings(QStringLiteral("%1"), c.fileName);
        const ParseResult parsed = ParseArguments(args);
        ASSERT_EQ(parsed.kind, ParseResult::Run) << parsed.text.toStdString();
        FakeInput fake{c.stdinLine, c.terminal, c.typed};
        const PasswordResult r = ResolvePassword(parsed.options, fake.Input());
        EXPECT_EQ(r.exit, c.exit) << r.error.toStdString();
        EXPECT_EQ(r.password, c.password);
        EXPECT_EQ(r.mayPromptLater, c.mayPromptLater);
        EXPECT_EQ(fake.stdinReads, c.stdinReads);
        EXPECT_EQ(fake.prompts.size(), c.prompts);
        const QString said = r.error + r.warnings.join(u'\n');
        if (c.message) {
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.message))) << said.toStdString();
        }
        // Only --password warns, and no message shows a password.
        EXPECT_EQ(r.warnings.isEmpty(), parsed.options.passwordSource != PasswordSource::Argument || c.exit != ExitOk);
        for (const QString &secret : {QStringLiteral("titok"), QStringLiteral("geheim"), twentyOne})
            EXPECT_FALSE(said.contains(secret)) << said.toStdString();
    }
}

TEST(CliPassword, PromptNamesTheDevice)
{
    FakeInput fake{std::nullopt, true, QStringLiteral("x")};
    ResolvePassword(ParseArguments(Args("restart 10.0.0.5")).options, fake.Input());
    EXPECT_EQ(fake.prompts, QStringList{QStringLiteral("Password of 10.0.0.5: ")});
}

TEST(CliPassword, FirstLineOfBytes)
{
    const struct {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"", ""}, {"\n", ""}, {"\r\n", ""}, {"a\r", "a"}, {"a\rb\n", "a\rb"}, {"ab\ncd", "ab"}, {"a b \n", "a b "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirstLine(c.in), c.out) << c.in.toHex().constData();
}
