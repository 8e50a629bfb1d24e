// What the device table's view shows: the find bar's filter over the table,
// and the address conflicts (rows that share an IP address with a device of
// another MAC address) marked in the "IP cím" cell: a warning sign, bold
// text and a tooltip naming the other MAC addresses. The cell's colours stay
// those of the merge rules. The conflicts are found again after a batch of
// merges and at the end of a refresh, never while painting.
#pragma once

#include "app/core/DeviceFilter.h"

#include <QFont>
#include <QIcon>
#include <QSet>

class QTimer;

namespace ardel {

class TDeviceViewModel : public TDeviceFilterModel {
    Q_OBJECT
public:
    // Merges within this time are looked at together.
    static constexpr int kConflictBatchMs = 250;

    TDeviceViewModel(TDeviceTableModel &table, const QFont &cellFont, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Finds the conflicts now (the end of a refresh); a pending batch is done.
    void UpdateConflicts();
    // The IP addresses used by more than one MAC address.
    const QSet<QString> &ConflictAddresses() const { return m_conflictIps; }
    // How many rows carry one of them.
    int ConflictRowCount() const { return m_conflictRows; }
    // The tooltip of a conflicting row's IP cell (table row); empty otherwise.
    QString ConflictText(int sourceRow) const;

signals:
    // The conflicts changed: addresses and rows involved (0, 0: none).
    void conflictsChanged(int addresses, int rows);

private:
    void scheduleConflicts();

    QTimer *m_batch = nullptr;
    QSet<QString> m_conflictIps;
    int m_conflictRows = 0;
    QFont m_boldFont;
    QIcon m_mark;
};

} // namespace ardel
