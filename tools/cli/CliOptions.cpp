/*
 * Turns the command line into a ParseResult: Run with Options, Help with text to print, or Error
 * with a message. It also holds every help text and the --watch interval parser. ParseArguments
 * first looks at the first word for help, --version or a command name. It then reads options one
 * by one, accepting only those that belong to that command, and collects positionals. Finally it
 * checks the positionals and the option combinations of each command. Every error after a command
 * is known goes through error(), so it ends with that command's --help hint.
 */
#include "tools/cli/CliOptions.h"

#include "app/core/DeviceSettings.h"
#include "base/DecimalText.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

namespace ardel::cli {

namespace {

// error() fills %1 with the command name, giving for example "Try 'ardel-cli set-ip --help'."
const QString kTry = QStringLiteral("\nTry 'ardel-cli %1 --help'.");

// It is appended to the end of MainHelp and of every CommandHelp, so all help texts list the same
// codes.
const char *const kExitTable = R"(Exit status:
  0  success
  1  local failure: no endpoint opened (port 1010 refused, no adapter,
     unknown --address), a file that cannot be read or written
  2  usage error
  3  the device asks for a password, or the password is wrong
  4  the device did not answer
  5  set-ip: another device answers at NEW_IP (use --force)
  6  the refresh did not find the device
  7  apply: the plan is not valid; nothing was sent
  8  the device answered, but the change did not take
  9  apply: a row was neither moved nor unchanged
 10  scan --diff: a device is new, missing or changed
 11  scan --diff: PREVIOUS.json cannot be read or is not a saved scan
)";

// It is placed only into the help of set-ip, settings and restart, the commands that accept a
// password option.
const char *const kPasswordHelp = R"(
Password (set-ip, settings, restart), one of:
  --password-file FILE  the first line of FILE, without its line end
  --password-stdin      the first line of standard input
  --password P          P itself: other users see it in ps and /proc, and it
                        stays in the shell's history (a warning says so)
Without any of them the password is asked on the terminal, without echo,
when standard input is a terminal. At most 20 characters, as the password
dialog takes; an empty line is an empty password.
)";

// It is part of every help text; MainHelp adds the --version line after it.
const char *const kCommonOptions = R"(Options of every command:
  --address IP   open only this local address (repeatable); default: every
                 up IPv4 address, as the window opens them
  --log FILE     write the log there instead of Ardel.log in the working
                 directory (code page 1250, the window's lines)
  --no-log       write no log
  --verbose      also print every log line to stderr
  --help         this help
)";

} // namespace

// These names are also the words commandOf accepts. The empty text after the switch is reached
// only by a value outside the enum.
QString CommandName(Command c)
{
    switch (c) {
    case Command::Scan:
        return QStringLiteral("scan");
    case Command::SetIp:
        return QStringLiteral("set-ip");
    case Command::Settings:
        return QStringLiteral("settings");
    case Command::Restart:
        return QStringLiteral("restart");
    case Command::WriteMac:
        return QStringLiteral("write-mac");
    case Command::Apply:
        return QStringLiteral("apply");
    }
    return QString();
}

namespace {

std::optional<Command> commandOf(const QString &name)
{
    // A name matching none of the six commands gives no command.
    for (Command c : {Command::Scan, Command::SetIp, Command::Settings, Command::Restart, Command::WriteMac, Command::Apply})
        if (CommandName(c) == name)
            return c;
    return std::nullopt;
}

ParseResult error(Command c, const QString &message)
{
    ParseResult r;
    r.kind = ParseResult::Error;
    // The result is "ardel-cli: " plus the message plus the hint, for example "ardel-cli: unknown
    // option '-x'" followed by "Try 'ardel-cli scan --help'."
    r.text = QStringLiteral("ardel-cli: ") + message + kTry.arg(CommandName(c));
    return r;
}

} // namespace

// Returns milliseconds. "2.5" collects the digits 25 with one decimal, which is then scaled twice
// to 2500. "30" has no point and is scaled three times to 30000. "0.5" gives 500 and is refused by
// the lower bound.
std::optional<int> WatchInterval(const QString &text)
{
    // Whole seconds with up to three decimals: no sign, exponent or spaces.
    qint64 ms = 0;
    int decimals = -1;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // decimals stays -1 until a point is seen. A second point is not a digit and is refused
        // below.
        if (u == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        // decimals >= 3 refuses a fourth digit after the point, so "1.2345" has no value.
        if (u < '0' || u > '9' || decimals >= 3)
            return std::nullopt;
        ms = ms * 10 + (u - '0');
        if (decimals >= 0)
            ++decimals;
        // The digits read so far can only grow when scaled, so refusing here is already final. It
        // also keeps a long digit string from overflowing ms.
        if (ms > 86400000)
            return std::nullopt;
    }
    // decimals == 0 means a point with no digit after it, as in "5.".
    if (text.isEmpty() || text == QLatin1String(".") || decimals == 0)
        return std::nullopt;
    // This pads the missing decimals so ms is in milliseconds. With no point it multiplies three
    // times.
    for (int d = std::max(decimals, 0); d < 3; ++d)
        ms *= 10;
    // The accepted range is 1 s to 86400 s; ".5" becomes 500 and is refused here.
    if (ms < 1000 || ms > 86400000)
        return std::nullopt;
    return int(ms);
}

QString MainHelp()
{
    // The command list is followed by the common options, the --version line only the main help
    // has, and the exit table.
    return QStringLiteral(R"(Usage: ardel-cli COMMAND [ARGUMENTS] [OPTIONS]

Finds and reconfigures the controllers on the LAN with the same exchanges as
the Ardel window: UDP broadcasts from local port 1010, TAVO packets to port
65500, the EEPROM write over TCP port 1001.

Commands:
  scan       list every device that answers the refresh
  set-ip     give a device (by MAC) a new IP address
  settings   change the address, gateway, mask or MAC of a TAVO device
  restart    restart a TAVO device
  write-mac  write a new MAC address into a device's EEPROM
  apply      set the addresses of many devices from a plan file and verify them

'ardel-cli COMMAND --help' explains a command.

)") + QString::fromLatin1(kCommonOptions)
           + QStringLiteral("  --version      the program's version\n\n") + QString::fromLatin1(kExitTable);
}

// Each case sets the command's own text. Every text then ends with the common options and the exit
// table.
QString CommandHelp(Command command)
{
    QString text;
    switch (command) {
    case Command::Scan:
        text = QStringLiteral(R"(Usage: ardel-cli scan [--tavo [--parallel N]] [--format table|csv|json] [--address IP]...
       ardel-cli scan --watch SECONDS [--tavo [--parallel N]] [--format table|json]
       ardel-cli scan --diff PREVIOUS.json [--tavo [--parallel N]] [--format table|json]

Runs the refresh of the window's "Frissítés" button: "X" (discovery) and "V"
(version) broadcast to port 65535 twice, each followed by a 500 ms reply
window, then lists the devices by IP address. With --tavo the TAVOW pass of
"Tavow frissítés" follows: three "CETEI" broadcasts, then name, owner and
program version of every TAVO device; devices without a TAVO side are listed
as the refresh found them.

  --parallel N    with --tavo: ask up to N devices at once (default 16,
                  at most 256), each with its own 250 ms resends and give-up;
                  1 asks one device after the other exactly as the window does
  --format table  aligned columns with a header (default)
  --format csv    RFC 4180, UTF-8, a header row
  --format json   an array of objects: status, owner, name, mac, mac_hex, ip,
                  port, version, list_status, tavow, gateway, mask,
                  in_own_subnet, ip_conflict
                  (JSON Schema: ardel-cli-scan.schema.json in the
                  package's documentation, /usr/share/doc/ardel)

Devices that answer at one IP address with different MACs (factory
defaults, an address given twice) are an IP conflict: ip_conflict is true in
CSV and JSON, the table marks them, and a warning on stderr names the
addresses.

  --watch SECONDS       refresh every SECONDS (at least 1, e.g. 30 or 2.5)
                        until Ctrl+C or SIGTERM, and print every change with
                        its time: a device appeared, disappeared, or changed
                        its ip, name, owner, version, mask or gateway. The
                        first refresh lists every device as appeared. One
                        line per change; with --format json one JSON object
                        per line (ardel-cli-watch.schema.json). Ends with
                        exit 0 and the log written.
  --diff PREVIOUS.json  compare with a saved "scan --format json" and list the
                        devices that are new, missing or changed, matched by
                        MAC (any form); with --format json as --watch's lines.
                        Exit 0: no difference; 10: a difference; 11:
                        PREVIOUS.json cannot be read or is not a scan (nothing
                        is sent then).

Example: ardel-cli scan --tavo --format csv > devices.csv
         ardel-cli scan --format json > before.json; ...; ardel-cli scan --diff before.json
)");
        break;
    case Command::SetIp:
        text = QStringLiteral(
                   R"(Usage: ardel-cli set-ip MAC NEW_IP [--password-file FILE | --password-stdin | --password P] [--force]

Refreshes, then broadcasts the set-IP command "A<mac>/<password>/<new ip>|2a"
to the device with MAC (dotted decimal as the table shows it, or hex
"00:1A:4B:0C:04:28"), first without a password as the window does. When the
device answers "D" and a password is given (or typed at the prompt), the
command goes once more with it. After an "A" answer the refresh runs again
and the command succeeds when the device answers at NEW_IP.

  --force       send even when another device answers at NEW_IP

The password is sent only when the device asks; the log shows it as *****.
)") + QString::fromLatin1(kPasswordHelp)
               + QStringLiteral(R"(
Exit 3: password asked (none given) or wrong; 4: no answer; 5: NEW_IP taken;
8: accepted, but the device does not answer at NEW_IP.
Example: ardel-cli set-ip 0.26.75.12.4.40 192.168.1.50 --password-file ~/.ardel-pw
)");
        break;
    case Command::Settings:
        text = QStringLiteral(R"(Usage: ardel-cli settings IP [PASSWORD OPTION] [--ip A] [--gateway A] [--mask A] [--mac M]

Refreshes and runs the TAVOW pass (the device's TAVOW address comes from it),
reads the device password and compares it with the one given (a device
without a password takes any), then sends those of the given values
that differ from the device's own ("CETSI", "CETSG", "CETSN", "CETSM") and
"CSYER", which saves them, as the window's "Beállítások" then "Beállít". When
none differs, nothing is sent and the device is reported "unchanged".
At least one of --ip, --gateway, --mask, --mac is needed.
)") + QString::fromLatin1(kPasswordHelp)
               + QStringLiteral(R"(
Exit 3: wrong password; 4: no answer; 6: no TAVO device at IP.
Example: ardel-cli settings 192.168.1.50 --password-stdin --mask 255.255.255.0 < pw.txt
)");
        break;
    case Command::Restart:
        text = QStringLiteral(R"(Usage: ardel-cli restart IP [PASSWORD OPTION]

Like settings, but sends "CSYRS": the device restarts.
)") + QString::fromLatin1(kPasswordHelp)
               + QStringLiteral(R"(
Exit 3: wrong password; 4: no answer; 6: no TAVO device at IP.
Example: ardel-cli restart 192.168.1.50 --password-file ~/.ardel-pw
)");
        break;
    case Command::WriteMac:
        text = QStringLiteral(R"(Usage: ardel-cli write-mac IP NEW_MAC

Connects to TCP port 1001 of IP and writes NEW_MAC into the EEPROM ("CSYWE"
in a TAVOW frame); the connection ends after 2 s. A confirmed write is
followed by a refresh, and the command succeeds when the device answers with
NEW_MAC.

Exit 4: no connection; 8: the device refused the write or does not show it.
Example: ardel-cli write-mac 192.168.1.50 00:1A:4B:0C:07:AA
)");
        break;
    case Command::Apply:
        text = QStringLiteral(R"(Usage: ardel-cli apply PLAN.csv [--check] [--report FILE]

Commissioning in one step. The plan is a UTF-8 CSV file with a header naming
the columns mac and ip and, optionally, password:

  mac,ip,password
  0.26.75.12.8.1,192.168.1.101,titok
  00:1A:4B:0C:08:02,192.168.1.102,

The client refreshes and checks the whole plan before sending anything: every
field well formed, every MAC found by the refresh, no MAC or IP twice, no new
IP in use by a device the plan does not move. Each problem is printed with
its line number, and nothing is sent (exit 7). --check prints what would
change and stops. Otherwise the devices are set one after the other, each
with its password step, then one refresh verifies every device at its new IP.

A plan with passwords is a secret: keep it readable by its owner only
(chmod 600); ardel-cli warns when group or others may read it.

One line per row is printed, and --report writes a CSV file with the columns
mac, old_ip, new_ip, outcome (moved, unchanged, refused, no-answer,
not-found). Exit 0 only when every row is moved or unchanged, else 9.
)");
        break;
    }
    // Newlines separate the three parts, so each command's text needs no trailing blank line of
    // its own.
    return text + QLatin1Char('\n') + QString::fromLatin1(kCommonOptions) + QLatin1Char('\n') + QString::fromLatin1(kExitTable);
}

// args excludes the program name: its first element is read as the command.
ParseResult ParseArguments(const QStringList &args)
{
    ParseResult r;
    // With no arguments the main help comes with an error, not as help.
    if (args.isEmpty()) {
        r.kind = ParseResult::Error;
        r.text = QStringLiteral("ardel-cli: a command is needed\n\n") + MainHelp();
        return r;
    }
    const QString first = args.first();
    // "help" and "-h" are understood here only as the first word. "help set-ip" gives that
    // command's help, while an unknown second word falls back to the main help, still as Help.
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        if (args.size() > 1) {
            if (const auto c = commandOf(args.at(1))) {
                r.kind = ParseResult::Help;
                r.text = CommandHelp(*c);
                return r;
            }
        }
        r.kind = ParseResult::Help;
        r.text = MainHelp();
        return r;
    }
    // --version counts only as the first word. After a command it starts with '-' and is an
    // unknown option.
    if (first == QLatin1String("--version")) {
        r.kind = ParseResult::Help;
        r.text = QStringLiteral("ardel-cli ") + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return r;
    }
    const std::optional<Command> command = commandOf(first);
    if (!command) {
        r.kind = ParseResult::Error;
        // No command is known yet, so this builds its own message with the general hint instead of
        // calling error().
        r.text = QStringLiteral("ardel-cli: unknown command '%1'\nTry 'ardel-cli --help'.").arg(first);
        return r;
    }
    Options o;
    o.command = *command;
    const Command c = *command;
    QStringList positional;
    // This records that --parallel was given, because o.parallel alone cannot tell an explicit
    // value from its default. The --tavo check after the loop needs it.
    bool parallelGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // The lambda consumes the next word by advancing i, whatever it looks like. For example,
        // "--log --verbose" logs to a file named "--verbose". It returns false only when the
        // option is the last word.
        const auto value = [&](QString *out) {
            if (i + 1 >= args.size())
                return false;
            *out = args.at(++i);
            return true;
        };
        QString v;
        // Help returns at once, so later words are not checked. Earlier bad words have already
        // returned an error.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            r.kind = ParseResult::Help;
            r.text = CommandHelp(c);
            return r;
        } else if (a == QLatin1String("--address")) {
            if (!value(&v))
                return error(c, QStringLiteral("--address needs an IP address"));
            if (!IsHostAddress(v))
                return error(c, QStringLiteral("--address: '%1' is not an IPv4 host address").arg(v));
            o.addresses.append(v);
        } else if (a == QLatin1String("--log")) {
            if (!value(&v) || v.isEmpty())
                return error(c, QStringLiteral("--log needs a file name"));
            o.logFile = v;
        } else if (a == QLatin1String("--no-log")) {
            o.noLog = true;
        } else if (a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (c == Command::Scan && a == QLatin1String("--tavo")) {
            o.tavo = true;
        } else if (c == Command::Scan && a == QLatin1String("--parallel")) {
            bool ok = false;
            // A missing value leaves ok false, just as a word that is not a number does, so both
            // get the same range message.
            const int n = value(&v) ? v.toInt(&ok) : 0;
            if (!ok || n < 1 || n > kMaxParallel)
                return error(c, QStringLiteral("--parallel needs a number 1..%1").arg(kMaxParallel));
            o.parallel = n;
            parallelGiven = true;
        } else if (c == Command::Scan && a == QLatin1String("--format")) {
            if (!value(&v))
                return error(c, QStringLiteral("--format needs table, csv or json"));
            if (v == QLatin1String("table"))
                o.format = Format::Table;
            else if (v == QLatin1String("csv"))
                o.format = Format::Csv;
            else if (v == QLatin1String("json"))
                o.format = Format::Json;
            else
                return error(c, QStringLiteral("--format: '%1' is not table, csv or json").arg(v));
        } else if (c == Command::Scan && a == QLatin1String("--watch")) {
            if (!value(&v))
                return error(c, QStringLiteral("--watch needs a number of seconds"));
            const std::optional<int> ms = WatchInterval(v);
            if (!ms)
                return error(c, QStringLiteral("--watch: '%1' is not a number of seconds from 1 to 86400").arg(v));
            // A non-zero watchMs is how the checks after the loop, and the caller, tell that
            // --watch was given.
            o.watchMs = *ms;
        } else if (c == Command::Scan && a == QLatin1String("--diff")) {
            // The value is written straight into diffFile; an empty name is refused.
            if (!value(&o.diffFile) || o.diffFile.isEmpty())
                return error(c, QStringLiteral("--diff needs the file of an earlier scan --format json"));
        } else if ((c == Command::SetIp || c == Command::Settings || c == Command::Restart)
                   && (a == QLatin1String("--password") || a == QLatin1String("--password-file")
                       || a == QLatin1String("--password-stdin"))) {
            // One source only: which one won would be a guess.
            if (o.passwordSource != PasswordSource::None)
                return error(c, QStringLiteral("give the password once: --password-file, --password-stdin or --password"));
            if (a == QLatin1String("--password-stdin")) {
                o.passwordSource = PasswordSource::Stdin;
            } else if (a == QLatin1String("--password-file")) {
                if (!value(&o.passwordFile) || o.passwordFile.isEmpty())
                    return error(c, QStringLiteral("--password-file needs a file name"));
                o.passwordSource = PasswordSource::File;
            } else {
                if (!value(&o.password))
                    return error(c, QStringLiteral("--password needs a value"));
                // Only a password given on the command line can be checked here; a file or stdin
                // is read later.
                if (const QString problem = PasswordProblem(o.password); !problem.isEmpty())
                    return error(c, QStringLiteral("--password: ") + problem);
                o.passwordSource = PasswordSource::Argument;
            }
        } else if (c == Command::SetIp && a == QLatin1String("--force")) {
            o.force = true;
        } else if (c == Command::Settings
                   && (a == QLatin1String("--ip") || a == QLatin1String("--gateway") || a == QLatin1String("--mask"))) {
            if (!value(&v))
                return error(c, QStringLiteral("%1 needs an address").arg(a));
            // The new ip must be a host address, while gateway and mask need only be dotted
            // addresses.
            const bool ok = a == QLatin1String("--ip") ? IsHostAddress(v) : IsDottedAddress(v);
            if (!ok)
                return error(c, QStringLiteral("%1: '%2' is not a valid address").arg(a, v));
            (a == QLatin1String("--ip") ? o.setIp : a == QLatin1String("--gateway") ? o.setGateway : o.setMask) = v;
        } else if (c == Command::Settings && a == QLatin1String("--mac")) {
            if (!value(&v))
                return error(c, QStringLiteral("--mac needs a MAC address"));
            const auto mac = NormaliseMac(v);
            if (!mac)
                return error(c, QStringLiteral("--mac: '%1' is not a MAC address").arg(v));
            // settings keeps the MAC as bytes, while set-ip keeps the normalised text in o.mac.
            o.setMac = MacBytes(*mac);
        } else if (c == Command::Apply && a == QLatin1String("--check")) {
            o.check = true;
        } else if (c == Command::Apply && a == QLatin1String("--report")) {
            if (!value(&o.reportFile) || o.reportFile.isEmpty())
                return error(c, QStringLiteral("--report needs a file name"));
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return error(c, QStringLiteral("unknown option '%1'").arg(a));
        } else {
            positional.append(a);
        }
    }

    // It gives an error when the count differs, for example "MAC and NEW_IP are expected", and
    // nothing when it matches.
    const auto wantPositional = [&](int n, const QString &names) -> std::optional<ParseResult> {
        if (positional.size() != n)
            return error(c, QStringLiteral("%1 %2 expected").arg(names, n == 1 ? QStringLiteral("is") : QStringLiteral("are")));
        return std::nullopt;
    };
    switch (c) {
    case Command::Scan:
        if (!positional.isEmpty())
            return error(c, QStringLiteral("unexpected argument '%1'").arg(positional.first()));
        // Combinations are checked after the loop so that the order of the options on the line
        // does not matter.
        if (o.watchMs > 0 && !o.diffFile.isEmpty())
            return error(c, QStringLiteral("--watch and --diff do not go together"));
        if ((o.watchMs > 0 || !o.diffFile.isEmpty()) && o.format == Format::Csv)
            return error(c, QStringLiteral("%1 prints lines or JSON lines: --format table or json")
                                .arg(o.watchMs > 0 ? QStringLiteral("--watch") : QStringLiteral("--diff")));
        // --parallel without --tavo is refused even when its value is valid.
        if (parallelGiven && !o.tavo)
            return error(c, QStringLiteral("--parallel is for the TAVOW pass: give --tavo too"));
        break;
    case Command::SetIp: {
        if (auto e = wantPositional(2, QStringLiteral("MAC and NEW_IP")))
            return *e;
        const auto mac = NormaliseMac(positional.at(0));
        if (!mac)
            return error(c, QStringLiteral("'%1' is not a MAC address").arg(positional.at(0)));
        // NEW_IP is checked only in form here; whether another device already uses it is not
        // decided here.
        if (!IsHostAddress(positional.at(1)))
            return error(c, QStringLiteral("'%1' is not an IPv4 host address").arg(positional.at(1)));
        o.mac = *mac;
        o.newIp = positional.at(1);
        break;
    }
    case Command::Settings:
    case Command::Restart:
        if (auto e = wantPositional(1, QStringLiteral("IP")))
            return *e;
        if (!IsHostAddress(positional.at(0)))
            return error(c, QStringLiteral("'%1' is not an IPv4 host address").arg(positional.at(0)));
        o.ip = positional.at(0);
        // restart needs no change option, while settings needs at least one.
        if (c == Command::Settings && o.setIp.isEmpty() && o.setGateway.isEmpty() && o.setMask.isEmpty() && o.setMac.isEmpty())
            return error(c, QStringLiteral("nothing to change: give --ip, --gateway, --mask or --mac"));
        break;
    case Command::WriteMac: {
        if (auto e = wantPositional(2, QStringLiteral("IP and NEW_MAC")))
            return *e;
        if (!IsHostAddress(positional.at(0)))
            return error(c, QStringLiteral("'%1' is not an IPv4 host address").arg(positional.at(0)));
        const auto mac = NormaliseMac(positional.at(1));
        if (!mac)
            return error(c, QStringLiteral("'%1' is not a MAC address").arg(positional.at(1)));
        o.ip = positional.at(0);
        // The normalised MAC is stored as bytes for the EEPROM write.
        o.newMac = MacBytes(*mac);
        break;
    }
    case Command::Apply:
        if (auto e = wantPositional(1, QStringLiteral("PLAN.csv")))
            return *e;
        // An empty argument such as '' still counts as the one positional, so it is refused
        // separately.
        if (positional.at(0).isEmpty())
            return error(c, QStringLiteral("PLAN.csv is an empty file name"));
        o.planFile = positional.at(0);
        break;
    }
    // Run is reached only after every check above has passed.
    r.kind = ParseResult::Run;
    r.options = o;
    return r;
}

} // namespace ardel::cli
