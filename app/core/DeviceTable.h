// The device table: what the program knows about the devices on the LAN, one
// row of twelve text cells per device, with the merge rules that fold
// discovery replies and TAVO device information into it. No widgets here: the
// main window shows this model in a QTableView.
#pragma once

#include "app/core/AddressRows.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ardel {

// Column indexes of the device table; other parts of the program read and
// write cells by these numbers.
enum DeviceColumn : int {
    ColStatus = 0, // the two status letters
    ColOwner = 1,
    ColDeviceName = 2,
    ColMac = 3,    // dotted decimal, as received
    ColMacHex = 4, // hidden at start
    ColIp = 5,     // the sort column at start
    ColPort = 6,
    ColVersion = 7, // never written by a merge
    ColListStatus = 8,
    ColTavow = 9, // empty for devices without a TAVOW address
    ColGateway = 10,
    ColMask = 11,
};
inline constexpr int kDeviceColumnCount = 12;
// Bounds far above any real device and LAN, so that one host spoofing
// replies cannot grow the table without limit: a cell keeps at most
// kMaxDeviceText characters (a device's texts are one byte each on the
// wire), and the table stops growing at kMaxDeviceRows rows.
inline constexpr qsizetype kMaxDeviceText = 255;
inline constexpr int kMaxDeviceRows = 262144;

struct DeviceColumnInfo {
    QStringView caption;
    int width; // pixels
    Qt::Alignment cellAlignment;
    Qt::Alignment headerAlignment;
    bool shownAtStart;
};

// Look of the columns, in index order (which is also the display order).
const std::array<DeviceColumnInfo, kDeviceColumnCount> &DeviceColumns();

// One device as the merge receives it, by the positions below. Extra entries
// are ignored.
using DeviceRow = QStringList;

// Positions in a DeviceRow (not the table's column numbers).
enum DeviceRowField : int {
    RowMac = 0, // six decimal numbers 0..255 joined by "."
    RowPort = 1,
    RowStatus = 2, // its 4th and 5th characters are the status letters
    RowHidden = 3, // a text the table does not show
    RowOwner = 4,
    RowName = 5, // device name
    RowIp = 6,
    RowTavow = 7, // empty for devices without a TAVOW address
    RowGateway = 8,
    RowMask = 9,
};
inline constexpr int kDeviceRowFields = 10;
// The same fields as views into texts that outlive the merge.
using DeviceRowView = std::array<QStringView, kDeviceRowFields>;

// Texts of the "Listastátusz" column.
inline constexpr QStringView kListStatusNew = u"új";     // added by the current refresh
inline constexpr QStringView kListStatusOld = u"régi";   // existed before, confirmed again
inline constexpr QStringView kListStatusEmpty = u"üres"; // not yet confirmed in this refresh

// What the merge rules say about a cell; the window paints each state in
// its colour, the client and the core need no colours.
enum class TCellState : quint8 {
    Plain,         // no rule: the view's own background
    ListNew,       // "Listastátusz" with "új"
    ListOld,       // "Listastátusz" with "régi"
    Connected,     // "Státusz": TCP 1001 connection
    Idle,          // "Státusz": no connection
    OutsideSubnet, // the device lies outside the own subnet
};

// Six "."-separated decimal numbers 0..255.
bool IsValidMac(QStringView text);
// Four "."-separated decimal numbers 0..255.
bool IsValidIp(QStringView text);
// "10.20.30.40.50.255" -> "0A:14:1E:28:32:FF"; empty unless there are six
// pieces. A piece that is not a number from 0 to 255 is shown as "00".
QString MacToHex(QStringView text);

class TDeviceTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Tells whether a device address lies in the workstation's own subnet.
    using SubnetTest = std::function<bool(const QString &ip)>;

    explicit TDeviceTableModel(QObject *parent = nullptr);
    ~TDeviceTableModel() override;

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Stable. Column 5 sorts by the numeric value of the four parts of the
    // address; a cell that is not an address sorts before every address in
    // ascending order (after them in descending order). The other columns
    // sort by the user's locale (QCollator). Rows that compare equal keep
    // their order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Adds a device or updates its row; rejects rows with fewer than ten
    // texts or with a malformed MAC address. A new device is not added once
    // the table holds kMaxDeviceRows rows (rowLimitReached says so once).
    void MergeDeviceRow(const DeviceRow &row);
    // The same from views (a reply's fields), without copying a field that
    // changes no cell.
    void MergeDeviceFields(const DeviceRowView &row);
    // First row from the top whose IP cell equals ip and, when given, whose
    // MAC cell equals mac and whose TAVOW cell equals tavow; -1 when none.
    int FindDeviceRow(QStringView ip, QStringView mac = {}, QStringView tavow = {}) const;
    // MAC cells of the other rows that hold this row's IP address with a
    // different MAC (factory defaults, a duplicated address), in table order
    // and without repeats; empty when the address is this device's alone, the
    // cell is not an address, or the row is outside the table.
    QStringList ConflictingMacs(int row) const;
    // Rows, ascending, whose IP address is shared with a row of another MAC.
    QList<int> ConflictRows() const;
    // Start of a refresh: every row becomes "üres" (colours stay).
    void MarkRowsEmpty();
    // End of a refresh: deletes every row still "üres".
    void DropEmptyRows();

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // Empty text / no colour outside the table.
    QString Cell(int row, int column) const;
    // The same without a copy, for loops over every row (the find bar's
    // filter); row and column must lie inside the table.
    const QString &CellRef(int row, int column) const
    {
        return m_rows[static_cast<size_t>(row)]->cells[static_cast<size_t>(column)];
    }
    TCellState CellState(int row, int column) const;
    // All twelve cells of a row; empty outside the table.
    QStringList RowCells(int row) const;
    // Writes one cell's text (colour unchanged), at most kMaxDeviceText
    // characters of it; false outside the table.
    bool SetCell(int row, int column, const QString &text);

    // Without a test every device counts as inside the own subnet.
    void SetSubnetTest(SubnetTest test);
    // The test's answers may have changed (new own addresses): the next
    // answer of every row asks it again, even when the answer repeats.
    void RetestSubnets();
    // What data() gives as a cell's background for its state (the window's
    // colours); without it no cell has a background.
    using BackgroundOf = std::function<QVariant(TCellState state)>;
    void SetBackground(BackgroundOf background) { m_background = std::move(background); }

    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    // Sorts again by the current column and direction.
    void Resort();

    // One line per row in the current order: every cell of all twelve
    // columns (hidden ones too) followed by " , ". No header, no quoting.
    QStringList ExportLines() const;
    // The export lines in code page 1250, each ended by CR LF.
    QByteArray ExportBytes() const;
    // Replaces the file at path with bytes in one step, so that a failed
    // write leaves an existing file untouched. On failure returns false and
    // puts the system's error text into *error (when given).
    static bool WriteExportFile(const QString &path, const QByteArray &bytes, QString *error);

signals:
    // A new device was turned away: the table holds kMaxDeviceRows rows.
    // Once, until the table has room again.
    void rowLimitReached();

private:
    struct Row {
        std::array<QString, kDeviceColumnCount> cells;
        std::array<TCellState, kDeviceColumnCount> states{};
        // The IP cell's address when the cell holds it in the usual form
        // (four numbers without leading zeros), else -1; kept with the cell.
        qint64 address = -1;
        // ReplyKey of the answer merged last, 0 once anything else changed
        // the row: that answer again would change nothing.
        quint64 mergedKey = 0;
    };

    void SetIpCell(Row &row, const QString &ip);
    void IndexAdd(const Row &row, int r) const;
    void IndexRemove(const Row &row, int r) const;
    // The rows holding this IP text, ascending.
    QList<int> IndexRows(const QString &ip) const;
    QList<int> AddressRows(quint32 address) const;
    void RebuildIndexIfStale() const;
    // A hash of an answer's fields (never 0) and the row the merge takes it
    // into, as FindDeviceRow finds it; *same: that row took this answer last.
    static quint64 ReplyKey(const DeviceRowView &fields);
    int findForMerge(QStringView ip, QStringView mac, quint64 key, bool *same) const;
    void ApplyOrder(const std::vector<int> &order);
    void RemoveRun(int first, int last);

    std::vector<std::unique_ptr<Row>> m_rows;
    SubnetTest m_inOwnSubnet;
    BackgroundOf m_background;
    int m_sortColumn = ColIp;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    // IP cell text -> rows holding it, so that a lookup finds a device
    // without scanning the table. A text in the usual form is keyed by its
    // address, which stands for exactly that one text; every other text (an
    // empty cell, leading zeros) by itself, with its rows ascending. A sort
    // renumbers the index; a drop has it rebuilt when next needed.
    mutable TAddressRows m_ipByAddress;
    mutable QHash<QString, QList<int>> m_ipByText;
    mutable bool m_indexStale = false;
    bool m_limitReported = false;
};

} // namespace ardel
