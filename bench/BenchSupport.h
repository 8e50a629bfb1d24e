// Small pieces the end-to-end benchmarks share.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <spawn.h>
#include <vector>

extern char **environ;

namespace ardelbench {

// The machine's load average (1, 5 and 15 minutes), printed beside every
// figure: the figures depend on it.
inline QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// The machine's CPU time over all CPUs, in clock ticks (/proc/stat). On a
// virtual machine "steal" is the time this guest wanted to run while the host
// ran others: a figure taken while it grows measures the host, not the program.
struct CpuTicks {
    quint64 total = 0;
    quint64 steal = 0;
};

inline CpuTicks MachineCpuTicks()
{
    CpuTicks t;
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return t;
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice";
    // guest time is counted in user already.
    const QList<QByteArray> fields = f.readLine().simplified().split(' ');
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i)
        t.total += fields[i].toULongLong();
    if (fields.size() > 8)
        t.steal = fields[8].toULongLong();
    return t;
}

// Steal between two readings, in per cent of the machine's CPU time.
inline double StealPercent(const CpuTicks &from, const CpuTicks &to)
{
    const quint64 total = to.total - from.total;
    return total ? 100.0 * double(to.steal - from.steal) / double(total) : 0.0;
}

// Starts exe with args in dir, its stdout on stdoutFd (-1: this process's);
// -1 when it could not be started.
inline pid_t Spawn(const QString &exe, const QStringList &args, const QString &dir, int stdoutFd)
{
    std::vector<QByteArray> store;
    store.push_back(QFile::encodeName(exe));
    for (const QString &a : args)
        store.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : store)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
    posix_spawn_file_actions_addchdir_np(&fa, QFile::encodeName(dir).constData());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

} // namespace ardelbench
