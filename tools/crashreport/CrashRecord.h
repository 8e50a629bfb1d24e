// The raw record the fault handler writes (base/CrashHandler_linux.cpp), read
// back: "key value" lines, the memory map between maps-begin and maps-end.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ardel::crashreport {

struct Mapping {
    quint64 start = 0;
    quint64 end = 0;
    QString perms;
    quint64 offset = 0;
    QString path; // empty for anonymous memory
};

struct CrashRecord {
    QString program;
    QString version;
    QString caption;
    bool window = false;
    qint64 pid = 0;
    qint64 time = 0; // seconds since 1970
    int signal = 0;
    int siCode = 0;
    quint64 address = 0;
    qint64 sender = -1; // the process that sent the signal, when one did
    qint64 tid = 0;
    QString thread;
    bool altStack = false;
    QString exceptionType;
    QString exceptionWhat;
    QString exceptionWhere;
    QList<QPair<int, QString>> context;
    QList<QPair<QString, quint64>> registers;
    quint64 pc = 0;
    quint64 sp = 0;
    bool hasPc = false;
    quint64 codeStart = 0;
    QByteArray code;
    QList<quint64> frames;
    QList<quint64> throwFrames; // where the program's code threw the exception
    QList<Mapping> maps;
    bool complete = false; // the "end" line was reached
};

// Reads a record; false (with the reason in error) when it is not one. A
// record cut short (the handler died half way) is read as far as it goes.
bool ParseRecord(const QByteArray &data, CrashRecord &record, QString *error = nullptr);
// One line of /proc/<pid>/maps; false when it is not one.
bool ParseMapsLine(const QByteArray &line, Mapping &mapping);

} // namespace ardel::crashreport
