// The text report made from a raw record: a one-sentence summary in Hungarian
// and the sections (call stack with names and source lines from the modules'
// debug information, modules with build IDs, registers, the code around the
// fault disassembled, the running processes, the context lines).
#pragma once

#include "tools/crashreport/CrashRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace ardel::crashreport {

struct ReportSection {
    QString title;
    QString text;
};

struct CrashReport {
    QString summary; // one sentence, Hungarian
    QList<ReportSection> sections;
    QString Text() const; // the whole report, as the file holds it
};

struct ReportOptions {
    bool readProcesses = true; // the running processes from /proc
    QString procRoot = QStringLiteral("/proc");
    // Only this user's processes are listed: other users' command lines
    // (and the secrets some programs take there) are not the report's. -1:
    // the reporter's own user.
    qint64 uid = -1;
};

// The signal's name ("SIGSEGV"); a number for an unknown one.
QString SignalName(int signal);
QString Summary(const CrashRecord &record);
CrashReport BuildReport(const CrashRecord &record, const ReportOptions &options = {});
// "Ardel-crash-<yymmdd-hhmmss>.txt" for the record's time (local time).
QString ReportFileName(const CrashRecord &record);
// A command line as it may appear in a report: the value of any argument
// that names a password, secret or token is replaced by "***".
QString MaskSecrets(const QStringList &arguments);

} // namespace ardel::crashreport
