// One scan of the client: the refresh (and the TAVOW pass with --tavo), the
// devices it found and the IP conflicts among them, shared by scan, its
// comparison with a saved scan and its watch.
#pragma once

#include "tools/cli/CliDiff.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace ardel {
class TCliSession;
}

namespace ardel::cli {

struct ScanRows {
    // The device table's twelve cells per device.
    QList<QStringList> rows;
    // "ip mac" of every device that shares its address with another MAC.
    QSet<QString> conflicts;
    // Each conflicting address with the MACs that answer there, by address.
    QList<QPair<QString, QStringList>> conflictAddresses;

    bool IsConflict(const QStringList &row) const;
};

// Refreshes (then the TAVOW pass when tavo) and collects the devices. The
// pass keeps only the devices that answer it; the list keeps the refresh's
// other devices beside them, and the conflicts of both.
ScanRows CollectScan(TCliSession &session, bool tavo, int parallel = 1);

// The devices as the comparison takes them.
QList<ScanDevice> ScanDevicesOf(const ScanRows &scan, const TCliSession &session);

// The one-line warning naming the conflicting addresses; empty without any.
QString ConflictWarning(const ScanRows &scan);

} // namespace ardel::cli
