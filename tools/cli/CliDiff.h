// Comparison of two device lists keyed by MAC address, for scan --diff
// (against a saved "scan --format json" file) and scan --watch (one refresh
// against the one before): which devices appeared, which disappeared, and
// which of their compared fields changed. No sockets, no session.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace ardel::cli {

// The JSON keys whose change is reported, in the order they are reported.
const QStringList &ComparedKeys();

// One device as compared: its object as "scan --format json" writes it.
struct ScanDevice {
    QString mac;        // normalised dotted decimal: the key
    QJsonObject object; // the whole object, for the output
    // The compared keys the object has (a saved file may lack some; what it
    // lacks is not compared).
    QMap<QString, QString> values;
};

// A scan object as a ScanDevice; none when its MAC (or, failing that, its
// mac_hex) is not a MAC address, or a compared key is not a text.
std::optional<ScanDevice> DeviceOf(const QJsonObject &object, QString *problem = nullptr);

struct ScanFile {
    QList<ScanDevice> devices;
    // Set when the file cannot be used; the devices are then empty.
    QString error;
    // What was passed over: a device listed twice (same MAC, same address).
    QStringList notes;
};
// Reads a saved scan: the JSON array "scan --format json" writes.
ScanFile ReadScanFile(const QByteArray &bytes);

struct FieldChange {
    QString key;
    QString before;
    QString after;
};

struct DeviceChange {
    enum class Kind { Appeared, Disappeared, Changed };
    Kind kind = Kind::Changed;
    // The device as it is now; for Disappeared as it was last seen.
    ScanDevice device;
    QList<FieldChange> changes; // Changed only
};

// What differs from before to after. Devices are matched by MAC; when a MAC
// is listed more than once (two devices sharing a factory MAC), the entries
// at the same address are matched first, the rest in address order. The
// result is ordered by MAC, then address.
QList<DeviceChange> CompareScans(const QList<ScanDevice> &before, const QList<ScanDevice> &after);

// How a change is named: the watch says appeared/disappeared, the comparison
// with a saved file new/missing.
enum class ChangeWords { Watch, Diff };
QString KindName(DeviceChange::Kind kind, ChangeWords words);

// One human line (no line end): the time when given, what happened, MAC,
// address, name, and for a change every changed field with its two values.
QString ChangeLine(const DeviceChange &change, ChangeWords words, const QDateTime &time = QDateTime());
// One JSON object on one line (no line end), docs/ardel-cli-watch.schema.json.
QByteArray ChangeJson(const DeviceChange &change, ChangeWords words, const QDateTime &time);

} // namespace ardel::cli
