/*
 * Runs the two comparing scan modes on a TCliSession: RunScanDiff scans once and compares the
 * result with a saved scan read by ReadPreviousScan, and RunScanWatch scans in rounds and compares
 * each round with the one before. Both pass the changes to printChanges, which writes them to out
 * as JSON or text lines and, while watching, also to the session's log. Between rounds the watch
 * loop waits in a local event loop that a single-shot timer or the interrupt handler ends, and it
 * stops once the session reports itself interrupted.
 */
#include "tools/cli/CliWatch.h"

#include "tools/cli/CliProgress.h"
#include "tools/cli/CliScan.h"
#include "tools/cli/CliSession.h"
#include "tools/cli/CliRun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTime>
#include <QTimer>

namespace ardel::cli {

namespace {

// The progress line is cleared only when there is something to print, so a quiet round leaves it
// in place. JSON lines always carry the current time, while text lines carry it only in watch
// mode, and only watch mode copies each change to the log.
void printChanges(const QList<DeviceChange> &changes, ChangeWords words, const Options &o, QTextStream &out, TCliSession &session,
                  TProgress &progress)
{
    if (!changes.isEmpty())
        progress.Clear();
    const QDateTime now = QDateTime::currentDateTime();
    for (const DeviceChange &c : changes) {
        if (o.format == Format::Json)
            out << QString::fromUtf8(ChangeJson(c, words, now)) << '\n';
        else
            out << ChangeLine(c, words, words == ChangeWords::Watch ? now : QDateTime()) << '\n';
        if (words == ChangeWords::Watch)
            session.WriteMessage(QStringLiteral("Figyelés: ") + ChangeLine(c, words));
    }
    // A reader of a pipe sees each round as it ends.
    out.flush();
}

} // namespace

ScanFile ReadPreviousScan(const QString &path)
{
    QFile f(path);
    ScanFile scan;
    // An unreadable file and a file that does not parse as a scan get different messages; in both
    // cases the caller only checks whether error is non-empty.
    if (!f.open(QIODevice::ReadOnly)) {
        scan.error = QStringLiteral("ardel-cli: cannot read %1: %2").arg(path, f.errorString());
        return scan;
    }
    scan = ReadScanFile(f.readAll());
    if (!scan.error.isEmpty())
        scan.error = QStringLiteral("ardel-cli: %1 is not a saved scan: %2").arg(path, scan.error);
    return scan;
}

int RunScanDiff(TCliSession &session, const Options &o, const ScanFile &previous, QTextStream &out, QTextStream &err,
                TProgress &progress)
{
    for (const QString &note : previous.notes)
        err << "ardel-cli: " << o.diffFile << ": " << note << '\n';
    const ScanRows scan = CollectScan(session, o.tavo, o.parallel);
    progress.Clear();
    if (const QString warning = ConflictWarning(scan); !warning.isEmpty())
        err << warning << '\n';
    err.flush();
    // The saved devices go first and the fresh ones second; the exit status only says whether at
    // least one change was found.
    const QList<DeviceChange> changes = CompareScans(previous.devices, ScanDevicesOf(scan, session));
    printChanges(changes, ChangeWords::Diff, o, out, session, progress);
    return changes.isEmpty() ? ExitOk : ExitDiffers;
}

int RunScanWatch(TCliSession &session, const Options &o, QTextStream &out, QTextStream &err, TProgress &progress)
{
    QEventLoop pause;
    QTimer next;
    next.setSingleShot(true);
    QObject::connect(&next, &QTimer::timeout, &pause, &QEventLoop::quit);
    int received = 0;
    // Records the signal, marks the session interrupted so that both CollectScan and the loop
    // condition stop, and quits the pause so that a wait between rounds ends at once.
    const TInterruptHandler interrupt([&](int signal) {
        received = signal;
        session.Interrupt();
        pause.quit();
    });
    session.WriteMessage(QStringLiteral("Figyelés indítása: frissítés %1 ms-onként").arg(o.watchMs));

    // Empty before the first round, so the first comparison is made against no devices at all.
    QList<ScanDevice> last;
    QString lastWarning;
    QElapsedTimer round;
    while (!session.Interrupted()) {
        round.start();
        const ScanRows scan = CollectScan(session, o.tavo, o.parallel);
        if (session.Interrupted())
            break; // a refresh cut short says nothing about the devices
        const QList<ScanDevice> now = ScanDevicesOf(scan, session);
        printChanges(CompareScans(last, now), ChangeWords::Watch, o, out, session, progress);
        last = now;
        // Once per new set of conflicts, not every round.
        const QString warning = ConflictWarning(scan);
        if (!warning.isEmpty() && warning != lastWarning) {
            progress.Clear();
            err << warning << '\n';
            err.flush();
        }
        lastWarning = warning;
        // The wait is whatever is left of the period after the round's own time: with watchMs 5000
        // and a round of 1200 ms, the next round starts 3800 ms later, and a round longer than the
        // period starts the next one at once.
        const qint64 left = o.watchMs - round.elapsed();
        if (left > 0 && !session.Interrupted()) {
            progress.Show(QStringLiteral("next refresh at %1 - devices: %2")
                              .arg(QTime::currentTime().addMSecs(int(left)).toString(QStringLiteral("HH:mm:ss")))
                              .arg(now.size()));
            next.start(int(left));
            pause.exec();
            next.stop();
        }
    }
    session.WriteMessage(QStringLiteral("Figyelés vége: ") + QString::fromLatin1(SignalName(received)));
    return ExitOk;
}

} // namespace ardel::cli
