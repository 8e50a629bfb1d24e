/*
 * Turns the device table's rows into the scan's output text. FormatDevices sorts the rows
 * numerically by their IP cell through SortByAddress and AddressKey. It then writes them in one of
 * three forms: an indented JSON array of DeviceObject objects passed through EscapeJsonControls,
 * CSV with DeviceKeys as its header, or an aligned table. kFields fixes which cells all three
 * forms read and in what order, and value supplies each cell. The caller supplies the
 * in-own-subnet and conflict tests, which are asked once per row.
 */
#include "tools/cli/CliOutput.h"

#include "app/core/DeviceTable.h"
#include "base/DecimalText.h"
#include "base/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace ardel::cli {

namespace {

// Key and table column of each field; in_own_subnet has no column.
struct Field {
    const char *key;
    int column;
    bool inTable;
};
// This order is the order of the CSV columns and of the table's columns; ten of the twelve have a
// table column, but mac_hex and list_status do not.
constexpr std::array<Field, 12> kFields{{
    {"status", ColStatus, true},
    {"owner", ColOwner, true},
    {"name", ColDeviceName, true},
    {"mac", ColMac, true},
    {"mac_hex", ColMacHex, false},
    {"ip", ColIp, true},
    {"port", ColPort, true},
    {"version", ColVersion, true},
    {"list_status", ColListStatus, false},
    {"tavow", ColTavow, true},
    {"gateway", ColGateway, true},
    {"mask", ColMask, true},
}};

QString value(const QStringList &row, const Field &f)
{
    const QString v = row.value(f.column);
    // An empty mac_hex cell is derived from the dotted mac cell, so JSON and CSV still carry a hex
    // MAC.
    if (f.column == ColMacHex && v.isEmpty())
        return MacToHex(row.value(ColMac));
    return v;
}

} // namespace

QByteArray EscapeJsonControls(const QByteArray &json)
{
    QByteArray out;
    out.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto c = quint8(json.at(i));
        int code = -1;
        if (c == 0x7F)
            code = c;
        else if (c == 0xC2 && i + 1 < json.size() && quint8(json.at(i + 1)) >= 0x80 && quint8(json.at(i + 1)) < 0xA0)
            code = quint8(json.at(++i));
        if (code < 0)
            out.append(char(c));
        else
            out.append("\\u00").append(QByteArray::number(code, 16).rightJustified(2, '0'));
    }
    return out;
}

qint64 AddressKey(const QString &ip)
{
    std::array<quint8, 4> b{};
    if (!ParseDottedBytes(ip, b))
        return -1;
    return (qint64(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

const QStringList &DeviceKeys()
{
    // Built once on first use: the twelve field keys in kFields order, then the two flags,
    // fourteen keys in all.
    static const QStringList keys = [] {
        QStringList k;
        for (const Field &f : kFields)
            k.append(QString::fromLatin1(f.key));
        k.append(QStringLiteral("in_own_subnet"));
        k.append(QStringLiteral("ip_conflict"));
        return k;
    }();
    return keys;
}

void SortByAddress(QList<QStringList> &rows)
{
    // Each address read once, not at every comparison.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        order.emplace_back(AddressKey(rows.at(i).value(ColIp)), i);
    // stable_sort keeps rows with equal keys, including every non-address at -1, in their incoming
    // order; the rows are then moved into the new list rather than copied.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QStringList> sorted;
    sorted.reserve(rows.size());
    for (const auto &[key, i] : order)
        sorted.append(std::move(rows[i]));
    rows = std::move(sorted);
}

QJsonObject DeviceObject(const QStringList &row, bool inOwnSubnet, bool ipConflict)
{
    QJsonObject o;
    for (const Field &f : kFields)
        o.insert(QString::fromLatin1(f.key), value(row, f));
    o.insert(QStringLiteral("in_own_subnet"), inOwnSubnet);
    o.insert(QStringLiteral("ip_conflict"), ipConflict);
    return o;
}

QByteArray FormatDevices(QList<QStringList> rows, const std::function<bool(const QString &ip)> &inOwnSubnet, Format format,
                         const ConflictTest &ipConflict)
{
    SortByAddress(rows);
    // Without a subnet test every row counts as in its own subnet; without a conflict test no row
    // conflicts.
    const auto own = [&](const QStringList &row) { return inOwnSubnet ? inOwnSubnet(row.value(ColIp)) : true; };
    const auto conflict = [&](const QStringList &row) { return ipConflict && ipConflict(row); };
    if (format == Format::Json) {
        QJsonArray array;
        for (const QStringList &row : std::as_const(rows))
            array.append(DeviceObject(row, own(row), conflict(row)));
        return EscapeJsonControls(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    if (format == Format::Csv) {
        QString out = DeviceKeys().join(QLatin1Char(',')) + QStringLiteral("\r\n");
        out.reserve(out.size() + rows.size() * 160);
        for (const QStringList &row : std::as_const(rows)) {
            for (const Field &f : kFields)
                out += CsvCell(value(row, f)) + QLatin1Char(',');
            // The two flags close each line after the twelve fields, in the same order as the
            // header.
            out += own(row) ? QLatin1String("true,") : QLatin1String("false,");
            out += conflict(row) ? QLatin1String("true\r\n") : QLatin1String("false\r\n");
        }
        return out.toUtf8();
    }
    // Table: the columns a reader needs, as wide as their widest text.
    const bool anyConflict = std::any_of(rows.cbegin(), rows.cend(), conflict);
    QList<QStringList> lines;
    QStringList header;
    for (const Field &f : kFields)
        if (f.inTable)
            header.append(QString::fromLatin1(f.key));
    if (anyConflict)
        header.append(QStringLiteral("ip_conflict"));
    lines.append(header);
    for (const QStringList &row : std::as_const(rows)) {
        QStringList cells;
        for (const Field &f : kFields)
            if (f.inTable) {
                // A control character would break the alignment (and the terminal).
                cells.append(TerminalText(value(row, f), QLatin1Char(' ')));
            }
        if (anyConflict)
            cells.append(conflict(row) ? QStringLiteral("yes") : QString());
        lines.append(cells);
    }
    // Every line has exactly as many cells as the header, so indexing widths stays in range.
    QList<qsizetype> widths(header.size(), 0);
    for (const QStringList &l : std::as_const(lines))
        for (qsizetype i = 0; i < l.size(); ++i)
            widths[i] = std::max(widths[i], l.at(i).size());
    QString out;
    for (const QStringList &l : std::as_const(lines)) {
        QString line;
        for (qsizetype i = 0; i < l.size(); ++i)
            line += i + 1 < l.size() ? l.at(i).leftJustified(widths[i] + 2, QLatin1Char(' ')) : l.at(i);
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out.toUtf8();
}

} // namespace ardel::cli
