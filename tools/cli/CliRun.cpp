/*
 * Runs one command of the client. RunCommand resolves the password and, for scan with a saved
 * file, reads that file before any network endpoint opens. It then builds a TCliSession whose
 * callbacks route messages and phases through the progress line on stderr, and hands off to one
 * helper per command. Each helper turns the session's results into stdout lines, stderr messages
 * and an exit status, and they all share the session, the options and the two streams. Apart from
 * this, a single global callback lets InterruptCommand pass the first signal to a running command
 * once, and ExitOnSignal ends the process.
 */
#include "tools/cli/CliRun.h"

#include "tools/cli/CliOutput.h"
#include "tools/cli/CliPassword.h"
#include "tools/cli/CliApply.h"
#include "tools/cli/CliProgress.h"
#include "tools/cli/CliScan.h"
#include "tools/cli/CliSession.h"
#include "tools/cli/CliWatch.h"
#include "app/core/MacWriter.h"
#include "base/CrashContext.h"
#include "base/CrashHandler.h"
#include "base/TextUtil.h"
#include "tavo/TavoWire.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace ardel::cli {

namespace {

// Collects the scan first, then writes the conflict warning to stderr ahead of the table. The
// output format gets two callbacks: one marks rows in the own subnet, the other marks rows that
// are conflicts.
int scan(TCliSession &session, const Options &o, QTextStream &out, QTextStream &err, TProgress &progress)
{
    const ScanRows scan = CollectScan(session, o.tavo, o.parallel);
    // The progress line is cleared before anything is written to stderr, so the warning does not
    // land in the middle of it.
    progress.Clear();
    if (const QString warning = ConflictWarning(scan); !warning.isEmpty()) {
        err << warning << '\n';
        err.flush();
    }
    const QByteArray text = FormatDevices(
        scan.rows, [&](const QString &ip) { return session.IsInOwnSubnet(ip); }, o.format,
        [&](const QStringList &row) { return scan.IsConflict(row); });
    // Already UTF-8: straight to the stream's file, not decoded and encoded again.
    if (QIODevice *file = out.device()) {
        // Text already buffered in the stream is flushed first, so it stays ahead of the raw bytes
        // written to the device.
        out.flush();
        file->write(text);
    } else {
        out << QString::fromUtf8(text);
    }
    return ExitOk;
}

// Nothing is sent when the refresh already shows the MAC at the new IP. A row holding the new IP
// stops the command with ExitCollision unless --force is given. An unknown MAC only draws a
// notice, and the command goes out anyway.
int setIp(TCliSession &session, const Options &o, QTextStream &out, QTextStream &err, const PasswordInput &input, bool mayPrompt)
{
    session.Refresh();
    const TDeviceTableModel &t = session.Table();
    if (session.RowOfMac(o.mac, o.newIp) >= 0) {
        out << o.mac << "  " << o.newIp << "  unchanged\n";
        return ExitOk;
    }
    const int holder = session.RowOfIp(o.newIp);
    if (holder >= 0 && !o.force) {
        err << "ardel-cli: " << o.newIp << " is in use by the device " << t.Cell(holder, ColMac) << " (--force sends anyway)\n";
        return ExitCollision;
    }
    const int row = session.RowOfMac(o.mac);
    // An empty oldIp is printed as "?" in the moved line.
    const QString oldIp = row >= 0 ? t.Cell(row, ColIp) : QString();
    if (row < 0)
        err << "ardel-cli: no device with MAC " << o.mac << " answered the refresh; the command goes out anyway\n";
    // No password given: the prompt, when the device asks for one.
    std::function<std::optional<QString>()> ask;
    // Without mayPrompt, ask stays an empty function.
    if (mayPrompt)
        ask = [&]() -> std::optional<QString> {
            // Pending stderr text is flushed so it appears before the prompt.
            err.flush();
            std::optional<QString> typed = input.PromptWithoutEcho(PasswordPrompt(o));
            // A typed password with a problem is reported and returned as nullopt, the same as no
            // answer to the prompt.
            if (typed && !PasswordProblem(*typed).isEmpty()) {
                err << "ardel-cli: " << PasswordProblem(*typed) << '\n';
                return std::nullopt;
            }
            return typed;
        };
    // Passing true asks for a refresh after the command, so Moved here means the refreshed table
    // shows the MAC at the new IP; an accepted command without that becomes NotMoved.
    switch (session.SetIp(o.mac, o.newIp, o.password, true, ask)) {
    case TCliSession::SetIpResult::Moved:
        out << o.mac << "  " << (oldIp.isEmpty() ? QStringLiteral("?") : oldIp) << " -> " << o.newIp << "  moved\n";
        return ExitOk;
    case TCliSession::SetIpResult::NotMoved:
        err << "ardel-cli: the device accepted the command but does not answer at " << o.newIp << '\n';
        return ExitNotTaken;
    case TCliSession::SetIpResult::PasswordRequired:
        err << "ardel-cli: the device asks for its password (--password-file, --password-stdin or --password)\n";
        return ExitPassword;
    case TCliSession::SetIpResult::WrongPassword:
        err << "ardel-cli: the device refused the password\n";
        return ExitPassword;
    case TCliSession::SetIpResult::NoAnswer:
        break;
    }
    // Reached from NoAnswer, and from any value the switch does not list.
    err << "ardel-cli: no answer from the device " << o.mac << '\n';
    return ExitNoAnswer;
}

// NotTavo, and any unlisted value, falls through the switch to ExitNotFound.
int tavoResult(TCliSession::TavoResult result, const Options &o, QTextStream &out, QTextStream &err)
{
    switch (result) {
    case TCliSession::TavoResult::Done:
        out << o.ip << "  done\n";
        return ExitOk;
    case TCliSession::TavoResult::Unchanged:
        out << o.ip << "  unchanged\n";
        return ExitOk;
    case TCliSession::TavoResult::WrongPassword:
        err << "ardel-cli: the password does not match the device's\n";
        return ExitPassword;
    case TCliSession::TavoResult::NoAnswer:
        err << "ardel-cli: no answer from the device " << o.ip << '\n';
        return ExitNoAnswer;
    case TCliSession::TavoResult::NotTavo:
        break;
    }
    err << "ardel-cli: no TAVO device answered at " << o.ip << '\n';
    return ExitNotFound;
}

// A confirmed write counts only when the table then shows the new MAC at o.ip; otherwise the
// status is ExitNotTaken even though the device acknowledged the write.
int writeMac(TCliSession &session, const Options &o, QTextStream &out, QTextStream &err)
{
    // The new MAC is converted to text once and used for both the table lookup and the output
    // line.
    const QString mac = MacText(o.newMac);
    switch (session.WriteMac(o.ip, o.newMac)) {
    case TCliSession::MacResult::NoAnswer:
        err << "ardel-cli: no answer from " << o.ip << " on TCP port " << wire::kTcpPort << '\n';
        return ExitNoAnswer;
    case TCliSession::MacResult::WriteFailed:
        err << "ardel-cli: the device refused the EEPROM write\n";
        return ExitNotTaken;
    case TCliSession::MacResult::Written:
        break;
    }
    if (session.RowOfMac(mac, o.ip) < 0) {
        err << "ardel-cli: the write was confirmed, but the device does not answer with " << mac << '\n';
        return ExitNotTaken;
    }
    out << o.ip << "  " << mac << "  written\n";
    return ExitOk;
}

int apply(TCliSession &session, const Options &o, QTextStream &out, QTextStream &err, TProgress &progress)
{
    QFile f(o.planFile);
    if (!f.open(QIODevice::ReadOnly)) {
        err << "ardel-cli: cannot read " << o.planFile << ": " << f.errorString() << '\n';
        return ExitLocal;
    }
    const QByteArray text = f.readAll();
    // The permissions warning is printed before the plan is checked, so it also shows for an
    // invalid plan.
    if (const QString warning = PlanFileWarning(o.planFile, text); !warning.isEmpty()) {
        err << warning << '\n';
        err.flush();
    }
    // The refresh must run before ReadPlan, because the plan is checked against the devices the
    // refresh found.
    session.Refresh();
    // The plan's MACs are normalised; so are the devices' for the comparison.
    const TPlan plan = ReadPlan(text, TableDevices(session.Table()));
    if (!plan.Problems.isEmpty()) {
        for (const QString &p : plan.Problems)
            err << o.planFile << ": " << p << '\n';
        err << "ardel-cli: the plan is not valid; nothing was sent\n";
        return ExitPlanInvalid;
    }
    // --check stops after a valid plan: the preview is printed and nothing is sent.
    if (o.check) {
        out << PlanPreview(plan);
        return ExitOk;
    }
    // index is zero-based and the progress text shows it one-based; for example, index 0 with
    // count 3 reads "plan row 1 of 3".
    const QList<TPlanRowResult> results = session.ApplyPlan(plan.Rows, [&](int index, int count) {
        progress.Show(QStringLiteral("plan row %1 of %2: %3").arg(index + 1).arg(count).arg(plan.Rows.at(index).Mac));
    });
    progress.Clear();
    out << ResultLines(results);
    if (!o.reportFile.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an earlier report in place.
        QSaveFile report(o.reportFile);
        // Open, write and commit are tried in that order; the first failure skips the rest, and
        // its error text is reported.
        if (!report.open(QIODevice::WriteOnly) || report.write(ReportCsv(results)) < 0 || !report.commit()) {
            err << "ardel-cli: cannot write " << o.reportFile << ": " << report.errorString() << '\n';
            return ExitLocal;
        }
    }
    // The report is written before this point, so it exists even when rows failed.
    return ApplyExitStatus(results);
}

} // namespace

int RunCommand(const Options &options, QTextStream &out, QTextStream &err)
{
    // The password is read before anything goes out, so that a missing or
    // unreadable one ends the command with nothing sent.
    const PasswordInput input = ProcessPasswordInput();
    // The warnings are printed even when resolving the password fails.
    const PasswordResult password = ResolvePassword(options, input);
    for (const QString &w : password.warnings)
        err << w << '\n';
    err.flush();
    if (password.exit != ExitOk) {
        err << password.error << '\n';
        return password.exit;
    }
    // A copy, so the resolved password can replace the one given in the options.
    Options o = options;
    if (password.password)
        o.password = *password.password;
    // Like the password: a saved scan that cannot be used stops the command
    // before anything goes out.
    ScanFile previous;
    if (o.command == Command::Scan && !o.diffFile.isEmpty()) {
        previous = ReadPreviousScan(o.diffFile);
        if (!previous.error.isEmpty()) {
            err << previous.error << '\n';
            return ExitBadPrevious;
        }
    }

    // The progress line is drawn only when stderr is a terminal.
    TProgress progress(stderr, isatty(STDERR_FILENO) == 1);
    TCliSession::Options so;
    so.Addresses = o.addresses;
    // With --no-log the log file name is empty, which also turns file logging off in the session's
    // constructor.
    so.LogFile = o.noLog ? QString() : o.logFile;
    // Device texts are among the lines: no control character reaches the terminal.
    if (o.verbose) {
        so.OnMessage = [&](const QString &line) {
            progress.Clear();
            err << TerminalText(line) << '\n';
            err.flush();
        };
    } else {
        // With --verbose the lines are among the messages already.
        const auto notice = [&](const QString &line) {
            progress.Clear();
            err << "ardel-cli: " << TerminalText(line) << '\n';
            err.flush();
        };
        so.OnNoReply = notice;
        so.OnLogRefused = notice;
    }
    // Until sessionPtr is set, the phase callback shows 0 devices.
    TCliSession *sessionPtr = nullptr;
    so.OnPhase = [&](const QString &phase) {
        progress.Show(phase + QStringLiteral(" - devices: ") + QString::number(sessionPtr ? sessionPtr->Table().RowCount() : 0));
    };
    TCliSession session(so);
    sessionPtr = &session;

    QStringList problems;
    // Open fails when no endpoint opened, or when explicit addresses were given and any of them
    // reported a problem.
    if (!session.Open(&problems)) {
        progress.Clear();
        for (const QString &p : std::as_const(problems))
            err << "ardel-cli: " << p << '\n';
        err << "ardel-cli: no network endpoint could be opened\n";
        return ExitLocal;
    }
    // For a crash report: the command and its target (never the password).
    crash::SetContext(crash::SlotCommand, "Command: " + CommandName(o.command).toStdString()
                                              + (o.ip.isEmpty() ? std::string() : " " + o.ip.toStdString()));
    int status = ExitOk;
    switch (o.command) {
    case Command::Scan:
        if (o.watchMs > 0)
            status = RunScanWatch(session, o, out, err, progress);
        else if (!o.diffFile.isEmpty())
            status = RunScanDiff(session, o, previous, out, err, progress);
        else
            status = scan(session, o, out, err, progress);
        break;
    case Command::SetIp:
        status = setIp(session, o, out, err, input, password.mayPromptLater);
        break;
    case Command::Settings:
        // runTavoFlow needs a table row at o.ip with a non-empty TAVOW cell, so the table is
        // refreshed and the pass is run first; the same holds for Restart.
        session.Refresh();
        session.TavoPass();
        status = tavoResult(session.SaveSettings(o.ip, o.password, TSettingsChanges{o.setIp, o.setGateway, o.setMask, o.setMac}),
                            o, out, err);
        break;
    case Command::Restart:
        session.Refresh();
        session.TavoPass();
        status = tavoResult(session.Restart(o.ip, o.password), o, out, err);
        break;
    case Command::WriteMac:
        status = writeMac(session, o, out, err);
        break;
    case Command::Apply:
        status = apply(session, o, out, err, progress);
        break;
    }
    // Clears any progress line left by the last phase before returning.
    progress.Clear();
    return status;
}

namespace {
// The one pending interrupt callback; it is empty when no handler is installed or after a signal
// has taken it.
std::function<void(int)> g_onInterrupt;
} // namespace

// A second handler replaces the first one's callback.
TInterruptHandler::TInterruptHandler(std::function<void(int)> onSignal)
{
    g_onInterrupt = std::move(onSignal);
}

TInterruptHandler::~TInterruptHandler()
{
    // Clears whatever callback is current, including one set by a handler built later.
    g_onInterrupt = nullptr;
}

bool InterruptCommand(int signal)
{
    if (!g_onInterrupt)
        return false;
    // Taken first: a second signal ends the process, should the clean end hang.
    const std::function<void(int)> onSignal = std::move(g_onInterrupt);
    // A moved-from std::function is left in an unspecified state, so the global is cleared
    // explicitly to make the next signal see none.
    g_onInterrupt = nullptr;
    onSignal(signal);
    return true;
}

// _exit skips atexit handlers and static destructors, so stdout is flushed by hand. The status is
// 128 plus the signal number; for example, SIGINT (2) gives 130.
void ExitOnSignal(int signal)
{
    crash::WritePending();
    crash::Uninstall();
    std::fflush(stdout);
    ::_exit(128 + signal);
}

const char *SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "";
    }
}

} // namespace ardel::cli
