/*
 * Builds one scan result from the session's device table. Rows are copied cell by cell, and each
 * conflicting address goes both into a key set and into a list of the MACs that answer there. With
 * the TAVOW pass, the table is collected a second time and merged with the refresh's rows by MAC.
 * The result feeds the device output, the comparison's device list and the conflict warning.
 */
#include "tools/cli/CliScan.h"

#include "tools/cli/CliOptions.h"
#include "tools/cli/CliOutput.h"
#include "tools/cli/CliSession.h"
#include "app/core/DeviceTable.h"

#include <QMap>

#include <algorithm>

namespace ardel::cli {

namespace {

// IsConflict builds the same key from a row's IP and MAC cells, so the two must stay in step.
QString conflictKey(const QString &ip, const QString &mac)
{
    return ip + QLatin1Char(' ') + mac;
}

QList<QStringList> tableRows(const TDeviceTableModel &t)
{
    QList<QStringList> rows;
    rows.reserve(t.RowCount());
    for (int r = 0; r < t.RowCount(); ++r)
        rows.append(t.RowCells(r));
    return rows;
}

// The MAC as the user gives it to the other commands.
QString shownMac(const QString &cell)
{
    // A MAC that NormaliseMac rejects is shown as the cell reads.
    return NormaliseMac(cell).value_or(cell);
}

// Called after each table snapshot. macsAt accumulates across both calls, and each address lists
// its MACs once each in shown form, with the row's own MAC ahead of the MACs that conflict with
// it.
void addConflicts(const TDeviceTableModel &t, ScanRows &scan, QMap<QString, QStringList> &macsAt)
{
    for (const int r : t.ConflictRows()) {
        const QString ip = t.Cell(r, ColIp);
        scan.conflicts.insert(conflictKey(ip, t.Cell(r, ColMac)));
        QStringList &macs = macsAt[ip];
        for (const QString &mac : QStringList{t.Cell(r, ColMac)} + t.ConflictingMacs(r))
            if (!macs.contains(shownMac(mac)))
                macs.append(shownMac(mac));
    }
}

} // namespace

bool ScanRows::IsConflict(const QStringList &row) const
{
    return conflicts.contains(conflictKey(row.value(ColIp), row.value(ColMac)));
}

ScanRows CollectScan(TCliSession &session, bool tavo, int parallel)
{
    ScanRows scan;
    QMap<QString, QStringList> macsAt;
    session.Refresh();
    scan.rows = tableRows(session.Table());
    addConflicts(session.Table(), scan, macsAt);
    // The pass is skipped once the session has been interrupted.
    if (tavo && !session.Interrupted()) {
        // plain keeps the refresh's rows, so devices that the rebuilt table lacks can be appended
        // after the pass's rows by MAC.
        const QList<QStringList> plain = scan.rows;
        session.TavoPass(parallel);
        scan.rows = tableRows(session.Table());
        addConflicts(session.Table(), scan, macsAt);
        QSet<QString> macs;
        for (const QStringList &r : std::as_const(scan.rows))
            macs.insert(r.value(ColMac));
        for (const QStringList &r : plain)
            if (!macs.contains(r.value(ColMac)))
                scan.rows.append(r);
    }
    for (auto it = macsAt.cbegin(); it != macsAt.cend(); ++it) {
        QStringList macs = it.value();
        // MACs are ordered by their byte values, not as text.
        std::sort(macs.begin(), macs.end(), [](const QString &a, const QString &b) { return MacBytes(a) < MacBytes(b); });
        scan.conflictAddresses.append({it.key(), macs});
    }
    // Addresses are ordered by AddressKey; stable_sort keeps the map's order among equal keys.
    std::stable_sort(scan.conflictAddresses.begin(), scan.conflictAddresses.end(),
                     [](const auto &a, const auto &b) { return AddressKey(a.first) < AddressKey(b.first); });
    return scan;
}

QList<ScanDevice> ScanDevicesOf(const ScanRows &scan, const TCliSession &session)
{
    QList<ScanDevice> out;
    out.reserve(scan.rows.size());
    for (const QStringList &row : scan.rows)
        if (std::optional<ScanDevice> d =
                DeviceOf(DeviceObject(row, session.IsInOwnSubnet(row.value(ColIp)), scan.IsConflict(row))))
            out.append(*d);
    return out;
}

QString ConflictWarning(const ScanRows &scan)
{
    if (scan.conflictAddresses.isEmpty())
        return QString();
    QStringList parts;
    for (const auto &[ip, macs] : scan.conflictAddresses)
        parts.append(QStringLiteral("%1 (%2)").arg(ip, macs.join(QStringLiteral(", "))));
    return QStringLiteral("ardel-cli: warning: IP address conflict, devices with different MACs answer at ")
           + parts.join(QStringLiteral("; "));
}

} // namespace ardel::cli
