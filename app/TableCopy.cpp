/*
 * Copies table rows to the clipboard as tab-separated text, limited to the columns the view shows
 * and in the order the user has arranged them.
 */
#include "app/TableCopy.h"

#include "app/core/DeviceTable.h"
#include "app/core/TableText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTableView>

namespace ardel {

QList<int> VisibleColumns(const QTableView &view)
{
    QList<int> out;
    const QHeaderView *h = view.horizontalHeader();
    // Visual positions are walked and each is mapped to its logical column, so moved columns come
    // out where they stand on screen. Hidden columns are dropped.
    for (int visual = 0; visual < h->count(); ++visual) {
        const int c = h->logicalIndex(visual);
        if (!view.isColumnHidden(c))
            out.append(c);
    }
    return out;
}

bool CopyRows(const QTableView &view, const TDeviceTableModel &table, const std::vector<int> &rows)
{
    if (rows.empty())
        return false;
    QGuiApplication::clipboard()->setText(TableRowsAsTsv(table, VisibleColumns(view), rows));
    return true;
}

} // namespace ardel
