// The command line of ardel-cli (ParseArguments) on any argument list: a
// script may hand it anything, a file name or a password may hold any byte.
// Beyond "no crash": every result is help, an error that names the client,
// or options that hold together (addresses are host addresses, MACs are
// normalised, the watch interval is within its bounds, one password source,
// no --watch with --diff...), and options written back as a canonical
// command line parse to the same options.
//
// Input: arguments separated by NUL bytes, each read as UTF-8 (what the
// client gets from a UTF-8 locale). An argument "\x01" followed by a byte k
// is the k-th word of kWords: the parser compares in Qt's code, which gives
// the fuzzer no comparison feedback, so it would hardly find an option name
// by itself.
#include "fuzz/FuzzOptions.h"
#include "fuzz/FuzzSupport.h"

#include "tools/cli/CliOptions.h"

#include <QStringList>

#include <array>

using namespace ardel::cli;

namespace {

// The words an argument "\x01" k can name. k is taken modulo the 53 entries, so every byte names
// one: 0 and 53 give "scan", 54 gives "set-ip". Besides option names, the list holds values at the
// edges the parser checks: watch intervals just inside and outside 1 and 86400 seconds, addresses
// that are and are not host addresses, one MAC in three spellings, an empty argument, and a
// 21-character password, one past Tf_passw's limit.
constexpr std::array kWords{
    "scan",
    "set-ip",
    "settings",
    "restart",
    "write-mac",
    "apply",
    "help",
    "--help",
    "-h",
    "--version",
    "--address",
    "--log",
    "--no-log",
    "--verbose",
    "--tavo",
    "--format",
    "table",
    "csv",
    "json",
    "--watch",
    "--diff",
    "--password",
    "--password-file",
    "--password-stdin",
    "--force",
    "--ip",
    "--gateway",
    "--mask",
    "--mac",
    "--check",
    "--report",
    "10.77.0.1",
    "192.168.1.50",
    "255.255.255.0",
    "0.0.0.0",
    "255.255.255.255",
    "127.0.0.1",
    "224.0.0.1",
    "0.26.75.12.4.40",
    "00:1A:4B:0C:04:28",
    "00-1a-4b-0c-04-28",
    "1",
    "2.5",
    "86400",
    "0.999",
    "86400.001",
    "30",
    "before.json",
    "plan.csv",
    "-",
    "",
    "titok",
    "012345678901234567890",
};

// Every NUL ends an argument, so n NULs give n+1 arguments, empty ones included. The loop runs to
// i == size, so the last piece needs no trailing NUL. For bytes "a\0\0b": at i=1 it adds "a", at
// i=2 it adds "", and at i=4 it adds "b".
ARDEL_HARNESS QStringList Arguments(const std::uint8_t *data, std::size_t size)
{
    QStringList args;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0)
            continue;
        const std::size_t len = i - start;
        // Only a two-byte argument whose first byte is 1 becomes a word. A lone "\x01", or one
        // followed by more than one byte, is kept as literal UTF-8.
        if (len == 2 && data[start] == 1)
            args.append(QString::fromUtf8(kWords[data[start + 1] % kWords.size()]));
        else
            args.append(QString::fromUtf8(reinterpret_cast<const char *>(data + start), qsizetype(len)));
        start = i + 1;
    }
    return args;
}

// Normalised means NormaliseMac gives back the same text unchanged and MacBytes reads it as
// exactly six bytes.
ARDEL_HARNESS bool IsNormalMac(const QString &mac)
{
    const std::optional<QString> again = NormaliseMac(mac);
    return again && *again == mac && MacBytes(mac).size() == 6;
}

ARDEL_HARNESS void CheckOptions(const Options &o)
{
    using ardelfuzz::Check;
    for (const QString &a : o.addresses)
        Check(IsHostAddress(a), "--address took a non-host address");
    Check(!o.logFile.isEmpty(), "an empty log file name");
    // watchMs 0 stands for no --watch. Any other value lies between 1000 and 86400000
    // milliseconds, so the words "0.999" and "86400.001" must be refused or rounded into range.
    Check(o.watchMs == 0 || (o.watchMs >= 1000 && o.watchMs <= 86400000), "watch interval out of bounds");
    // Each of these differs from its default and is taken only by scan. Format::Table is the
    // default and does not count.
    const bool scanOnly = o.tavo || o.watchMs > 0 || !o.diffFile.isEmpty() || o.format != Format::Table;
    Check(o.command == Command::Scan || !scanOnly, "a scan option on another command");
    Check(!(o.watchMs > 0 && !o.diffFile.isEmpty()), "--watch together with --diff");
    Check(!((o.watchMs > 0 || !o.diffFile.isEmpty()) && o.format == Format::Csv), "CSV for watch or diff lines");
    const bool passwordCommand = o.command == Command::SetIp || o.command == Command::Settings || o.command == Command::Restart;
    Check(passwordCommand || o.passwordSource == PasswordSource::None, "a password source on a command without one");
    Check(o.passwordSource == PasswordSource::Argument || o.password.isEmpty(), "a password without --password");
    // PasswordProblem gives an empty text for a password the dialog would take. This also holds
    // when the password came from a file or stdin, since the field is then empty.
    Check(PasswordProblem(o.password).isEmpty(), "a password longer than the dialog takes");
    Check((o.passwordSource == PasswordSource::File) == !o.passwordFile.isEmpty(), "--password-file without its file");
    Check(o.command == Command::SetIp || !o.force, "--force on another command");
    switch (o.command) {
    case Command::Scan:
        break;
    case Command::SetIp:
        Check(IsNormalMac(o.mac), "set-ip MAC not normalised");
        Check(IsHostAddress(o.newIp), "set-ip NEW_IP not a host address");
        break;
    case Command::Settings:
        Check(!o.setIp.isEmpty() || !o.setGateway.isEmpty() || !o.setMask.isEmpty() || !o.setMac.isEmpty(),
              "settings with nothing to change");
        Check(o.setIp.isEmpty() || IsHostAddress(o.setIp), "settings --ip not a host address");
        Check(o.setGateway.isEmpty() || IsDottedAddress(o.setGateway), "settings --gateway not an address");
        Check(o.setMask.isEmpty() || IsDottedAddress(o.setMask), "settings --mask not an address");
        Check(o.setMac.isEmpty() || o.setMac.size() == 6, "settings --mac not six bytes");
        // Settings also names the device by IP, so after its own checks it falls through to the
        // same IP check as restart.
        [[fallthrough]];
    case Command::Restart:
        Check(IsHostAddress(o.ip), "IP not a host address");
        break;
    case Command::WriteMac:
        Check(IsHostAddress(o.ip), "write-mac IP not a host address");
        Check(o.newMac.size() == 6, "write-mac NEW_MAC not six bytes");
        break;
    case Command::Apply:
        Check(!o.planFile.isEmpty(), "apply without a plan");
        break;
    }
}

// The options as the shortest command line that gives them.
ARDEL_HARNESS QStringList Canonical(const Options &o)
{
    // Command name and positional arguments come first, then the options in a fixed order. Values
    // at their defaults are left out: log file "Ardel.log", table format, no watch, no password
    // source. That gives one line for each set of options.
    QStringList a{CommandName(o.command)};
    switch (o.command) {
    case Command::Scan:
        break;
    case Command::SetIp:
        a << o.mac << o.newIp;
        break;
    case Command::Settings:
    case Command::Restart:
        a << o.ip;
        break;
    case Command::WriteMac:
        a << o.ip << MacText(o.newMac);
        break;
    case Command::Apply:
        a << o.planFile;
        break;
    }
    for (const QString &address : o.addresses)
        a << QStringLiteral("--address") << address;
    if (o.logFile != QLatin1String("Ardel.log"))
        a << QStringLiteral("--log") << o.logFile;
    if (o.noLog)
        a << QStringLiteral("--no-log");
    if (o.verbose)
        a << QStringLiteral("--verbose");
    if (o.tavo)
        a << QStringLiteral("--tavo");
    if (o.format == Format::Csv)
        a << QStringLiteral("--format") << QStringLiteral("csv");
    else if (o.format == Format::Json)
        a << QStringLiteral("--format") << QStringLiteral("json");
    // Written as seconds with three decimals, so watchMs 2500 gives "2.500" and 1000 gives
    // "1.000". Parsing it back must give the same milliseconds.
    if (o.watchMs > 0)
        a << QStringLiteral("--watch")
          << QStringLiteral("%1.%2").arg(o.watchMs / 1000).arg(o.watchMs % 1000, 3, 10, QLatin1Char('0'));
    if (!o.diffFile.isEmpty())
        a << QStringLiteral("--diff") << o.diffFile;
    switch (o.passwordSource) {
    case PasswordSource::None:
        break;
    case PasswordSource::Argument:
        a << QStringLiteral("--password") << o.password;
        break;
    case PasswordSource::File:
        a << QStringLiteral("--password-file") << o.passwordFile;
        break;
    case PasswordSource::Stdin:
        a << QStringLiteral("--password-stdin");
        break;
    }
    if (o.force)
        a << QStringLiteral("--force");
    if (!o.setIp.isEmpty())
        a << QStringLiteral("--ip") << o.setIp;
    if (!o.setGateway.isEmpty())
        a << QStringLiteral("--gateway") << o.setGateway;
    if (!o.setMask.isEmpty())
        a << QStringLiteral("--mask") << o.setMask;
    if (!o.setMac.isEmpty())
        a << QStringLiteral("--mac") << MacText(o.setMac);
    if (o.check)
        a << QStringLiteral("--check");
    if (!o.reportFile.isEmpty())
        a << QStringLiteral("--report") << o.reportFile;
    return a;
}

// Compares every field that Canonical writes, one by one. Help and error texts are never compared
// here.
ARDEL_HARNESS bool Same(const Options &x, const Options &y)
{
    return x.command == y.command && x.addresses == y.addresses && x.logFile == y.logFile && x.noLog == y.noLog
           && x.verbose == y.verbose && x.tavo == y.tavo && x.format == y.format && x.watchMs == y.watchMs
           && x.diffFile == y.diffFile && x.mac == y.mac && x.ip == y.ip && x.newIp == y.newIp
           && x.passwordSource == y.passwordSource && x.password == y.password && x.passwordFile == y.passwordFile
           && x.force == y.force && x.setIp == y.setIp && x.setGateway == y.setGateway && x.setMask == y.setMask
           && x.setMac == y.setMac && x.newMac == y.newMac && x.planFile == y.planFile && x.check == y.check
           && x.reportFile == y.reportFile;
}

} // namespace

// Real command lines are short; 512 bytes hold a dozen long arguments.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ardelfuzz::DefaultMaxLen(argc, argv, 512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using ardelfuzz::Check;
    // An empty input is parsed as no arguments at all. Arguments would make it one empty argument,
    // because its loop adds the final piece even when the size is 0.
    const QStringList args = size == 0 ? QStringList() : Arguments(data, size);
    const ParseResult r = ParseArguments(args);
    switch (r.kind) {
    case ParseResult::Help:
        Check(!r.text.isEmpty(), "an empty help text");
        break;
    case ParseResult::Error:
        Check(r.text.startsWith(QLatin1String("ardel-cli: ")), "an error that does not name the client");
        break;
    case ParseResult::Run: {
        CheckOptions(r.options);
        // Round trip: the line built from the options must parse as Run and give equal options.
        // This runs only when the first parse ran, since help and error results carry no options
        // to rebuild.
        const ParseResult again = ParseArguments(Canonical(r.options));
        Check(again.kind == ParseResult::Run, "the canonical command line is refused");
        Check(Same(again.options, r.options), "the canonical command line gives other options");
        break;
    }
    default:
        ardelfuzz::Fail("unknown result kind");
    }
    return 0;
}
