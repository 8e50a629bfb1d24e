#include "app/core/DeviceTable.h"

#include "base/TextUtil.h"

#include <QCollator>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <numeric>

namespace ardel {

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

constexpr std::array<DeviceColumnInfo, kDeviceColumnCount> kColumns{{
    {u"Státusz", 60, kLeft, kLeft, true},
    {u"Tulajdonos", 130, kLeft, kLeft, true},
    {u"Készüléknév", 100, kCentre, kCentre, true},
    {u"MAC cím", 170, kCentre, kCentre, true},
    {u"MAC cím hexa", 170, kCentre, kCentre, false},
    {u"IP cím", 128, kCentre, kCentre, true},
    {u"Port", 70, kCentre, kCentre, true},
    {u"Program verzió", 150, kCentre, kCentre, true},
    {u"Listastátusz", 90, kCentre, kLeft, true},
    {u"TAVOW cím", 80, kCentre, kCentre, true},
    {u"Átjáró", 128, kCentre, kCentre, true},
    {u"Alhálózati maszk", 128, kCentre, kCentre, true},
}};

// Many scattered removals are cheaper for the model and for a view as one
// reset than as a signal per run of rows.
constexpr size_t kMaxRangedRemovals = 32;

// Shared instances, so that thousands of cells share one buffer.
const QString &ListNewText()
{
    static const QString text = kListStatusNew.toString();
    return text;
}
const QString &ListOldText()
{
    static const QString text = kListStatusOld.toString();
    return text;
}
const QString &ListEmptyText()
{
    static const QString text = kListStatusEmpty.toString();
    return text;
}

// The '.'-separated parts of text, split as SplitText splits it, as byte
// values (-1 for a part that is not a ParseUnsignedByte byte); false when the
// text has another number of parts. Every reply's MAC and IP go through
// here, so it works on views instead of a list of new strings.
template <size_t N> bool DottedParts(QStringView text, std::array<int, N> &values)
{
    size_t n = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype dot = text.indexOf(u'.', from);
        if (n == N)
            return false;
        int v = 0;
        values[n++] = ParseUnsignedByte(text.mid(from, dot < 0 ? -1 : dot - from), v) ? v : -1;
        if (dot < 0)
            return n == N;
        from = dot + 1;
    }
}

template <size_t N> bool AllBytes(QStringView text)
{
    // The usual text (one to three digits a part) needs no part views.
    std::array<quint8, N> bytes{};
    if (ParseDottedBytes(text, bytes))
        return true;
    std::array<int, N> v{};
    return DottedParts(text, v) && std::none_of(v.cbegin(), v.cend(), [](int b) { return b < 0; });
}

// Sort key of an IP cell: the address as a number, or -1 for a cell that is
// not an address, which puts those rows before all addresses.
qint64 IpSortKey(const QString &text)
{
    std::array<int, 4> parts{};
    if (!DottedParts(text, parts))
        return -1;
    qint64 key = 0;
    for (const int v : parts) {
        if (v < 0)
            return -1;
        key = key * 256 + v;
    }
    return key;
}

// The address of an IP text in its one usual form: four numbers 0..255 in
// decimal, without signs or leading zeros, joined by single dots. Other
// spellings of the same address ("010.0.0.1") are other texts to the table,
// so they get no number.
std::optional<quint32> UsualIpv4(QStringView text)
{
    const qsizetype n = text.size();
    if (n < 7 || n > 15)
        return std::nullopt;
    quint32 address = 0;
    qsizetype i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= n || text[i] != u'.')
                return std::nullopt;
            ++i;
        }
        const qsizetype from = i;
        quint32 v = 0;
        while (i < n && i - from < 3 && text[i] >= u'0' && text[i] <= u'9')
            v = v * 10 + (text[i++].unicode() - u'0');
        const qsizetype digits = i - from;
        if (digits == 0 || v > 255 || (digits > 1 && text[from] == u'0'))
            return std::nullopt;
        address = (address << 8) | v;
    }
    if (i != n)
        return std::nullopt;
    return address;
}

// Each exported row must stay one line: a line break a device put into its
// name would otherwise split the row.
QString ExportCellText(const QString &cell)
{
    if (!cell.contains(QLatin1Char('\r')) && !cell.contains(QLatin1Char('\n')))
        return cell;
    QString text = cell;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

const std::array<DeviceColumnInfo, kDeviceColumnCount> &DeviceColumns()
{
    return kColumns;
}

bool IsValidMac(QStringView text)
{
    return AllBytes<6>(text);
}

bool IsValidIp(QStringView text)
{
    return AllBytes<4>(text);
}

QString MacToHex(QStringView text)
{
    std::array<int, 6> parts{};
    if (!DottedParts(text, parts))
        return QString();
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char hex[17];
    for (size_t i = 0; i < parts.size(); ++i) {
        // A part that is not a byte shows as 00.
        const int v = std::max(parts[i], 0);
        hex[i * 3] = kDigits[v >> 4];
        hex[i * 3 + 1] = kDigits[v & 0xF];
        if (i + 1 < parts.size())
            hex[i * 3 + 2] = ':';
    }
    return QString::fromLatin1(hex, 17);
}

TDeviceTableModel::TDeviceTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

TDeviceTableModel::~TDeviceTableModel() = default;

int TDeviceTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RowCount();
}

int TDeviceTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kDeviceColumnCount;
}

QVariant TDeviceTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Row &row = *m_rows[static_cast<size_t>(index.row())];
    const auto column = static_cast<size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return row.cells[column];
    case Qt::BackgroundRole:
        if (row.states[column] != TCellState::Plain && m_background)
            return m_background(row.states[column]);
        return QVariant();
    case Qt::TextAlignmentRole:
        return static_cast<int>(kColumns[column].cellAlignment);
    default:
        return QVariant();
    }
}

QVariant TDeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < kDeviceColumnCount) {
        const DeviceColumnInfo &info = kColumns[static_cast<size_t>(section)];
        if (role == Qt::DisplayRole)
            return info.caption.toString();
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(info.headerAlignment);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TDeviceTableModel::MergeDeviceRow(const DeviceRow &f)
{
    if (f.size() < kDeviceRowFields)
        return;
    DeviceRowView view;
    for (size_t i = 0; i < view.size(); ++i)
        view[i] = f.at(static_cast<qsizetype>(i));
    MergeDeviceFields(view);
}

void TDeviceTableModel::MergeDeviceFields(const DeviceRowView &f)
{
    const QStringView mac = f[RowMac];
    const QStringView status = f[RowStatus];
    const QStringView ip = f[RowIp];

    // Devices repeat their answer (every broadcast, every endpoint). The row
    // that took this very answer last, and was not changed since, needs
    // nothing: under a flood that spares reading its cells.
    const quint64 key = ReplyKey(f);
    bool same = false;
    int r = findForMerge(ip, mac, key, &same);
    if (same)
        return;
    if (!IsValidMac(mac))
        return;
    const bool isNew = r < 0;
    if (isNew && RowCount() >= kMaxDeviceRows) {
        if (!m_limitReported) {
            m_limitReported = true;
            emit rowLimitReached();
        }
        return;
    }
    std::unique_ptr<Row> fresh;
    Row *row = nullptr;
    bool listStatusChanged = false;
    if (isNew) {
        // Filled completely before it is inserted, so that a view never sees
        // a half-written row.
        fresh = std::make_unique<Row>();
        row = fresh.get();
        row->cells[ColListStatus] = ListNewText();
        row->states[ColListStatus] = TCellState::ListNew;
    } else {
        row = m_rows[static_cast<size_t>(r)].get();
        if (row->cells[ColListStatus] == kListStatusEmpty) {
            row->cells[ColListStatus] = ListOldText();
            row->states[ColListStatus] = TCellState::ListOld;
            listStatusChanged = true;
        }
    }

    // Devices repeat their reply (every broadcast, every endpoint): a cell is
    // written, and the views told, only when it changes.
    bool changed = isNew || listStatusChanged;
    const auto setCell = [&](int c, QStringView value) {
        value = value.left(kMaxDeviceText);
        QString &cell = row->cells[static_cast<size_t>(c)];
        if (cell != value) {
            cell = value.toString();
            changed = true;
        }
    };
    const auto setState = [&](int c, TCellState state) {
        TCellState &s = row->states[static_cast<size_t>(c)];
        if (s != state) {
            s = state;
            changed = true;
        }
    };
    setCell(ColStatus, status.mid(3, 2));
    const bool connected = status.size() >= 5 && status.at(4) == QLatin1Char('C');
    setState(ColStatus, connected ? TCellState::Connected : TCellState::Idle);

    // The test only reads the text; it needs no copy of its own.
    if (m_inOwnSubnet && !m_inOwnSubnet(QString::fromRawData(ip.data(), ip.size()))) {
        for (int c = ColOwner; c < kDeviceColumnCount; ++c) {
            if (c != ColListStatus)
                setState(c, TCellState::OutsideSubnet);
        }
    }

    setCell(ColOwner, f[RowOwner]);
    setCell(ColDeviceName, f[RowName]);
    if (isNew || row->cells[ColMac] != mac) {
        setCell(ColMac, mac);
        setCell(ColMacHex, MacToHex(mac));
    }
    // An existing row was found by this very IP text, so column 5 only
    // changes for a new row; the index is updated when that row goes in.
    if (isNew && IsValidIp(ip))
        SetIpCell(*row, ip.left(kMaxDeviceText).toString());
    setCell(ColPort, f[RowPort]);
    setCell(ColTavow, f[RowTavow]);
    setCell(ColGateway, f[RowGateway]);
    setCell(ColMask, f[RowMask]);

    row->mergedKey = key;
    if (isNew) {
        r = RowCount();
        beginInsertRows(QModelIndex(), r, r);
        m_rows.push_back(std::move(fresh));
        if (!m_indexStale)
            IndexAdd(*m_rows.back(), r);
        endInsertRows();
    } else if (changed) {
        emit dataChanged(index(r, 0), index(r, kDeviceColumnCount - 1), {Qt::DisplayRole, Qt::BackgroundRole});
    }
}

quint64 TDeviceTableModel::ReplyKey(const DeviceRowView &f)
{
    // Each field on its own, so that text moving between fields changes the
    // key; never 0, which stands for none.
    size_t h = 0;
    for (const QStringView field : f)
        h = qHashMulti(h, field);
    return quint64(h) | 1u;
}

int TDeviceTableModel::findForMerge(QStringView ip, QStringView mac, quint64 key, bool *same) const
{
    *same = false;
    const std::optional<quint32> address = UsualIpv4(ip);
    if (!address)
        return FindDeviceRow(ip, mac);
    RebuildIndexIfStale();
    // As FindDeviceRow: the first row with this address and MAC. A row whose
    // key is this answer's took this MAC with it, so its cell need not be read.
    int first = -1;
    m_ipByAddress.ForEach(*address, [&](int r) {
        if (first >= 0 && r > first)
            return;
        const Row &row = *m_rows[static_cast<size_t>(r)];
        if (row.mergedKey == key) {
            first = r;
            *same = true;
        } else if (mac.isEmpty() || row.cells[ColMac] == mac) {
            first = r;
            *same = false;
        }
    });
    return first;
}

int TDeviceTableModel::FindDeviceRow(QStringView ip, QStringView mac, QStringView tavow) const
{
    RebuildIndexIfStale();
    const auto matches = [&](int r) {
        const Row &row = *m_rows[static_cast<size_t>(r)];
        return (mac.isEmpty() || row.cells[ColMac] == mac) && (tavow.isEmpty() || row.cells[ColTavow] == tavow);
    };
    if (const std::optional<quint32> address = UsualIpv4(ip)) {
        int first = -1;
        m_ipByAddress.ForEach(*address, [&](int r) {
            if ((first < 0 || r < first) && matches(r))
                first = r;
        });
        return first;
    }
    const auto it = m_ipByText.constFind(ip.toString());
    if (it == m_ipByText.cend())
        return -1;
    const auto at = std::find_if(it->cbegin(), it->cend(), matches);
    return at == it->cend() ? -1 : *at;
}

QStringList TDeviceTableModel::ConflictingMacs(int row) const
{
    QStringList macs;
    if (row < 0 || row >= RowCount())
        return macs;
    const Row &own = *m_rows[static_cast<size_t>(row)];
    if (!IsValidIp(own.cells[ColIp]))
        return macs;
    for (const int r : IndexRows(own.cells[ColIp])) {
        const QString &mac = m_rows[static_cast<size_t>(r)]->cells[ColMac];
        if (mac != own.cells[ColMac] && !macs.contains(mac))
            macs.append(mac);
    }
    return macs;
}

QList<int> TDeviceTableModel::ConflictRows() const
{
    RebuildIndexIfStale();
    QList<int> rows;
    const auto addIfMixed = [&](const QList<int> &holders) {
        if (holders.size() < 2)
            return;
        const QString &first = m_rows[static_cast<size_t>(holders.front())]->cells[ColMac];
        const bool mixed = std::any_of(holders.cbegin(), holders.cend(),
                                       [&](int r) { return m_rows[static_cast<size_t>(r)]->cells[ColMac] != first; });
        if (mixed)
            rows.append(holders);
    };
    for (const auto &[address, others] : m_ipByAddress.Shared())
        addIfMixed(AddressRows(address));
    for (auto it = m_ipByText.cbegin(); it != m_ipByText.cend(); ++it) {
        if (IsValidIp(it.key()))
            addIfMixed(*it);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TDeviceTableModel::MarkRowsEmpty()
{
    if (m_rows.empty())
        return;
    for (auto &row : m_rows) {
        row->cells[ColListStatus] = ListEmptyText();
        row->mergedKey = 0;
    }
    emit dataChanged(index(0, ColListStatus), index(RowCount() - 1, ColListStatus), {Qt::DisplayRole});
}

void TDeviceTableModel::DropEmptyRows()
{
    // Runs of consecutive rows to delete, top to bottom.
    std::vector<std::pair<int, int>> runs;
    for (int r = 0; r < RowCount(); ++r) {
        if (m_rows[static_cast<size_t>(r)]->cells[ColListStatus] != kListStatusEmpty)
            continue;
        if (!runs.empty() && runs.back().second == r - 1)
            runs.back().second = r;
        else
            runs.emplace_back(r, r);
    }
    if (runs.empty())
        return;

    if (runs.size() <= kMaxRangedRemovals) {
        // Bottom up, so that the indexes of the runs still to go stay valid;
        // a view keeps its selection on the rows that remain.
        for (auto it = runs.crbegin(); it != runs.crend(); ++it)
            RemoveRun(it->first, it->second);
        return;
    }
    beginResetModel();
    std::erase_if(m_rows, [](const std::unique_ptr<Row> &row) { return row->cells[ColListStatus] == kListStatusEmpty; });
    m_indexStale = true;
    m_limitReported = false;
    endResetModel();
}

void TDeviceTableModel::RemoveRun(int first, int last)
{
    beginRemoveRows(QModelIndex(), first, last);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    m_indexStale = true;
    m_limitReported = false;
    endRemoveRows();
}

QString TDeviceTableModel::Cell(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= kDeviceColumnCount)
        return QString();
    return m_rows[static_cast<size_t>(row)]->cells[static_cast<size_t>(column)];
}

TCellState TDeviceTableModel::CellState(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= kDeviceColumnCount)
        return TCellState::Plain;
    return m_rows[static_cast<size_t>(row)]->states[static_cast<size_t>(column)];
}

QStringList TDeviceTableModel::RowCells(int row) const
{
    QStringList cells;
    if (row < 0 || row >= RowCount())
        return cells;
    const Row &r = *m_rows[static_cast<size_t>(row)];
    cells.reserve(kDeviceColumnCount);
    for (const QString &cell : r.cells)
        cells.append(cell);
    return cells;
}

bool TDeviceTableModel::SetCell(int row, int column, const QString &fullText)
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= kDeviceColumnCount)
        return false;
    const QString text = fullText.size() > kMaxDeviceText ? fullText.left(kMaxDeviceText) : fullText;
    QString &cell = m_rows[static_cast<size_t>(row)]->cells[static_cast<size_t>(column)];
    if (cell == text)
        return true;
    m_rows[static_cast<size_t>(row)]->mergedKey = 0;
    if (column == ColIp) {
        Row &r = *m_rows[static_cast<size_t>(row)];
        if (!m_indexStale)
            IndexRemove(r, row);
        SetIpCell(r, text);
        if (!m_indexStale)
            IndexAdd(r, row);
    } else {
        cell = text;
    }
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
    return true;
}

void TDeviceTableModel::SetSubnetTest(SubnetTest test)
{
    m_inOwnSubnet = std::move(test);
    RetestSubnets();
}

void TDeviceTableModel::RetestSubnets()
{
    for (auto &row : m_rows)
        row->mergedKey = 0;
}

void TDeviceTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= kDeviceColumnCount)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    const int n = RowCount();
    if (n < 2)
        return;

    std::vector<int> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    const auto col = static_cast<size_t>(column);
    const bool ascending = order == Qt::AscendingOrder;
    // A table already in order (the resort before the version request, when
    // the discovery found no new device) is left as it is: the views keep
    // their layout, which for tens of thousands of rows costs more than the
    // sort.
    const auto reorders = [&perm](const auto &before) {
        if (std::is_sorted(perm.begin(), perm.end(), before))
            return false;
        std::stable_sort(perm.begin(), perm.end(), before);
        return true;
    };
    bool moved = false;
    if (column == ColIp) {
        std::vector<qint64> keys;
        keys.reserve(perm.size());
        for (const auto &row : m_rows)
            keys.push_back(row->address >= 0 ? row->address : IpSortKey(row->cells[col]));
        const auto before = [&keys, ascending](int a, int b) {
            const qint64 ka = keys[static_cast<size_t>(a)];
            const qint64 kb = keys[static_cast<size_t>(b)];
            return ascending ? ka < kb : kb < ka;
        };
        moved = reorders(before);
    } else {
        // Collation keys are computed once per row; comparing them is far
        // cheaper than a locale-aware compare per pair.
        QCollator collator;
        std::vector<QCollatorSortKey> keys;
        keys.reserve(perm.size());
        for (const auto &row : m_rows)
            keys.push_back(collator.sortKey(row->cells[col]));
        const auto before = [&keys, ascending](int a, int b) {
            const int cmp = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
            return ascending ? cmp < 0 : cmp > 0;
        };
        moved = reorders(before);
    }
    if (moved)
        ApplyOrder(perm);
}

void TDeviceTableModel::ApplyOrder(const std::vector<int> &perm)
{
    // perm[new position] = old position
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPosition(perm.size());
    for (size_t i = 0; i < perm.size(); ++i)
        newPosition[static_cast<size_t>(perm[i])] = static_cast<int>(i);

    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &idx : from)
        to.append(index(newPosition[static_cast<size_t>(idx.row())], idx.column()));

    std::vector<std::unique_ptr<Row>> sorted(perm.size());
    for (size_t i = 0; i < perm.size(); ++i)
        sorted[i] = std::move(m_rows[static_cast<size_t>(perm[i])]);
    m_rows.swap(sorted);
    if (!m_indexStale) {
        // The addresses stay; only their row numbers change.
        m_ipByAddress.Renumber(newPosition);
        for (QList<int> &rows : m_ipByText) {
            for (int &r : rows)
                r = newPosition[static_cast<size_t>(r)];
            std::sort(rows.begin(), rows.end());
        }
    }

    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TDeviceTableModel::Resort()
{
    sort(m_sortColumn, m_sortOrder);
}

QStringList TDeviceTableModel::ExportLines() const
{
    static const QString separator = QStringLiteral(" , ");
    QStringList lines;
    lines.reserve(RowCount());
    for (const auto &row : m_rows) {
        QString line;
        for (const QString &cell : row->cells) {
            line += ExportCellText(cell);
            line += separator;
        }
        lines.append(line);
    }
    return lines;
}

QByteArray TDeviceTableModel::ExportBytes() const
{
    // One conversion for the whole text: opening a converter per line costs
    // more than the conversion itself.
    const QStringList lines = ExportLines();
    if (lines.isEmpty())
        return QByteArray();
    static const QString lineEnd = QStringLiteral("\r\n");
    return ToCp1250(lines.join(lineEnd) + lineEnd);
}

bool TDeviceTableModel::WriteExportFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes a temporary file next to the target and renames it
    // over the target only when everything was written.
    QSaveFile file(path);
    const auto fail = [&file, error]() {
        if (error)
            *error = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    if (file.write(bytes) != bytes.size()) {
        const bool result = fail();
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        return fail();
    return true;
}

namespace {

// The rows of one IP text, kept ascending.
void InsertRow(QHash<QString, QList<int>> &index, const QString &key, int row)
{
    QList<int> &rows = index[key];
    rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
}

void EraseRow(QHash<QString, QList<int>> &index, const QString &key, int row)
{
    const auto it = index.find(key);
    if (it == index.end())
        return;
    QList<int> &rows = *it;
    const auto at = std::lower_bound(rows.begin(), rows.end(), row);
    if (at != rows.end() && *at == row)
        rows.erase(at);
    if (rows.isEmpty())
        index.erase(it);
}

} // namespace

void TDeviceTableModel::SetIpCell(Row &row, const QString &ip)
{
    row.cells[ColIp] = ip;
    const std::optional<quint32> address = UsualIpv4(ip);
    row.address = address ? qint64(*address) : -1;
}

void TDeviceTableModel::IndexAdd(const Row &row, int r) const
{
    if (row.address >= 0) {
        m_ipByAddress.Insert(quint32(row.address), r);
        return;
    }
    InsertRow(m_ipByText, row.cells[ColIp], r);
}

void TDeviceTableModel::IndexRemove(const Row &row, int r) const
{
    if (row.address >= 0) {
        m_ipByAddress.Erase(quint32(row.address), r);
        return;
    }
    EraseRow(m_ipByText, row.cells[ColIp], r);
}

QList<int> TDeviceTableModel::AddressRows(quint32 address) const
{
    QList<int> rows;
    m_ipByAddress.ForEach(address, [&rows](int r) { rows.append(r); });
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<int> TDeviceTableModel::IndexRows(const QString &ip) const
{
    RebuildIndexIfStale();
    if (const std::optional<quint32> address = UsualIpv4(ip))
        return AddressRows(*address);
    return m_ipByText.value(ip);
}

void TDeviceTableModel::RebuildIndexIfStale() const
{
    if (!m_indexStale)
        return;
    // The rows keep their addresses, so no cell is read again.
    m_ipByAddress.Clear();
    m_ipByAddress.Reserve(m_rows.size());
    m_ipByText.clear();
    for (size_t r = 0; r < m_rows.size(); ++r)
        IndexAdd(*m_rows[r], static_cast<int>(r));
    m_indexStale = false;
}

} // namespace ardel
