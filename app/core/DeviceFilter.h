// The find bar's filter over the device table: which rows a searched text
// lets through, and a proxy model that shows only those rows, in the
// table's own order. The table keeps sorting, merging and dropping rows
// underneath; the proxy follows every change without a full rebuild except
// when the filter itself changes. No widgets here.
#pragma once

#include <QAbstractProxyModel>
#include <QSet>
#include <QString>

#include <vector>

namespace ardel {

class TDeviceTableModel;

// The cells the find bar searches: IP address, MAC address (dotted decimal and
// hexadecimal), device name, owner and program version.
bool IsSearchedColumn(int column);

// Whether one of the searched cells of row contains needle, ignoring case
// (simple case folding, per UTF-16 unit). An empty needle matches every row.
bool RowMatches(const TDeviceTableModel &table, int row, const QString &needle);

// A searched text prepared once for testing many rows.
struct TNeedle {
    TNeedle() = default;
    explicit TNeedle(const QString &text);
    bool Matches(const TDeviceTableModel &table, int row) const;

    QString Folded;
    bool InDecimal = true; // may be in the IP and dotted MAC cells
    bool InHex = true;     // may be in the hexadecimal MAC cell
};

class TDeviceFilterModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit TDeviceFilterModel(TDeviceTableModel &table, QObject *parent = nullptr);
    ~TDeviceFilterModel() override;

    // The searched text; empty: every row.
    void SetFilterText(const QString &text);
    QString FilterText() const { return m_text; }
    // Only rows whose IP address is one of ips (the address conflicts), on
    // top of the text; off by default.
    void SetIpFilter(const QSet<QString> &ips);
    void ClearIpFilter();
    bool IpFilterOn() const { return m_ipFilterOn; }
    bool IsFiltering() const { return !m_text.isEmpty() || m_ipFilterOn; }

    // Table row of a shown row, or -1.
    int SourceRow(int proxyRow) const;
    // Shown row of a table row, or -1 when the filter hides it.
    int ProxyRow(int sourceRow) const;
    // The table's rows that the filter lets through, in table order.
    const std::vector<int> &ShownRows() const { return m_rows; }
    TDeviceTableModel &Table() const { return m_table; }

    // QAbstractItemModel
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

private:
    bool accepts(int sourceRow) const;
    // Every table row tested again (a changed filter, a new order).
    void rebuild();
    // The shown rows from first to last after a change of their cells.
    void recheck(int first, int last);
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    void onLayoutAboutToBeChanged();
    void onLayoutChanged();
    // Position in m_rows of the first shown row at or after sourceRow.
    qsizetype lowerBound(int sourceRow) const;

    TDeviceTableModel &m_table;
    QString m_text;
    TNeedle m_needle;
    QSet<QString> m_ips;
    bool m_ipFilterOn = false;
    // Table rows shown, ascending: the proxy keeps the table's order, so a
    // table row's shown row is found by binary search.
    std::vector<int> m_rows;
    bool m_removing = false;
    // The views' persistent indexes across a sort of the table.
    QModelIndexList m_layoutProxy;
    QList<QPersistentModelIndex> m_layoutSource;
};

} // namespace ardel
