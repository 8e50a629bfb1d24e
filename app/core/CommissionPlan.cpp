/*
 * Reads and writes commissioning plans as CSV and computes address ranges for them. ReadCsv splits
 * text into records with line numbers. ReadPlan checks those records against the devices a refresh
 * found and returns either rows or problems, never both. ReportCsv and PlanCsv write results and
 * plans back out, with CsvCell keeping report cells from being read as spreadsheet formulas.
 * PlanRange assigns consecutive addresses to the chosen devices, and CheckNewAddresses checks
 * addresses edited by hand; both test them against the own networks and against addresses held by
 * devices the plan does not move.
 */
#include "app/core/CommissionPlan.h"

#include "app/core/AddressText.h"
#include "base/DecimalText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>

namespace ardel {

QList<TCsvRecord> ReadCsv(const QString &input, QString *error)
{
    QStringView text(input);
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    const qsizetype n = text.size();
    QList<TCsvRecord> records;
    // One record per LF at most, plus a last record with no line end.
    records.reserve(text.count(QLatin1Char('\n')) + 1);
    TCsvRecord current;
    QString field;
    int line = 1;
    bool inQuotes = false;
    bool fieldQuoted = false;
    bool recordHasData = false;
    current.Line = 1;
    const auto endField = [&] {
        current.Fields.append(field);
        field.clear();
        fieldQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        // The next record most likely has as many fields.
        const qsizetype width = current.Fields.size();
        // A blank line sets no data and is dropped, but the line counter still counts it, so later
        // records keep their true line numbers.
        if (recordHasData)
            records.append(std::move(current));
        current = TCsvRecord();
        current.Fields.reserve(width);
        recordHasData = false;
    };
    // Plain characters are taken a run at a time: a field grows once, not
    // once per character.
    const auto plainRun = [&](qsizetype from, bool quoted) {
        qsizetype to = from;
        while (to < n) {
            const QChar d = text.at(to);
            // Inside quotes only a quote stops the run, so commas and line ends are taken as text;
            // each LF inside still advances line, while the record keeps the line it started on.
            if (d == QLatin1Char('"') || (!quoted && (d == QLatin1Char(',') || d == QLatin1Char('\r') || d == QLatin1Char('\n'))))
                break;
            if (d == QLatin1Char('\n'))
                ++line;
            ++to;
        }
        field += text.mid(from, to - from);
        return to;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c != QLatin1Char('"')) {
                // The loop's ++i steps past the run, so i is set to one before its end.
                i = plainRun(i, true) - 1;
            } else if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                field += QLatin1Char('"');
                ++i;
            } else {
                // Text after the closing quote joins the same field as plain characters: "ab"c,
                // reads as abc.
                inQuotes = false;
            }
            continue;
        }
        // A quote opens quoting only at the very start of a field; anywhere else it falls to the
        // last branch as a literal.
        if (c == QLatin1Char('"') && field.isEmpty() && !fieldQuoted) {
            inQuotes = true;
            fieldQuoted = true;
            recordHasData = true;
        } else if (c == QLatin1Char(',')) {
            endField();
            recordHasData = true;
        } else if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
            continue; // the LF ends the record
        } else if (c == QLatin1Char('\n')) {
            endRecord();
            ++line;
            current.Line = line;
        } else {
            if (current.Fields.isEmpty() && field.isEmpty() && !recordHasData)
                current.Line = line;
            recordHasData = true;
            // A quote or CR here is a character of the field; what follows it may start a run.
            if (c == QLatin1Char('"') || c == QLatin1Char('\r'))
                field += c;
            else
                i = plainRun(i, false) - 1;
        }
    }
    // The error names the unclosed record's line, and that partial record is still kept by
    // endRecord below.
    if (inQuotes && error)
        *error = QStringLiteral("line %1: a quoted field is not closed").arg(current.Line);
    // Keeps a last record that has no line end; a trailing line end leaves an empty record, which
    // is dropped.
    endRecord();
    return records;
}

TPlan ReadPlan(const QByteArray &utf8, const QList<TPlannedDevice> &found)
{
    TPlan plan;
    QList<QPair<int, QString>> problems;
    const auto problem = [&](int line, const QString &text) { problems.append({line, text}); };

    QString csvError;
    const QList<TCsvRecord> records = ReadCsv(QString::fromUtf8(utf8), &csvError);
    // A CSV fault stops the reading: the plan holds just that one problem and no rows.
    if (!csvError.isEmpty()) {
        plan.Problems.append(csvError);
        return plan;
    }
    if (records.isEmpty()) {
        plan.Problems.append(QStringLiteral("line 1: the plan is empty (a header \"mac,ip\" is needed)"));
        return plan;
    }
    const TCsvRecord &header = records.first();
    int macCol = -1, ipCol = -1, passwordCol = -1;
    for (int i = 0; i < header.Fields.size(); ++i) {
        // Header names are trimmed and lowercased, so " MAC " matches. The password column is
        // optional.
        const QString name = header.Fields.at(i).trimmed().toLower();
        int *slot = name == QLatin1String("mac")        ? &macCol
                    : name == QLatin1String("ip")       ? &ipCol
                    : name == QLatin1String("password") ? &passwordCol
                                                        : nullptr;
        if (!slot)
            problem(header.Line, QStringLiteral("unknown column '%1' (the columns are mac, ip and password)").arg(name));
        else if (*slot >= 0)
            problem(header.Line, QStringLiteral("column '%1' appears twice").arg(name));
        else
            *slot = i;
    }
    if (macCol < 0)
        problem(header.Line, QStringLiteral("no column 'mac'"));
    if (ipCol < 0)
        problem(header.Line, QStringLiteral("no column 'ip'"));

    // Rows are checked only when both required columns exist; otherwise only the header problems
    // are reported.
    if (macCol >= 0 && ipCol >= 0) {
        QHash<QString, QString> ipOfMac;
        QHash<QString, QString> macOfIp;
        // If the found list holds a key twice, the last entry wins in each map.
        for (const TPlannedDevice &d : found) {
            ipOfMac.insert(d.Mac, d.Ip);
            macOfIp.insert(d.Ip, d.Mac);
        }
        QHash<QString, int> macLine;
        QHash<QString, int> ipLine;
        QSet<QString> planMacs;
        QList<TPlanRow> rows;
        for (qsizetype k = 1; k < records.size(); ++k) {
            const TCsvRecord &rec = records.at(k);
            // A row whose field count differs from the header's is skipped with one problem, and
            // its fields are not checked.
            if (rec.Fields.size() != header.Fields.size()) {
                problem(rec.Line,
                        QStringLiteral("%1 fields, the header has %2").arg(rec.Fields.size()).arg(header.Fields.size()));
                continue;
            }
            TPlanRow row;
            row.Line = rec.Line;
            const QString macText = rec.Fields.at(macCol).trimmed();
            const QString ip = rec.Fields.at(ipCol).trimmed();
            // The password is kept untrimmed, unlike the MAC and the IP.
            row.Password = passwordCol >= 0 ? rec.Fields.at(passwordCol) : QString();
            bool ok = true;
            if (const QString tooLong = PasswordProblem(row.Password); !tooLong.isEmpty()) {
                problem(rec.Line, tooLong);
                ok = false;
            }
            // A MAC that cannot be normalised leaves row.Mac empty, which skips the duplicate and
            // refresh checks below.
            if (const auto mac = NormaliseMac(macText)) {
                row.Mac = *mac;
            } else {
                problem(rec.Line, QStringLiteral("'%1' is not a MAC address").arg(macText));
                ok = false;
            }
            if (!IsHostAddress(ip)) {
                problem(rec.Line, QStringLiteral("'%1' is not an IPv4 host address").arg(ip));
                ok = false;
            }
            row.NewIp = ip;
            // The first line with a MAC stays the reference; each later line with it is rejected
            // and names that first line.
            if (!row.Mac.isEmpty()) {
                if (macLine.contains(row.Mac)) {
                    problem(rec.Line, QStringLiteral("MAC %1 is already on line %2").arg(row.Mac).arg(macLine.value(row.Mac)));
                    ok = false;
                } else {
                    macLine.insert(row.Mac, rec.Line);
                }
                if (!ipOfMac.contains(row.Mac)) {
                    problem(rec.Line, QStringLiteral("no device with MAC %1 answered the refresh").arg(row.Mac));
                    ok = false;
                }
                // Rejected rows add their MAC too, so a device named on any line counts as moved
                // in the check below.
                planMacs.insert(row.Mac);
            }
            if (IsHostAddress(ip)) {
                if (ipLine.contains(ip)) {
                    problem(rec.Line, QStringLiteral("IP %1 is already on line %2").arg(ip).arg(ipLine.value(ip)));
                    ok = false;
                } else {
                    ipLine.insert(ip, rec.Line);
                }
            }
            // Empty when the refresh did not find the MAC.
            row.OldIp = ipOfMac.value(row.Mac);
            if (ok)
                rows.append(row);
        }
        // A new address that a device outside the plan answers at would be taken twice.
        for (const TPlanRow &row : std::as_const(rows)) {
            const auto holder = macOfIp.constFind(row.NewIp);
            if (holder != macOfIp.constEnd() && !planMacs.contains(*holder))
                problem(row.Line,
                        QStringLiteral("%1 is in use by the device %2, which the plan does not move").arg(row.NewIp, *holder));
        }
        plan.Rows = rows;
        // Only a header: there are no rows to apply.
        if (records.size() == 1)
            problem(header.Line, QStringLiteral("the plan has no rows"));
    }
    // Problems are sorted by line; the stable sort keeps one line's problems in the order they
    // were found.
    std::stable_sort(problems.begin(), problems.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &p : std::as_const(problems))
        plan.Problems.append(QStringLiteral("line %1: %2").arg(QString::number(p.first), p.second));
    // Any problem clears every row, so a plan is applied whole or not at all.
    if (!plan.Problems.isEmpty())
        plan.Rows.clear();
    return plan;
}

// True when a password column has a non-empty cell, or when one exists and the read hit a fault.
// Each column named password is checked.
bool PlanHoldsPasswords(const QByteArray &utf8)
{
    QString csvError;
    const QList<TCsvRecord> records = ReadCsv(QString::fromUtf8(utf8), &csvError);
    if (records.isEmpty())
        return false;
    const QStringList &header = records.first().Fields;
    for (qsizetype col = 0; col < header.size(); ++col) {
        if (header.at(col).trimmed().toLower() != QLatin1String("password"))
            continue;
        // A plan cut by a fault may hold one beyond what was read.
        if (!csvError.isEmpty())
            return true;
        for (qsizetype r = 1; r < records.size(); ++r)
            if (!records.at(r).Fields.value(col).isEmpty())
                return true;
    }
    return false;
}

QString OutcomeText(TPlanOutcome outcome)
{
    switch (outcome) {
    case TPlanOutcome::Moved:
        return QStringLiteral("moved");
    case TPlanOutcome::Unchanged:
        return QStringLiteral("unchanged");
    case TPlanOutcome::Refused:
        return QStringLiteral("refused");
    case TPlanOutcome::NoAnswer:
        return QStringLiteral("no-answer");
    case TPlanOutcome::NotFound:
        break;
    }
    // NotFound, and any value outside the listed cases, gives "not-found".
    return QStringLiteral("not-found");
}

QByteArray ReportCsv(const QList<TPlanRowResult> &results)
{
    QString out = QStringLiteral("mac,old_ip,new_ip,outcome\r\n");
    for (const TPlanRowResult &r : results)
        out += QStringList{CsvCell(r.Row.Mac), CsvCell(r.Row.OldIp), CsvCell(r.Row.NewIp), OutcomeText(r.Outcome)}.join(
                   QLatin1Char(','))
               + QStringLiteral("\r\n");
    return out.toUtf8();
}

QString CsvField(const QString &text)
{
    // Quoting is needed only for a comma, quote, CR or LF; for example a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r'))
        && !text.contains(QLatin1Char('\n')))
        return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString CsvCell(const QString &text)
{
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    // A cell starting with =, +, -, @, tab or CR gets a leading apostrophe, so =1 is written as
    // '=1.
    if (!text.isEmpty() && formulaStart.contains(text.front()))
        return CsvField(QLatin1Char('\'') + text);
    return CsvField(text);
}

QByteArray PlanCsv(const QList<TPlanRow> &rows)
{
    QString out = QStringLiteral("mac,ip\r\n");
    for (const TPlanRow &r : rows)
        out += CsvField(r.Mac) + QLatin1Char(',') + CsvField(r.NewIp) + QStringLiteral("\r\n");
    return out.toUtf8();
}

// --- consecutive addresses

namespace {

std::optional<quint32> addressValue(const QString &text)
{
    std::array<quint8, 4> b{};
    if (!ParseDottedBytes(text, b))
        return std::nullopt;
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

QString addressText(quint32 v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

struct Network {
    quint32 address = 0;
    quint32 mask = 0;
    bool holds(quint32 v) const { return (v & mask) == (address & mask); }
    // The subnet's own address and its broadcast are no host's.
    bool isHost(quint32 v) const { return mask == 0xFFFFFFFFu || ((v & ~mask) != 0 && (v & ~mask) != ~mask); }
};

QList<Network> networks(const QList<TOwnNetwork> &own)
{
    QList<Network> out;
    for (const TOwnNetwork &n : own) {
        const auto a = addressValue(n.Address);
        const auto m = addressValue(n.Mask);
        // Skips pairs that do not parse and an address of 0.0.0.0.
        if (a && m && *a != 0)
            out.append(Network{*a, *m});
    }
    return out;
}

const QString kOutsideSubnet = QStringLiteral("nincs a gép alhálózatában");

QString heldProblem(const QString &mac)
{
    return QStringLiteral("foglalt: %1 használja").arg(mac);
}

// Addresses held by devices the plan does not move.
QHash<QString, QString> heldOutside(const QList<TRangeRow> &rows, const QList<TPlannedDevice> &table)
{
    QSet<QString> planMacs;
    for (const TRangeRow &r : rows)
        planMacs.insert(r.Mac);
    QHash<QString, QString> held;
    for (const TPlannedDevice &d : table)
        if (!planMacs.contains(d.Mac) && !held.contains(d.Ip))
            held.insert(d.Ip, d.Mac);
    return held;
}

} // namespace

QList<TRangeRow> PlanRange(const QList<TPlannedDevice> &checked, const QString &start, const QList<TPlannedDevice> &table,
                           const QList<TOwnNetwork> &own)
{
    QList<TRangeRow> rows;
    // A start that is not a host address leaves first empty, so every row gets the bad-start
    // problem.
    const std::optional<quint32> first = IsHostAddress(start) ? addressValue(start) : std::nullopt;
    std::optional<Network> net;
    if (first)
        for (const Network &n : networks(own))
            if (n.holds(*first)) {
                // The first own network holding the start decides the subnet for every row.
                net = n;
                break;
            }
    for (qsizetype i = 0; i < checked.size(); ++i) {
        TRangeRow row{checked.at(i).Mac, checked.at(i).Ip, QString(), QString()};
        if (!first) {
            row.Problem = QStringLiteral("hibás kezdő cím");
        } else if ((*first & 0xFF) + quint64(i) > 254) {
            row.Problem = QStringLiteral("túlfut a .254-en");
        } else {
            const quint32 v = *first + quint32(i);
            row.NewIp = addressText(v);
            if (!net)
                row.Problem = kOutsideSubnet;
            else if (!net->holds(v) || !net->isHost(v))
                row.Problem = QStringLiteral("túlfut az alhálózat végén");
        }
        rows.append(row);
    }
    const QHash<QString, QString> held = heldOutside(rows, table);
    // The held-address check runs only on rows that have no problem yet, so each row keeps its
    // first problem.
    for (TRangeRow &r : rows)
        if (r.Problem.isEmpty() && held.contains(r.NewIp))
            r.Problem = heldProblem(held.value(r.NewIp));
    return rows;
}

void CheckNewAddresses(QList<TRangeRow> &rows, const QList<TPlannedDevice> &table, const QList<TOwnNetwork> &own)
{
    const QList<Network> nets = networks(own);
    const QHash<QString, QString> held = heldOutside(rows, table);
    for (TRangeRow &r : rows) {
        // Rows that already have a problem, or whose address does not change, are left alone.
        if (!r.Problem.isEmpty() || r.NewIp == r.OldIp)
            continue;
        const std::optional<quint32> v = IsHostAddress(r.NewIp) ? addressValue(r.NewIp) : std::nullopt;
        if (!v)
            r.Problem = QStringLiteral("hibás cím");
        else if (std::none_of(nets.cbegin(), nets.cend(), [&](const Network &n) { return n.holds(*v) && n.isHost(*v); }))
            r.Problem = kOutsideSubnet;
        else if (held.contains(r.NewIp))
            r.Problem = heldProblem(held.value(r.NewIp));
    }
}

} // namespace ardel
