// The command line of ardel-cli: what each argument list runs, and that
// every wrong one is a usage error that says what is wrong.
#include "tools/cli/CliOptions.h"

#include <gtest/gtest.h>

using namespace ardel::cli;

namespace {

// Splits on spaces and drops empty pieces, so no argument built here can be empty or contain a
// space. Cases that need an empty argument build the list by hand.
QStringList Args(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(CliOptions, UsageErrorsNameTheProblem)
{
    // A case passes when parsing gives an Error whose text contains mentions, which is usually the
    // offending option or value itself.
    struct Case {
        const char *args;
        const char *mentions;
    };
    const Case cases[] = {
        {"", "a command is needed"},
        {"frobnicate", "unknown command"},
        {"scan --format xml", "xml"},
        {"scan --format", "--format"},
        {"scan extra", "extra"},
        {"scan --tavo --force", "--force"},
        {"scan --tavo --parallel 0", "--parallel needs a number 1..256"},
        {"scan --tavo --parallel 257", "--parallel needs a number 1..256"},
        {"scan --tavo --parallel many", "--parallel needs a number"},
        {"scan --tavo --parallel", "--parallel needs a number"},
        {"scan --parallel 4", "give --tavo too"},
        {"restart 10.0.0.5 --password x --parallel 4", "unknown option"},
        {"scan --address 10.0.0.300", "10.0.0.300"},
        {"scan --address", "--address"},
        {"scan --log", "--log"},
        {"set-ip 0.26.75.12.4.40", "MAC and NEW_IP"},
        {"set-ip 0.26.75.12.4 10.0.0.5", "not a MAC"},
        {"set-ip 00:1A:4B:0C:04 10.0.0.5", "not a MAC"},
        {"set-ip 0.26.75.12.4.40 10.0.0", "not an IPv4 host"},
        {"set-ip 0.26.75.12.4.40 255.255.255.255", "not an IPv4 host"},
        {"set-ip 0.26.75.12.4.40 127.0.0.1", "not an IPv4 host"},
        {"set-ip 0.26.75.12.4.40 224.0.0.1", "not an IPv4 host"},
        {"set-ip 0.26.75.12.4.40 10.0.0.5 --password", "--password"},
        {"set-ip 0.26.75.12.4.40 10.0.0.5 --password-file", "--password-file needs a file name"},
        {"settings 10.0.0.5 --password-stdin --password-file pw --mask 255.0.0.0", "give the password once"},
        {"settings 10.0.0.5 --password-file a --password-file b --mask 255.0.0.0", "give the password once"},
        {"restart 10.0.0.5 --password-stdin --password-stdin", "give the password once"},
        {"scan --password-stdin", "unknown option"},
        {"write-mac 10.0.0.5 10.20.30.40.50.255 --password-file pw", "unknown option"},
        {"settings 10.0.0.5 --password x", "nothing to change"},
        {"settings 10.0.0.5 --password x --mask 255.255.256.0", "--mask"},
        {"settings 10.0.0.5 --password x --mac 1.2.3", "--mac"},
        {"restart --password x", "IP is expected"},
        {"write-mac 10.0.0.5", "IP and NEW_MAC"},
        {"write-mac 10.0.0.5 zz:1A:4B:0C:04:28", "not a MAC"},
        {"apply", "PLAN.csv"},
        {"apply plan.csv --report", "--report"},
    };
    for (const Case &c : cases) {
        const ParseResult r = ParseArguments(Args(c.args));
        EXPECT_EQ(r.kind, ParseResult::Error) << c.args;
        EXPECT_TRUE(r.text.contains(QString::fromUtf8(c.mentions))) << c.args << ": " << r.text.toStdString();
    }
    // An empty argument (a script's unset variable) is no plan file; found by fuzz_cli_options.
    const ParseResult empty = ParseArguments({QStringLiteral("apply"), QString()});
    EXPECT_EQ(empty.kind, ParseResult::Error);
    EXPECT_TRUE(empty.text.contains(QStringLiteral("empty file name"))) << empty.text.toStdString();
}

TEST(CliOptions, WatchAndDiff)
{
    // watchMs is the interval in milliseconds, seconds times 1000, so 2.5 gives 2500.
    struct Case {
        const char *args;
        int watchMs; // -1: a usage error that mentions `mentions`
        const char *mentions;
    };
    // The interval runs from 1 to 86400 seconds. 0.125 is below it and 86400.001 above it, and
    // 1.0005 would be 1000.5 ms, no whole number. Signs, units, exponents, a dot without digits on
    // both sides and an overlong number are refused, and each message quotes the text. --watch and
    // --diff need table or json, exclude each other, and belong to scan only.
    const Case cases[] = {
        {"scan --watch 30", 30000, ""},
        {"scan --watch 1", 1000, ""},
        {"scan --watch 2.5 --format json", 2500, ""},
        {"scan --watch 0.125", -1, "0.125"},
        {"scan --watch 86400", 86400000, ""},
        {"scan --watch 86400.001", -1, "86400.001"},
        {"scan --watch 1.0005", -1, "1.0005"},
        {"scan --watch 0", -1, "from 1 to 86400"},
        {"scan --watch -5", -1, "-5"},
        {"scan --watch 5s", -1, "5s"},
        {"scan --watch 1e3", -1, "1e3"},
        {"scan --watch 1.", -1, "'1.'"},
        {"scan --watch .5", -1, "'.5'"},
        {"scan --watch 99999999999999999999", -1, "99999999999999999999"},
        {"scan --watch", -1, "--watch needs"},
        {"scan --watch 5 --format csv", -1, "--format table or json"},
        {"scan --diff old.json --format csv", -1, "--format table or json"},
        {"scan --watch 5 --diff old.json", -1, "do not go together"},
        {"scan --diff", -1, "--diff needs"},
        {"set-ip 0.26.75.12.4.40 10.0.0.5 --watch 5", -1, "unknown option '--watch'"},
        {"apply plan.csv --diff old.json", -1, "unknown option '--diff'"},
    };
    for (const Case &c : cases) {
        const ParseResult r = ParseArguments(Args(c.args));
        // A negative watchMs marks a case that must be refused.
        if (c.watchMs < 0) {
            EXPECT_EQ(r.kind, ParseResult::Error) << c.args;
            EXPECT_TRUE(r.text.contains(QString::fromUtf8(c.mentions))) << c.args << ": " << r.text.toStdString();
        } else {
            ASSERT_EQ(r.kind, ParseResult::Run) << c.args << ": " << r.text.toStdString();
            EXPECT_EQ(r.options.watchMs, c.watchMs) << c.args;
        }
    }
    // --diff alone leaves watchMs at 0, the value for no watch, and keeps the file name as given.
    const ParseResult diff = ParseArguments(Args("scan --diff before.json --tavo --format json"));
    ASSERT_EQ(diff.kind, ParseResult::Run) << diff.text.toStdString();
    EXPECT_EQ(diff.options.diffFile, QStringLiteral("before.json"));
    EXPECT_EQ(diff.options.watchMs, 0);
    EXPECT_TRUE(diff.options.tavo);
    // The exit statuses of the comparison are in every help's table.
    EXPECT_TRUE(CommandHelp(Command::Scan).contains(QStringLiteral(" 10  scan --diff")));
    EXPECT_TRUE(MainHelp().contains(QStringLiteral(" 11  scan --diff")));
}

TEST(CliOptions, CommandsAndTheirOptions)
{
    // --address may repeat, and the addresses keep their order. --parallel defaults to 16 when
    // --tavo comes without it.
    ParseResult r = ParseArguments(Args("scan --tavo --format json --address 10.77.0.1 --address 10.78.0.1 --no-log"));
    ASSERT_EQ(r.kind, ParseResult::Run) << r.text.toStdString();
    EXPECT_EQ(r.options.command, Command::Scan);
    EXPECT_TRUE(r.options.tavo);
    EXPECT_EQ(r.options.format, Format::Json);
    EXPECT_EQ(r.options.addresses, (QStringList{QStringLiteral("10.77.0.1"), QStringLiteral("10.78.0.1")}));
    EXPECT_TRUE(r.options.noLog);
    EXPECT_EQ(r.options.parallel, 16);
    // --parallel is taken before --tavo as well as after it.
    r = ParseArguments(Args("scan --parallel 1 --tavo"));
    ASSERT_EQ(r.kind, ParseResult::Run) << r.text.toStdString();
    EXPECT_EQ(r.options.parallel, 1);

    // A lower-case hex MAC is stored in dotted decimal: 00:1a:4b:0c:04:28 gives 0.26.75.12.4.40
    // (1a is 26, 4b is 75, 0c is 12, 28 is 40).
    r = ParseArguments(Args("set-ip 00:1a:4b:0c:04:28 10.77.128.50 --password titok --force --log x.log"));
    ASSERT_EQ(r.kind, ParseResult::Run) << r.text.toStdString();
    EXPECT_EQ(r.options.mac, QStringLiteral("0.26.75.12.4.40"));
    EXPECT_EQ(r.options.newIp, QStringLiteral("10.77.128.50"));
    EXPECT_EQ(r.options.password, QStringLiteral("titok"));
    EXPECT_TRUE(r.options.force);
    EXPECT_EQ(r.options.logFile, QStringLiteral("x.log"));

    // An empty password is a password: the device without one takes it.
    r = ParseArguments(
        QStringList{QStringLiteral("restart"), QStringLiteral("10.0.0.5"), QStringLiteral("--password"), QString()});
    ASSERT_EQ(r.kind, ParseResult::Run) << r.text.toStdString();

    // settings --mac takes dashed upper-case hex and stores the six raw bytes, not the text.
    r = ParseArguments(
        Args("settings 10.0.0.5 --password p --ip 10.0.0.6 --gateway 10.0.0.1 --mask 255.255.0.0 --mac 0A-14-1E-28-32-FF"));
    ASSERT_EQ(r.kind, ParseResult::Run) << r.text.toStdString();
    EXPECT_EQ(r.options.setIp, QStringLiteral("10.0.0.6"));
    EXPECT_EQ(r.options.setMask, QStringLiteral("255.255.0.0"));
    EXPECT_EQ(r.options.setMac, QByteArray("\x0A\x14\x1E\x28\x32\xFF", 6));

    // write-mac given dotted decimal 10.20.30.40.50.255 stores the same six bytes as
    // 0A-14-1E-28-32-FF above, so both forms end in one byte form.
    r = ParseArguments(Args("write-mac 10.0.0.5 10.20.30.40.50.255"));
    ASSERT_EQ(r.kind, ParseResult::Run);
    EXPECT_EQ(r.options.newMac, QByteArray("\x0A\x14\x1E\x28\x32\xFF", 6));

    // --check sets check and --report takes the next argument as the report's file name.
    r = ParseArguments(Args("apply plan.csv --check --report out.csv"));
    ASSERT_EQ(r.kind, ParseResult::Run);
    EXPECT_TRUE(r.options.check);
    EXPECT_EQ(r.options.reportFile, QStringLiteral("out.csv"));
}

TEST(CliOptions, APasswordLongerThanTheDialogTakesIsAUsageError)
{
    // Counted in characters, as the dialog counts them, not in bytes.
    const QString twenty = QString(20, QChar(0x0151)); // "ő"
    // U+0151 takes two bytes in UTF-8, so twenty of them make 40 bytes and are still taken, while
    // 21 characters are refused.
    const QString longer = twenty + QLatin1Char('x');
    struct Case {
        QStringList args;
        QString password;
        bool taken;
    };
    // The same limit of 20 holds for set-ip, settings and restart. settings is tried only with the
    // longer password.
    const QList<Case> cases{
        {{QStringLiteral("set-ip"), QStringLiteral("0.26.75.12.4.40"), QStringLiteral("10.0.0.5")}, twenty, true},
        {{QStringLiteral("set-ip"), QStringLiteral("0.26.75.12.4.40"), QStringLiteral("10.0.0.5")}, longer, false},
        {{QStringLiteral("settings"), QStringLiteral("10.0.0.5"), QStringLiteral("--mask"), QStringLiteral("255.0.0.0")},
         longer,
         false},
        {{QStringLiteral("restart"), QStringLiteral("10.0.0.5")}, twenty, true},
        {{QStringLiteral("restart"), QStringLiteral("10.0.0.5")}, longer, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString() + " with " + std::to_string(c.password.size()) + " characters");
        const ParseResult r = ParseArguments(c.args + QStringList{QStringLiteral("--password"), c.password});
        if (c.taken) {
            ASSERT_EQ(r.kind, ParseResult::Run) << r.text.toStdString();
            EXPECT_EQ(r.options.password, c.password);
            continue;
        }
        // A refused password gives a usage error naming the option and the limit.
        EXPECT_EQ(r.kind, ParseResult::Error);
        EXPECT_TRUE(r.text.contains(QStringLiteral("--password"))) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(QStringLiteral("at most 20"))) << r.text.toStdString();
        // The message names the fault, never the password.
        EXPECT_FALSE(r.text.contains(c.password)) << r.text.toStdString();
    }
}

TEST(CliOptions, HelpForTheProgramAndEachCommand)
{
    // All three spellings give the main help, which lists write-mac and the exit statuses.
    for (const char *args : {"--help", "help", "-h"}) {
        const ParseResult r = ParseArguments(Args(args));
        EXPECT_EQ(r.kind, ParseResult::Help);
        EXPECT_TRUE(r.text.contains(QStringLiteral("write-mac"))) << args;
        EXPECT_TRUE(r.text.contains(QStringLiteral("Exit status"))) << args;
    }
    // Each command's help is reached both as "COMMAND --help" and as "help COMMAND", and it starts
    // with its own usage line.
    for (const char *command : {"scan", "set-ip", "settings", "restart", "write-mac", "apply"}) {
        for (const QStringList &args : {QStringList{QString::fromLatin1(command), QStringLiteral("--help")},
                                        QStringList{QStringLiteral("help"), QString::fromLatin1(command)}}) {
            const ParseResult r = ParseArguments(args);
            EXPECT_EQ(r.kind, ParseResult::Help) << command;
            EXPECT_TRUE(r.text.startsWith(QStringLiteral("Usage: ardel-cli ") + QString::fromLatin1(command))) << command;
        }
    }
}

TEST(CliOptions, MacForms)
{
    struct Case {
        const char *text;
        const char *dotted; // nullptr: refused
    };
    // Accepted: dotted decimal with leading zeros, and hex in either case with colons or with
    // dashes. Refused: mixed separators, a one-digit hex group, a non-hex letter, 256 in a group,
    // five or seven groups, and an empty text.
    const Case cases[] = {
        {"0.26.75.12.4.40", "0.26.75.12.4.40"},
        {"000.026.75.12.4.40", "0.26.75.12.4.40"},
        {"00:1A:4B:0C:04:28", "0.26.75.12.4.40"},
        {"00-1a-4b-0c-04-28", "0.26.75.12.4.40"},
        {"FF:FF:FF:FF:FF:FF", "255.255.255.255.255.255"},
        {"00:1A-4B:0C:04:28", nullptr},
        {"00:1A:4B:0C:04:2", nullptr},
        {"00:1A:4B:0C:04:2G", nullptr},
        {"0.26.75.12.4.256", nullptr},
        {"0.26.75.12.4", nullptr},
        {"0.26.75.12.4.40.1", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        // NormaliseMac returns the dotted-decimal form, or no value when the text is refused.
        const auto got = NormaliseMac(QString::fromLatin1(c.text));
        if (c.dotted)
            EXPECT_EQ(got.value_or(QStringLiteral("<refused>")), QString::fromLatin1(c.dotted)) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text;
    }
}

} // namespace
