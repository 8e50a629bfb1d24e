// The scanned devices as text: an aligned table, RFC 4180 CSV or JSON.
#pragma once

#include "tools/cli/CliOptions.h"
// CsvCell
#include "app/core/CommissionPlan.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace ardel::cli {

// The keys of the JSON objects, also the CSV header.
const QStringList &DeviceKeys();

// Tells whether a row's device shares its IP address with a device of
// another MAC.
using ConflictTest = std::function<bool(const QStringList &row)>;

// rows: the device table's twelve cells per row. They are written by IP
// address, numerically (a cell that is not an address first), UTF-8. The
// table marks conflicting rows in a last column, shown only when there are
// some; CSV and JSON carry ip_conflict for every row.
QByteArray FormatDevices(QList<QStringList> rows, const std::function<bool(const QString &ip)> &inOwnSubnet, Format format,
                         const ConflictTest &ipConflict = {});

// One device as a JSON object of the scan (every key of DeviceKeys()).
QJsonObject DeviceObject(const QStringList &row, bool inOwnSubnet, bool ipConflict);

// JSON as QJsonDocument writes it, with DEL and the C1 controls escaped
// (\u007f, \u0080...) as it escapes the others: a device's name must not
// reach a terminal as a control sequence. They occur only inside strings.
QByteArray EscapeJsonControls(const QByteArray &json);

// An address's place in numeric order; -1 (before every address) for a text
// that is not one.
qint64 AddressKey(const QString &ip);

// Sorts rows by their IP cell, numerically; stable.
void SortByAddress(QList<QStringList> &rows);

} // namespace ardel::cli
