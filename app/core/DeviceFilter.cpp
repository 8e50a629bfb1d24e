/*
 * Decides which rows of the device table a find-bar text lets through, and keeps a proxy model
 * that shows those rows in the table's order. TNeedle folds the text once and records whether it
 * could appear in the address cells, so Matches skips columns that cannot hold it; accepts adds
 * the optional IP set on top of the text. The proxy keeps an ascending vector of source rows.
 * rebuild refills it when the filter or the table's order changes, while the insert, remove and
 * data-change handlers shift and patch it in place at positions found by lowerBound. A removal
 * spans two signals: the about-to-be-removed handler begins it and erases the rows, and the
 * removed handler shifts the later rows and ends it, with m_removing carried between them.
 */
#include "app/core/DeviceFilter.h"

#include "app/core/DeviceTable.h"

#include <algorithm>
#include <array>

namespace ardel {

namespace {

// Cheapest first: the addresses decide most searches a field engineer types.
constexpr std::array<int, 6> kSearched{ColIp, ColMac, ColMacHex, ColDeviceName, ColOwner, ColVersion};

// ASCII capitals are folded by arithmetic ('A' 65 becomes 'a' 97); every other UTF-16 unit goes
// through Qt's simple case folding.
inline char16_t folded(char16_t c)
{
    if (c < 128)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return QChar::toCaseFolded(c);
}

// Whether hay contains needle (already folded), comparing case-folded
// characters. Hand-written because a keystroke tests every row: Qt's
// case-insensitive search folds every character through its tables, this
// one only the ASCII ones by arithmetic.
bool containsFolded(QStringView hay, QStringView needle)
{
    // needle must not be empty, because its first unit is read before any check; Matches returns
    // before it would pass an empty one.
    const qsizetype n = needle.size();
    const qsizetype last = hay.size() - n;
    const char16_t first = needle.front().unicode();
    if (last < 0)
        return false;
    const char16_t *h = hay.utf16();
    const char16_t *w = needle.utf16();
    // Starts at k = 1 because the caller has already matched the first unit at i.
    const auto restMatches = [&](qsizetype i) {
        qsizetype k = 1;
        while (k < n && folded(h[i + k]) == w[k])
            ++k;
        return k == n;
    };
    // A digit or a "." (most searches: addresses) has no other case: Qt's
    // vectorised search finds its places.
    if (first < 128 && !(first >= u'a' && first <= u'z')) {
        // indexOf is exact, which is enough because this unit has a single case; i <= last stops
        // at hits too close to the end to hold the whole needle.
        for (qsizetype i = hay.indexOf(QChar(first)); i >= 0 && i <= last; i = hay.indexOf(QChar(first), i + 1)) {
            if (restMatches(i))
                return true;
        }
        return false;
    }
    // Any other first unit: each start position is tested by folding hay's unit there.
    for (qsizetype i = 0; i <= last; ++i) {
        if (folded(h[i]) == first && restMatches(i))
            return true;
    }
    return false;
}

// An empty text passes, so an empty needle keeps both InDecimal and InHex true.
bool allOf(QStringView text, bool (*ok)(char16_t))
{
    for (const QChar c : text)
        if (!ok(c.unicode()))
            return false;
    return true;
}

bool decimalChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'.';
}

bool hexChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':';
}

} // namespace

TNeedle::TNeedle(const QString &text) : Folded(text.toCaseFolded())
{
    // The address cells hold only digits and "." (hex: digits, A-F and ":"):
    // a text with anything else cannot be in them.
    InDecimal = allOf(Folded, decimalChar);
    // "10.0" can be only in the decimal cells, "a1:" only in the hex cell, and "12" in both; a
    // name such as "pump" is in neither, which leaves only name, owner and version to search.
    InHex = allOf(Folded, hexChar);
}

bool TNeedle::Matches(const TDeviceTableModel &table, int row) const
{
    // Checked before the row range, so an empty needle accepts even an out-of-range row.
    if (Folded.isEmpty())
        return true;
    if (row < 0 || row >= table.RowCount())
        return false;
    // kSearched order decides which cell is tried first; the first hit ends the search.
    for (const int c : kSearched) {
        if ((c == ColIp || c == ColMac) && !InDecimal)
            continue;
        if (c == ColMacHex && !InHex)
            continue;
        if (containsFolded(table.CellRef(row, c), Folded))
            return true;
    }
    return false;
}

bool IsSearchedColumn(int column)
{
    return std::find(kSearched.cbegin(), kSearched.cend(), column) != kSearched.cend();
}

bool RowMatches(const TDeviceTableModel &table, int row, const QString &needle)
{
    // Folds and classifies needle on every call; TNeedle avoids that when many rows are tested.
    return TNeedle(needle).Matches(table, row);
}

// A reset of the table is mirrored, with rebuild run between begin and end so views never see the
// stale row list.
TDeviceFilterModel::TDeviceFilterModel(TDeviceTableModel &table, QObject *parent) : QAbstractProxyModel(parent), m_table(table)
{
    QAbstractProxyModel::setSourceModel(&table);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &TDeviceFilterModel::onRowsInserted);
    connect(&table, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TDeviceFilterModel::onRowsAboutToBeRemoved);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &TDeviceFilterModel::onRowsRemoved);
    connect(&table, &QAbstractItemModel::dataChanged, this, &TDeviceFilterModel::onDataChanged);
    connect(&table, &QAbstractItemModel::layoutAboutToBeChanged, this, &TDeviceFilterModel::onLayoutAboutToBeChanged);
    connect(&table, &QAbstractItemModel::layoutChanged, this, &TDeviceFilterModel::onLayoutChanged);
    connect(&table, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&table, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
    });
    connect(&table, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    rebuild();
}

TDeviceFilterModel::~TDeviceFilterModel() = default;

void TDeviceFilterModel::SetFilterText(const QString &text)
{
    // Same text: no reset, so views keep their selection and scroll position.
    if (text == m_text)
        return;
    const QString before = m_text;
    beginResetModel();
    m_text = text;
    m_needle = TNeedle(text);
    // A row that contains the longer text also contains the shorter one, so only the rows already
    // shown can pass; the IP filter is unchanged, so those rows stay a superset.
    if (!before.isEmpty() && text.contains(before, Qt::CaseInsensitive)) {
        // Typing on only narrows: the rows shown are the only candidates.
        std::erase_if(m_rows, [this](int r) { return !accepts(r); });
    } else {
        rebuild();
    }
    endResetModel();
}

// Always resets, even for an unchanged set; an empty set hides every row, because the filter is
// on.
void TDeviceFilterModel::SetIpFilter(const QSet<QString> &ips)
{
    beginResetModel();
    m_ips = ips;
    m_ipFilterOn = true;
    rebuild();
    endResetModel();
}

void TDeviceFilterModel::ClearIpFilter()
{
    if (!m_ipFilterOn)
        return;
    beginResetModel();
    m_ips.clear();
    m_ipFilterOn = false;
    rebuild();
    endResetModel();
}

bool TDeviceFilterModel::accepts(int sourceRow) const
{
    // The IP cell must equal one of the addresses exactly; a partial match does not count.
    if (m_ipFilterOn && !m_ips.contains(m_table.CellRef(sourceRow, ColIp)))
        return false;
    return m_needle.Matches(m_table, sourceRow);
}

void TDeviceFilterModel::rebuild()
{
    const int n = m_table.RowCount();
    m_rows.clear();
    m_rows.reserve(static_cast<size_t>(n));
    // With no filter, every row is shown without being tested.
    const bool all = !IsFiltering();
    for (int r = 0; r < n; ++r) {
        if (all || accepts(r))
            m_rows.push_back(r);
    }
}

qsizetype TDeviceFilterModel::lowerBound(int sourceRow) const
{
    // Binary search, valid only because m_rows stays ascending.
    return std::lower_bound(m_rows.cbegin(), m_rows.cend(), sourceRow) - m_rows.cbegin();
}

int TDeviceFilterModel::SourceRow(int proxyRow) const
{
    return proxyRow >= 0 && static_cast<size_t>(proxyRow) < m_rows.size() ? m_rows[static_cast<size_t>(proxyRow)] : -1;
}

int TDeviceFilterModel::ProxyRow(int sourceRow) const
{
    const qsizetype at = lowerBound(sourceRow);
    // -1 unless the element found is exactly sourceRow.
    return at < static_cast<qsizetype>(m_rows.size()) && m_rows[static_cast<size_t>(at)] == sourceRow ? static_cast<int>(at) : -1;
}

void TDeviceFilterModel::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // E.g. shown [2,5,9], two rows inserted at 5: at = 1, the shift gives [2,7,11], then 5 and 6
    // go in at position 1, giving [2,5,6,7,11], still ascending.
    const int count = last - first + 1;
    const qsizetype at = lowerBound(first);
    // Rows after the insertion move down in the table but keep their place here.
    for (auto it = m_rows.begin() + at; it != m_rows.end(); ++it)
        *it += count;
    std::vector<int> added;
    for (int r = first; r <= last; ++r) {
        if (!IsFiltering() || accepts(r))
            added.push_back(r);
    }
    // None of the new rows passes: the shift alone keeps m_rows right and no signal is sent.
    if (added.empty())
        return;
    beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at + static_cast<qsizetype>(added.size()) - 1));
    m_rows.insert(m_rows.begin() + at, added.cbegin(), added.cend());
    endInsertRows();
}

void TDeviceFilterModel::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // E.g. shown [2,5,6,9], table rows 5..6 removed: from = 1, to = 3, and the erase leaves [2,9];
    // onRowsRemoved then turns 9 into 7.
    const qsizetype from = lowerBound(first);
    const qsizetype to = lowerBound(last + 1);
    m_removing = from < to;
    if (!m_removing)
        return;
    beginRemoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(to - 1));
    m_rows.erase(m_rows.begin() + from, m_rows.begin() + to);
}

void TDeviceFilterModel::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    for (auto it = m_rows.begin() + lowerBound(first); it != m_rows.end(); ++it)
        *it -= count;
    // endRemoveRows only when the earlier handler called beginRemoveRows.
    if (m_removing) {
        m_removing = false;
        endRemoveRows();
    }
}

void TDeviceFilterModel::recheck(int first, int last)
{
    // Each row changes by a single insert or remove with its own signals; at is both the place of
    // a shown row and the insertion point of a hidden one, so m_rows stays sorted.
    for (int r = first; r <= last; ++r) {
        const qsizetype at = lowerBound(r);
        const bool shown = at < static_cast<qsizetype>(m_rows.size()) && m_rows[static_cast<size_t>(at)] == r;
        const bool wanted = accepts(r);
        if (shown == wanted)
            continue;
        if (wanted) {
            beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
            m_rows.insert(m_rows.begin() + at, r);
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
            m_rows.erase(m_rows.begin() + at);
            endRemoveRows();
        }
    }
}

void TDeviceFilterModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const int first = topLeft.row();
    const int last = bottomRight.row();
    // An empty roles list means every role changed.
    const bool textChanged = roles.isEmpty() || roles.contains(Qt::DisplayRole);
    bool searched = false;
    for (int c = topLeft.column(); c <= bottomRight.column(); ++c)
        searched = searched || IsSearchedColumn(c);
    // A merge or a TAVO answer may make a row match, or stop matching.
    if (IsFiltering() && textChanged && searched)
        recheck(first, last);
    const qsizetype from = lowerBound(first);
    const qsizetype to = lowerBound(last + 1);
    // Forwards one range covering the shown rows between first and last; nothing is sent when all
    // of them are hidden.
    if (from < to)
        emit dataChanged(index(static_cast<int>(from), topLeft.column()), index(static_cast<int>(to - 1), bottomRight.column()),
                         roles);
}

void TDeviceFilterModel::onLayoutAboutToBeChanged()
{
    // Saves the views' persistent indexes with their source indexes before the table reorders,
    // because the proxy rows they point to are about to change.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_layoutProxy = persistentIndexList();
    m_layoutSource.clear();
    m_layoutSource.reserve(m_layoutProxy.size());
    for (const QModelIndex &idx : std::as_const(m_layoutProxy))
        m_layoutSource.append(QPersistentModelIndex(mapToSource(idx)));
}

void TDeviceFilterModel::onLayoutChanged()
{
    // After the reorder, each saved source index maps to its new proxy row; rows that no longer
    // pass become invalid indexes.
    rebuild();
    QModelIndexList to;
    to.reserve(m_layoutProxy.size());
    for (const QPersistentModelIndex &src : std::as_const(m_layoutSource))
        to.append(mapFromSource(src));
    changePersistentIndexList(m_layoutProxy, to);
    m_layoutProxy.clear();
    m_layoutSource.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex TDeviceFilterModel::mapToSource(const QModelIndex &proxyIndex) const
{
    // Indexes of another model map to an invalid index.
    if (!proxyIndex.isValid() || proxyIndex.model() != this)
        return QModelIndex();
    const int r = SourceRow(proxyIndex.row());
    return r < 0 ? QModelIndex() : m_table.index(r, proxyIndex.column());
}

QModelIndex TDeviceFilterModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != &m_table)
        return QModelIndex();
    const int r = ProxyRow(sourceIndex.row());
    return r < 0 ? QModelIndex() : createIndex(r, sourceIndex.column());
}

QModelIndex TDeviceFilterModel::index(int row, int column, const QModelIndex &parent) const
{
    // A flat table: any valid parent has no rows.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= kDeviceColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex TDeviceFilterModel::parent(const QModelIndex &child) const
{
    Q_UNUSED(child);
    return QModelIndex();
}

QModelIndex TDeviceFilterModel::sibling(int row, int column, const QModelIndex &idx) const
{
    Q_UNUSED(idx);
    return index(row, column);
}

int TDeviceFilterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TDeviceFilterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kDeviceColumnCount;
}

bool TDeviceFilterModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_rows.empty();
}

} // namespace ardel
