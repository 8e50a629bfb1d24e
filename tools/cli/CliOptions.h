// The command line of ardel-cli: commands, options, help texts and the exit
// statuses, without running anything.
#pragma once

#include "app/core/AddressText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ardel::cli {

// Exit statuses of every command.
enum Exit : int {
    ExitOk = 0,
    ExitLocal = 1,        // no endpoint opened, a file that cannot be read or written
    ExitUsage = 2,        // bad or missing argument
    ExitPassword = 3,     // password required or wrong
    ExitNoAnswer = 4,     // the device did not answer
    ExitCollision = 5,    // set-ip: another device answers at the new address
    ExitNotFound = 6,     // the refresh did not find the device
    ExitPlanInvalid = 7,  // apply: nothing sent
    ExitNotTaken = 8,     // the device answered, but the change is not there
    ExitApplyFailed = 9,  // apply: a row neither moved nor unchanged
    ExitDiffers = 10,     // scan --diff: a device is new, missing or changed
    ExitBadPrevious = 11, // scan --diff: the saved scan cannot be read or is not one
};

enum class Command { Scan, SetIp, Settings, Restart, WriteMac, Apply };
// --password P, --password-file FILE, --password-stdin; None: the prompt on a
// terminal when the password is needed.
enum class PasswordSource { None, Argument, File, Stdin };
enum class Format { Table, Csv, Json };

// scan --tavo --parallel: the most devices asked at once.
inline constexpr int kMaxParallel = 256;

struct Options {
    Command command = Command::Scan;
    // Every command
    QStringList addresses; // local addresses to open; empty: all
    QString logFile = QStringLiteral("Ardel.log");
    bool noLog = false;
    bool verbose = false; // message lines to stderr
    // scan
    bool tavo = false;
    int parallel = 16; // --tavo: devices asked at once
    Format format = Format::Table;
    // --watch SECONDS: a refresh every so many milliseconds, until a signal; 0: once.
    int watchMs = 0;
    QString diffFile; // --diff PREVIOUS.json
    // set-ip (mac, newIp), settings/restart/write-mac (ip)
    QString mac; // dotted decimal, as the device table holds it
    QString ip;
    QString newIp;
    PasswordSource passwordSource = PasswordSource::None;
    QString password;     // --password's value; the other sources are read when the command runs
    QString passwordFile; // --password-file
    bool force = false;
    // settings
    QString setIp;
    QString setGateway;
    QString setMask;
    QByteArray setMac; // six bytes
    // write-mac
    QByteArray newMac; // six bytes
    // apply
    QString planFile;
    bool check = false;
    QString reportFile;
};

struct ParseResult {
    enum Kind { Run, Help, Error } kind = Error;
    Options options;
    // Help: the text for stdout; Error: the message for stderr.
    QString text;
};

// args without the program name.
ParseResult ParseArguments(const QStringList &args);

// "scan", "set-ip"... as the command line names them.
QString CommandName(Command command);

QString MainHelp();
QString CommandHelp(Command command);

// The address texts the command line takes are the core's.
using ardel::IsDottedAddress;
using ardel::IsHostAddress;
using ardel::MacBytes;
using ardel::MacText;
using ardel::NormaliseMac;
using ardel::PasswordProblem;
// --watch's SECONDS in milliseconds: 1 to 86400 seconds, up to three
// decimals ("30", "2.5"); none otherwise.
std::optional<int> WatchInterval(const QString &text);

} // namespace ardel::cli
