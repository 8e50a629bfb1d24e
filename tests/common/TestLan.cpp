/*
 * Test helpers for the virtual LAN. The pump functions run the Qt event loop in 5 ms slices with 1
 * ms sleeps, bounded by a timeout. Devsim owns a private temporary folder holding the emulator's
 * config and journal, and starts the emulator through "ip netns exec" in the device namespace. The
 * emulator's merged stdout and stderr collect in m_output, which start, stop, output and
 * flushJournal each add to. journal() asks a running emulator to write its journal and then parses
 * the file. The file holds one JSON object per line.
 */
#include "tests/common/TestLan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace testlan {

QString deviceNamespace()
{
    return qEnvironmentVariable("ARDEL_DEV_NS");
}

bool pumpUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The predicate is checked before the clock, so a condition that already holds returns true
    // even with a zero timeout.
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool pumpPosted(int timeoutMs)
{
    bool fired = false;
    // The timer's context is guard, so when pumpUntil times out the timer goes away with guard and
    // never writes to the dead local.
    QObject guard; // the marker must not fire after this returns
    QTimer::singleShot(0, &guard, [&fired] { fired = true; });
    return pumpUntil([&fired] { return fired; }, timeoutMs);
}

Devsim::Devsim()
{
    // The process id plus a per-process counter give each Devsim its own folder, even when several
    // exist in one run.
    static int counter = 0;
    m_dir = QDir::tempPath() + QStringLiteral("/ardel-devsim-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    QDir().mkpath(m_dir);
    m_config = m_dir + QStringLiteral("/devices.json");
    m_journal = m_dir + QStringLiteral("/journal.jsonl");
}

Devsim::~Devsim()
{
    stop();
    QDir(m_dir).removeRecursively();
}

bool Devsim::start(const QJsonObject &config, const QStringList &extraArgs)
{
    // Any earlier run is ended first; its leftover output is then dropped.
    stop();
    QFile f(m_config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(QJsonDocument(config).toJson());
    f.close();
    // The old journal is removed so that journalFile cannot return entries from an earlier run.
    QFile::remove(m_journal);

    const QString ns = deviceNamespace();
    const QString exe = qEnvironmentVariable("ARDEL_DEVSIM");
    // Outside the LAN the config is written but nothing starts.
    if (ns.isEmpty() || exe.isEmpty())
        return false;
    // Only this run's output counts: an earlier run's "ready" must not
    // pass for this one before its sockets are bound.
    m_output.clear();
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("netns"),
                     QStringLiteral("exec"),
                     ns,
                     exe,
                     QStringLiteral("--config"),
                     m_config,
                     QStringLiteral("--journal"),
                     m_journal};
    args += extraArgs;
    m_proc->start(QStringLiteral("ip"), args);
    if (!m_proc->waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    // Waits up to 20 s for "ready". If the emulator exits first, its last output is kept for the
    // test's message.
    while (t.elapsed() < 20000) {
        if (m_proc->state() == QProcess::NotRunning) {
            m_output += QString::fromLocal8Bit(m_proc->readAll());
            return false;
        }
        m_proc->waitForReadyRead(50);
        m_output += QString::fromLocal8Bit(m_proc->readAll());
        // The whole accumulated output is searched, so a "ready" split across two reads still
        // matches.
        if (m_output.contains(QStringLiteral("ready")))
            return true;
    }
    return false;
}

void Devsim::stop()
{
    // Calling stop again, or before start, does nothing.
    if (!m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning) {
        // Asks politely first; kill follows only if the emulator has not ended within 5 s.
        m_proc->terminate();
        if (!m_proc->waitForFinished(5000)) {
            m_proc->kill();
            m_proc->waitForFinished(2000);
        }
    }
    // Drains what is left before the process object goes, so output() still shows it afterwards.
    m_output += QString::fromLocal8Bit(m_proc->readAll());
    m_proc.reset();
}

QString Devsim::output() const
{
    // m_output is mutable so this const read can also drain the pipe.
    if (m_proc)
        m_output += QString::fromLocal8Bit(m_proc->readAll());
    return m_output;
}

bool Devsim::flushJournal(int timeoutMs) const
{
    if (!m_proc || m_proc->state() != QProcess::Running)
        return false;
    static const QString kDone = QStringLiteral("devsim journal flushed");
    // The count is taken before the signal, so only a new "flushed" line counts as the answer to
    // this request.
    const qsizetype before = output().count(kDone);
    // "ip netns exec" execs the emulator, so the process is the emulator itself.
    if (::kill(pid_t(m_proc->processId()), SIGUSR2) != 0)
        return false;
    QElapsedTimer t;
    t.start();
    // The wait also ends when the emulator exits, without waiting out the timeout.
    while (t.elapsed() < timeoutMs && m_proc->state() == QProcess::Running) {
        m_proc->waitForReadyRead(50);
        if (output().count(kDone) > before)
            return true;
    }
    return false;
}

QList<JournalEntry> Devsim::journal() const
{
    // A flush that fails is recorded as a non-fatal test failure, but whatever the file holds is
    // still returned.
    if (m_proc && m_proc->state() == QProcess::Running && !flushJournal())
        ADD_FAILURE() << "the emulator did not write its journal on request: " << output().toStdString();
    return journalFile();
}

QList<JournalEntry> Devsim::journalFile() const
{
    QList<JournalEntry> out;
    QFile f(m_journal);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // Blank lines and lines that are not JSON objects are skipped. A missing key reads as 0 or
        // as an empty value.
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        JournalEntry e;
        e.timeMs = o.value(QStringLiteral("t_ms")).toInteger();
        e.proto = o.value(QStringLiteral("proto")).toString();
        e.src = o.value(QStringLiteral("src")).toString();
        e.dst = o.value(QStringLiteral("dst")).toString();
        e.iface = o.value(QStringLiteral("iface")).toString();
        e.bytes = QByteArray::fromHex(o.value(QStringLiteral("hex")).toString().toLatin1());
        e.word = o.value(QStringLiteral("word")).toString();
        e.data = QByteArray::fromHex(o.value(QStringLiteral("data_hex")).toString().toLatin1());
        e.raw = o;
        out.append(e);
    }
    return out;
}

} // namespace testlan
