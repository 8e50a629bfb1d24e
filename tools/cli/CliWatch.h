// scan --diff and scan --watch: one scan compared with a saved one, or a
// refresh every few seconds compared with the one before.
#pragma once

#include "tools/cli/CliDiff.h"
#include "tools/cli/CliOptions.h"

#include <QTextStream>

namespace ardel {
class TCliSession;
}

namespace ardel::cli {

class TProgress;

// Reads PREVIOUS.json before anything is sent. Its error, when it is one,
// is the message for stderr.
ScanFile ReadPreviousScan(const QString &path);

// Scans and prints what differs from previous; ExitOk or ExitDiffers.
int RunScanDiff(TCliSession &session, const Options &options, const ScanFile &previous, QTextStream &out, QTextStream &err,
                TProgress &progress);

// Scans every options.watchMs until SIGINT or SIGTERM and prints each
// change; ExitOk when a signal ended it.
int RunScanWatch(TCliSession &session, const Options &options, QTextStream &out, QTextStream &err, TProgress &progress);

} // namespace ardel::cli
