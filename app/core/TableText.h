// The device table's rows as tab-separated text with a header line, the form
// a spreadsheet takes from the clipboard. No widgets here: the window decides
// which rows and columns, this unit only writes them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace ardel {

class TDeviceTableModel;

// A cell as one field: tabs and line breaks a device put into its texts
// would otherwise open a new column or a new row, so they become spaces.
QString TsvField(const QString &cell);

// The header line, then one line per row; fields separated by a tab, every
// line ended by "\n" (the last one too). Empty without a header.
QString TsvText(const QStringList &header, const QList<QStringList> &rows);

// Of table: the captions of columns, then the cells of rows in that order.
// Rows outside the table are left out.
QString TableRowsAsTsv(const TDeviceTableModel &table, const QList<int> &columns, const std::vector<int> &rows);

} // namespace ardel
