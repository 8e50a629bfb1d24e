// Copies rows of the device table to the clipboard as tab-separated text
// with the captions of the view's visible columns as header line.
#pragma once

#include <QList>

#include <vector>

class QTableView;

namespace ardel {

class TDeviceTableModel;

// The view's shown columns, left to right as they stand.
QList<int> VisibleColumns(const QTableView &view);
// Table rows (in the order given) to the clipboard; false when there is none.
bool CopyRows(const QTableView &view, const TDeviceTableModel &table, const std::vector<int> &rows);

} // namespace ardel
