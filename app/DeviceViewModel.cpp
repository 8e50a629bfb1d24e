/*
 * Marks IP address conflicts on top of the filtered device table. Changes to the source table
 * (inserted, removed or reset rows, or edits whose range reaches from the IP column to the MAC
 * column) only start a single-shot timer. When it fires, UpdateConflicts gathers the conflicting
 * rows' addresses, stores the set and the row count, repaints the IP cells whose mark came or
 * went, and reports the totals. data then answers the decoration, font and tooltip roles from the
 * stored set, so painting never searches the table.
 */
#include "app/DeviceViewModel.h"

#include "app/core/DeviceTable.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>

namespace ardel {

TDeviceViewModel::TDeviceViewModel(TDeviceTableModel &table, const QFont &cellFont, QObject *parent)
    : TDeviceFilterModel(table, parent), m_batch(new QTimer(this)), m_boldFont(cellFont)
{
    // A bold copy of the cell font, built once and handed out for every marked cell's FontRole.
    m_boldFont.setBold(true);
    m_mark = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    // The timer is single shot with a fixed interval, and scheduleConflicts never restarts it
    // while it runs. Merges at 0, 100 and 200 ms therefore give one UpdateConflicts at 250 ms.
    m_batch->setSingleShot(true);
    m_batch->setInterval(kConflictBatchMs);
    connect(m_batch, &QTimer::timeout, this, &TDeviceViewModel::UpdateConflicts);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &TDeviceViewModel::scheduleConflicts);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &TDeviceViewModel::scheduleConflicts);
    connect(&table, &QAbstractItemModel::modelReset, this, &TDeviceViewModel::scheduleConflicts);
    connect(&table, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &tl, const QModelIndex &br) {
        // Only a changed address or MAC can make or end a conflict.
        if (tl.column() <= ColIp && br.column() >= ColMac)
            scheduleConflicts();
    });
}

void TDeviceViewModel::scheduleConflicts()
{
    // A running batch is not pushed back, so a steady stream of merges cannot postpone the update
    // forever: it comes kConflictBatchMs after the batch's first change.
    if (!m_batch->isActive())
        m_batch->start();
}

void TDeviceViewModel::UpdateConflicts()
{
    // Stopping a pending batch lets a direct call at the end of a refresh stand in for the timer's
    // run.
    m_batch->stop();
    const TDeviceTableModel &table = Table();
    QSet<QString> ips;
    int rows = 0;
    for (const int r : table.ConflictRows()) {
        const QString ip = table.Cell(r, ColIp);
        if (ip.isEmpty())
            continue; // rows without an address share nothing
        ips.insert(ip);
        ++rows;
    }
    // The row count is compared as well as the set, because a third row joining an address that
    // already conflicts leaves the set equal.
    if (ips == m_conflictIps && rows == m_conflictRows)
        return;
    const QSet<QString> before = m_conflictIps;
    m_conflictIps = ips;
    m_conflictRows = rows;
    // Repaint the IP cells whose mark came or went.
    const QSet<QString> changed = (before - ips) + (ips - before);
    // The symmetric difference is matched against each visible row's IP cell, so filtered-out rows
    // emit nothing. Addresses that stayed in conflict keep their mark and are not repainted.
    for (int p = 0; p < rowCount(); ++p) {
        if (changed.contains(table.Cell(SourceRow(p), ColIp))) {
            const QModelIndex at = index(p, ColIp);
            emit dataChanged(at, at, {Qt::DecorationRole, Qt::FontRole, Qt::ToolTipRole});
        }
    }
    // The number of distinct addresses and of rows; (0, 0) once the set has become empty.
    emit conflictsChanged(static_cast<int>(m_conflictIps.size()), m_conflictRows);
}

QString TDeviceViewModel::ConflictText(int sourceRow) const
{
    const TDeviceTableModel &table = Table();
    // The check uses the stored set, not a fresh search, so the tooltip agrees with the mark being
    // painted. The result is also empty when the table names no other MAC for the row.
    if (!m_conflictIps.contains(table.Cell(sourceRow, ColIp)))
        return QString();
    const QStringList macs = table.ConflictingMacs(sourceRow);
    if (macs.isEmpty())
        return QString();
    return QStringLiteral("IP-ütközés: a(z) %1 címet más MAC címmel is használják: %2")
        .arg(table.Cell(sourceRow, ColIp), macs.join(QStringLiteral(", ")));
}

QVariant TDeviceViewModel::data(const QModelIndex &index, int role) const
{
    // The empty-set test lets every cell skip the lookup while there is no conflict. Other columns
    // and roles fall through to the filter model, and so do unmarked rows.
    if (index.isValid() && index.column() == ColIp && !m_conflictIps.isEmpty()
        && (role == Qt::DecorationRole || role == Qt::FontRole || role == Qt::ToolTipRole)) {
        // View rows are mapped to table rows before the IP cell is read, since the filter hides
        // and reorders rows.
        const int r = SourceRow(index.row());
        if (m_conflictIps.contains(Table().Cell(r, ColIp))) {
            if (role == Qt::DecorationRole)
                return m_mark;
            if (role == Qt::FontRole)
                return m_boldFont;
            return ConflictText(r);
        }
    }
    return TDeviceFilterModel::data(index, role);
}

} // namespace ardel
