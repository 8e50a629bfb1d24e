/*
 * Writes rows of cells as tab-separated text: TsvField flattens one cell, appendLine joins a row's
 * fields with tabs and ends it with a newline, TsvText puts the header first, and TableRowsAsTsv
 * takes captions and cells from the device table by column and row index.
 */
#include "app/core/TableText.h"

#include "app/core/DeviceTable.h"

namespace ardel {

QString TsvField(const QString &cell)
{
    QString out = cell;
    for (QChar &c : out) {
        // Unicode line and paragraph separators count as breaks too; each one is replaced in
        // place, so the field keeps its length.
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return out;
}

namespace {

void appendLine(QString &out, const QStringList &fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('\t');
        out += TsvField(fields.at(i));
    }
    out += QLatin1Char('\n');
}

} // namespace

QString TsvText(const QStringList &header, const QList<QStringList> &rows)
{
    QString out;
    if (header.isEmpty())
        return out;
    appendLine(out, header);
    for (const QStringList &row : rows)
        appendLine(out, row);
    return out;
}

QString TableRowsAsTsv(const TDeviceTableModel &table, const QList<int> &columns, const std::vector<int> &rows)
{
    QStringList header;
    for (const int c : columns) {
        // The header and every row skip the same out-of-range indices, so each cell stays under
        // its caption.
        if (c >= 0 && c < kDeviceColumnCount)
            header.append(DeviceColumns()[static_cast<size_t>(c)].caption.toString());
    }
    QList<QStringList> lines;
    lines.reserve(static_cast<qsizetype>(rows.size()));
    for (const int r : rows) {
        if (r < 0 || r >= table.RowCount())
            continue;
        QStringList cells;
        for (const int c : columns) {
            if (c >= 0 && c < kDeviceColumnCount)
                cells.append(table.Cell(r, c));
        }
        lines.append(cells);
    }
    return TsvText(header, lines);
}

} // namespace ardel
