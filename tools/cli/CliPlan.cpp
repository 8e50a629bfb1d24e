/*
 * Reads and checks an apply plan, a CSV of mac, ip and an optional password column, and turns the
 * apply's results into text and an exit status. ReadPlan parses the text with ReadCsv, maps the
 * header's columns, and checks each row against the other rows and against the devices the refresh
 * found. It returns either rows or problems, never both. PlanFileWarning uses PlanHoldsPasswords
 * to warn about a plan file others can read. PlanPreview shows the rows before the apply;
 * afterwards the row results feed ReportCsv, ResultLines and ApplyExitStatus.
 */
#include "tools/cli/CliPlan.h"

#include "tools/cli/CliOptions.h"
#include "tools/cli/CliOutput.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

namespace ardel::cli {

// Parses RFC 4180 style CSV one record at a time, keeping for each record the line it starts on; a
// quoted field may span lines, and those lines are counted. An unclosed quote sets error when one
// is given, but the records read so far are still returned.
QList<CsvRecord> ReadCsv(const QString &input, QString *error)
{
    QString text = input;
    // An editor's byte order mark must not become part of the first header name.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<CsvRecord> records;
    CsvRecord current;
    QString field;
    int line = 1;
    bool inQuotes = false;
    bool fieldQuoted = false;
    bool recordHasData = false;
    current.line = 1;
    const auto endField = [&] {
        current.fields.append(field);
        field.clear();
        fieldQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        // A record counts only if it held a character, a comma or a quote, so blank lines add no
        // record.
        if (recordHasData)
            records.append(current);
        current = CsvRecord();
        recordHasData = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        // A quote opens quoting only at the start of a field; after a closed quote, later text and
        // quotes are taken literally, so "ab"c reads as abc.
        if (c == QLatin1Char('"') && field.isEmpty() && !fieldQuoted) {
            inQuotes = true;
            fieldQuoted = true;
            recordHasData = true;
        } else if (c == QLatin1Char(',')) {
            endField();
            recordHasData = true;
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            continue; // the LF ends the record
        } else if (c == QLatin1Char('\n')) {
            endRecord();
            ++line;
            current.line = line;
        } else {
            if (current.fields.isEmpty() && field.isEmpty() && !recordHasData)
                current.line = line;
            field += c;
            recordHasData = true;
        }
    }
    if (inQuotes && error)
        *error = QStringLiteral("line %1: a quoted field is not closed").arg(current.line);
    // Ends the last record even without a final line end; a trailing newline leaves an empty
    // record, which endRecord drops.
    endRecord();
    return records;
}

Plan ReadPlan(const QByteArray &utf8, const QList<PlannedDevice> &found)
{
    Plan plan;
    QList<QPair<int, QString>> problems;
    const auto problem = [&](int line, const QString &text) { problems.append({line, text}); };

    QString csvError;
    const QList<CsvRecord> records = ReadCsv(QString::fromUtf8(utf8), &csvError);
    // A CSV fault is the only problem reported, and neither the header nor any row is checked.
    if (!csvError.isEmpty()) {
        plan.problems.append(csvError);
        return plan;
    }
    if (records.isEmpty()) {
        plan.problems.append(QStringLiteral("line 1: the plan is empty (a header \"mac,ip\" is needed)"));
        return plan;
    }
    const CsvRecord &header = records.first();
    int macCol = -1, ipCol = -1, passwordCol = -1;
    for (int i = 0; i < header.fields.size(); ++i) {
        const QString name = header.fields.at(i).trimmed().toLower();
        // Names are matched after trimming and lowering case, so " MAC " names the mac column; an
        // unknown or repeated name is a problem, but it does not stop the rows from being checked.
        int *slot = name == QLatin1String("mac")        ? &macCol
                    : name == QLatin1String("ip")       ? &ipCol
                    : name == QLatin1String("password") ? &passwordCol
                                                        : nullptr;
        if (!slot)
            problem(header.line, QStringLiteral("unknown column '%1' (the columns are mac, ip and password)").arg(name));
        else if (*slot >= 0)
            problem(header.line, QStringLiteral("column '%1' appears twice").arg(name));
        else
            *slot = i;
    }
    if (macCol < 0)
        problem(header.line, QStringLiteral("no column 'mac'"));
    if (ipCol < 0)
        problem(header.line, QStringLiteral("no column 'ip'"));

    QHash<QString, QString> ipOfMac;
    QHash<QString, QString> macOfIp;
    // The found devices are indexed both ways; a later entry with the same MAC or IP replaces the
    // earlier one.
    for (const PlannedDevice &d : found) {
        ipOfMac.insert(d.mac, d.ip);
        macOfIp.insert(d.ip, d.mac);
    }

    if (macCol >= 0 && ipCol >= 0) {
        QHash<QString, int> macLine;
        QHash<QString, int> ipLine;
        QSet<QString> planMacs;
        QList<PlanRow> rows;
        for (qsizetype k = 1; k < records.size(); ++k) {
            const CsvRecord &rec = records.at(k);
            // A row with the wrong field count gets this one problem and none of the other checks.
            if (rec.fields.size() != header.fields.size()) {
                problem(rec.line,
                        QStringLiteral("%1 fields, the header has %2").arg(rec.fields.size()).arg(header.fields.size()));
                continue;
            }
            PlanRow row;
            row.line = rec.line;
            const QString macText = rec.fields.at(macCol).trimmed();
            const QString ip = rec.fields.at(ipCol).trimmed();
            // Unlike mac and ip, the password is not trimmed, so its spaces are kept.
            row.password = passwordCol >= 0 ? rec.fields.at(passwordCol) : QString();
            bool ok = true;
            if (const QString tooLong = PasswordProblem(row.password); !tooLong.isEmpty()) {
                problem(rec.line, tooLong);
                ok = false;
            }
            if (const auto mac = NormaliseMac(macText)) {
                row.mac = *mac;
            } else {
                problem(rec.line, QStringLiteral("'%1' is not a MAC address").arg(macText));
                ok = false;
            }
            if (!IsHostAddress(ip)) {
                problem(rec.line, QStringLiteral("'%1' is not an IPv4 host address").arg(ip));
                ok = false;
            }
            row.newIp = ip;
            if (!row.mac.isEmpty()) {
                if (macLine.contains(row.mac)) {
                    problem(rec.line, QStringLiteral("MAC %1 is already on line %2").arg(row.mac).arg(macLine.value(row.mac)));
                    ok = false;
                } else {
                    macLine.insert(row.mac, rec.line);
                }
                if (!ipOfMac.contains(row.mac)) {
                    problem(rec.line, QStringLiteral("no device with MAC %1 answered the refresh").arg(row.mac));
                    ok = false;
                }
                // planMacs gets every valid MAC, even from rows with other problems, so the in-use
                // test below treats those devices as moved.
                planMacs.insert(row.mac);
            }
            if (IsHostAddress(ip)) {
                if (ipLine.contains(ip)) {
                    problem(rec.line, QStringLiteral("IP %1 is already on line %2").arg(ip).arg(ipLine.value(ip)));
                    ok = false;
                } else {
                    ipLine.insert(ip, rec.line);
                }
            }
            // Empty when the MAC was not found, but such a row has ok false and is not kept.
            row.oldIp = ipOfMac.value(row.mac);
            if (ok)
                rows.append(row);
        }
        // A new address that a device outside the plan answers at would be taken twice.
        for (const PlanRow &row : std::as_const(rows)) {
            const auto holder = macOfIp.constFind(row.newIp);
            // A device keeping its own address is in planMacs, and two planned devices may swap
            // addresses; only a holder outside the plan is a problem.
            if (holder != macOfIp.constEnd() && !planMacs.contains(*holder))
                problem(row.line,
                        QStringLiteral("%1 is in use by the device %2, which the plan does not move").arg(row.newIp, *holder));
        }
        plan.rows = rows;
        // Only the header record was read.
        if (records.size() == 1)
            problem(header.line, QStringLiteral("the plan has no rows"));
    }
    // Problems are ordered by line, stably, so the header's come first and those on one line keep
    // the order in which the checks found them.
    std::stable_sort(problems.begin(), problems.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &p : std::as_const(problems))
        plan.problems.append(QStringLiteral("line %1: %2").arg(p.first).arg(p.second));
    // Any problem drops every row, so nothing from a partly wrong plan is applied.
    if (!plan.problems.isEmpty())
        plan.rows.clear();
    return plan;
}

bool PlanHoldsPasswords(const QByteArray &utf8)
{
    QString csvError;
    const QList<CsvRecord> records = ReadCsv(QString::fromUtf8(utf8), &csvError);
    if (records.isEmpty())
        return false;
    const QStringList &header = records.first().fields;
    for (qsizetype col = 0; col < header.size(); ++col) {
        if (header.at(col).trimmed().toLower() != QLatin1String("password"))
            continue;
        // A plan cut by a fault may hold one beyond what was read.
        if (!csvError.isEmpty())
            return true;
        // Without a fault, any non-empty cell in the column counts; value gives an empty text for
        // a record shorter than the header.
        for (qsizetype r = 1; r < records.size(); ++r)
            if (!records.at(r).fields.value(col).isEmpty())
                return true;
    }
    return false;
}

QString PlanFileWarning(const QString &path, const QByteArray &utf8)
{
    struct stat st {};
    // No warning when stat fails, when group and others hold no permission bits, or when no
    // password is held; the mode shows as four octal digits, for example 0644.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 077) == 0 || !PlanHoldsPasswords(utf8))
        return QString();
    return QStringLiteral("ardel-cli: warning: %1 holds passwords and other users can read it (mode %2); chmod 600 %1")
        .arg(path)
        .arg(uint(st.st_mode & 0777), 4, 8, QLatin1Char('0'));
}

QString PlanPreview(const Plan &plan)
{
    QString out;
    for (const PlanRow &r : plan.rows) {
        // The preview never shows a password, only that a row has one.
        if (r.unchanged())
            out += QStringLiteral("%1  %2  unchanged\n").arg(r.mac, r.oldIp);
        else
            out += QStringLiteral("%1  %2 -> %3%4\n")
                       .arg(r.mac, r.oldIp, r.newIp, r.password.isEmpty() ? QString() : QStringLiteral("  (with password)"));
    }
    return out;
}

QString OutcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Moved:
        return QStringLiteral("moved");
    case Outcome::Unchanged:
        return QStringLiteral("unchanged");
    case Outcome::Refused:
        return QStringLiteral("refused");
    case Outcome::NoAnswer:
        return QStringLiteral("no-answer");
    case Outcome::NotFound:
        // NotFound falls through to not-found, as does any value outside the enum.
        break;
    }
    return QStringLiteral("not-found");
}

QByteArray ReportCsv(const QList<RowResult> &results)
{
    QString out = QStringLiteral("mac,old_ip,new_ip,outcome\r\n");
    // The three address texts go through CsvField, while the outcome words hold no comma or quote.
    for (const RowResult &r : results)
        out += QStringList{CsvField(r.row.mac), CsvField(r.row.oldIp), CsvField(r.row.newIp), OutcomeText(r.outcome)}.join(
                   QLatin1Char(','))
               + QStringLiteral("\r\n");
    return out.toUtf8();
}

QString ResultLines(const QList<RowResult> &results)
{
    QString out;
    for (const RowResult &r : results)
        out += QStringLiteral("line %1: %2  %3 -> %4  %5\n")
                   .arg(r.row.line)
                   .arg(r.row.mac, r.row.oldIp, r.row.newIp, OutcomeText(r.outcome));
    return out;
}

int ApplyExitStatus(const QList<RowResult> &results)
{
    // The first row that neither moved nor stayed unchanged decides the status; an empty result
    // list gives ExitOk.
    for (const RowResult &r : results)
        if (r.outcome != Outcome::Moved && r.outcome != Outcome::Unchanged)
            return ExitApplyFailed;
    return ExitOk;
}

} // namespace ardel::cli
