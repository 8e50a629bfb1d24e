// The commissioning plan: a CSV file of MAC addresses and the IP addresses
// they are to get (or a range of consecutive addresses for the devices the
// user checked), checked as a whole against what the refresh found before
// anything is sent, and the report of what happened. The client's `apply`
// and the window's address assignment read, check and write plans only here.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ardel {

// One record of a CSV text and the line it starts on (1 = the first line).
struct TCsvRecord {
    int Line = 0;
    QStringList Fields;
};
// RFC 4180: fields separated by ',', quoted fields may hold ',', '"' (doubled)
// and line breaks; CRLF or LF line ends; empty lines are skipped. A UTF-8
// byte order mark at the start is dropped. error gets the first fault (an
// unclosed quote) with its line.
QList<TCsvRecord> ReadCsv(const QString &text, QString *error);
// One CSV field: quoted when it holds a comma, a quote, CR or LF.
QString CsvField(const QString &text);
// A cell of a CSV that a spreadsheet may open: a text that starts with "=",
// "+", "-", "@", tab or CR would be read as a formula there (a device names
// itself as it likes), so it gets a leading "'"; then as CsvField.
QString CsvCell(const QString &text);

struct TPlanRow {
    int Line = 0;
    QString Mac; // dotted decimal, normalised
    QString OldIp;
    QString NewIp;
    QString Password;
    bool Unchanged() const { return OldIp == NewIp; }
};

// A device the refresh found: its MAC normalised (MacText), its address.
struct TPlannedDevice {
    QString Mac;
    QString Ip;
};

struct TPlan {
    QList<TPlanRow> Rows;
    // "line N: ..." texts, in line order; the plan is sent only without any.
    QStringList Problems;
};

// Reads and checks the plan against the devices the refresh found.
TPlan ReadPlan(const QByteArray &utf8, const QList<TPlannedDevice> &found);
// The plan as the reader takes it: "mac,ip" with a header, CRLF, UTF-8.
// Passwords never go into a file, so there is no password column.
QByteArray PlanCsv(const QList<TPlanRow> &rows);

// The plan names a password in a row (a header "password" and a value under it).
bool PlanHoldsPasswords(const QByteArray &utf8);

enum class TPlanOutcome { Moved, Unchanged, Refused, NoAnswer, NotFound };
// "moved", "unchanged", "refused", "no-answer", "not-found": the report's words.
QString OutcomeText(TPlanOutcome outcome);

struct TPlanRowResult {
    TPlanRow Row;
    TPlanOutcome Outcome = TPlanOutcome::NotFound;
};

// The report file: mac,old_ip,new_ip,outcome with a header, CRLF, UTF-8.
QByteArray ReportCsv(const QList<TPlanRowResult> &results);

// --- consecutive addresses for many devices

// One address/mask pair of the workstation's adapters.
struct TOwnNetwork {
    QString Address;
    QString Mask;
};

// A planned address and why it cannot be sent (empty: it can).
struct TRangeRow {
    QString Mac;
    QString OldIp;
    QString NewIp;
    QString Problem;
};

// New addresses from start on, one after the other, for the checked devices
// in the order given. A row is flagged when its address is held by a device
// of the table that the plan does not move, lies outside the subnet of the
// adapter the start address belongs to, or runs past .254 or the subnet's
// last host. table: every device of the table (MACs normalised).
QList<TRangeRow> PlanRange(const QList<TPlannedDevice> &checked, const QString &start, const QList<TPlannedDevice> &table,
                           const QList<TOwnNetwork> &own);
// The same checks for rows whose addresses are given (a loaded plan): held by
// a device outside the plan, or in none of the adapters' subnets. Rows that
// carry a problem already keep it.
void CheckNewAddresses(QList<TRangeRow> &rows, const QList<TPlannedDevice> &table, const QList<TOwnNetwork> &own);

} // namespace ardel
