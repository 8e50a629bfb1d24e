// The TAVOW pass of ardel-cli asking one device after the other against
// asking several at once, on the private LAN of scripts/netns-run.sh (run it
// through scripts/bench.sh tavo-parallel):
//
//   bench_tavo_pass --cli EXE [--devices N] [--answer-ms MS] [--loss F] [--parallel A,B,...]
//                   [--goal-ms MS] [--goal-ratio X]
//
// The emulator plays N TAVO devices (no plain side, so that the rows come
// from the pass alone) that answer every TAVO request after MS ms and ignore a
// share F of the requests. Each run is one `ardel-cli scan --tavo --parallel K
// --address 10.77.0.1 --no-log --format csv`. The pass time is taken from the
// emulator's journal: from the first "CETEI" the devices received to the last
// read request they received, plus the answer time. The rows (the CSV lines)
// of every run are compared with those of --parallel 1; peak RSS is the
// client's own (GNU time).
#include "bench/BenchSupport.h"
#include "tests/common/TestLan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Args {
    QString cli;
    int devices = 2000;
    int answerMs = 5;
    double loss = 0.02;
    QList<int> parallel{16, 64};
    double goalMs = 2000;
    double goalRatio = 15;
};

struct Run {
    int parallel = 0;
    double wallMs = 0;    // process start to exit
    double passMs = -1;   // first "CETEI" to the last read request + the answer time
    double peakRssMb = 0; // the client's own, from GNU time
    int exitCode = -1;
    QList<QByteArray> rows;
    qsizetype requests = 0; // read requests the devices received
};

// Runs the client, its stdout into a file, under GNU time for its peak RSS.
// The rusage of a child this process spawns itself would not do: posix_spawn
// shares this process's memory until the exec, and the kernel keeps that high
// water mark for the child, so it would report this process's size.
std::optional<Run> RunClient(const Args &a, int parallel, const QString &dir)
{
    const QString outPath = dir + QStringLiteral("/out-%1.csv").arg(parallel);
    const QString rssPath = dir + QStringLiteral("/rss-%1.txt").arg(parallel);
    const int fd = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return std::nullopt;
    // Absolute: the child starts in dir.
    const QStringList args{QStringLiteral("-f"),
                           QStringLiteral("%M"),
                           QStringLiteral("-o"),
                           rssPath,
                           QFileInfo(a.cli).absoluteFilePath(),
                           QStringLiteral("scan"),
                           QStringLiteral("--tavo"),
                           QStringLiteral("--parallel"),
                           QString::number(parallel),
                           QStringLiteral("--address"),
                           QString::fromLatin1(testlan::kWsAddr0),
                           QStringLiteral("--no-log"),
                           QStringLiteral("--format"),
                           QStringLiteral("csv")};
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ardelbench::Spawn(QStringLiteral("/usr/bin/time"), args, dir, fd);
    ::close(fd);
    if (pid < 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return std::nullopt;
    Run r;
    r.parallel = parallel;
    r.wallMs = clock.nsecsElapsed() / 1e6;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile rss(rssPath);
    if (rss.open(QIODevice::ReadOnly))
        r.peakRssMb = rss.readAll().trimmed().split('\n').last().toDouble() / 1024.0;
    QFile out(outPath);
    if (out.open(QIODevice::ReadOnly))
        r.rows = out.readAll().split('\n');
    return r;
}

// Rows of b that differ from a's (compared line by line; both are sorted by
// address), and rows one has beyond the other.
int RowsDiffering(const QList<QByteArray> &a, const QList<QByteArray> &b)
{
    int differing = int(std::abs(a.size() - b.size()));
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        differing += a.at(i) != b.at(i) ? 1 : 0;
    return differing;
}

int Main(const Args &a)
{
    if (testlan::deviceNamespace().isEmpty()) {
        std::fprintf(stderr, "not inside scripts/netns-run.sh (ARDEL_DEV_NS is unset)\n");
        return 1;
    }
    QJsonArray devices;
    for (int i = 0; i < a.devices; ++i) {
        const int host = 1 + i; // 10.77.128.1 ...
        devices.append(QJsonObject{
            {QStringLiteral("ip"), QStringLiteral("10.77.%1.%2").arg(128 + host / 256).arg(host % 256)},
            {QStringLiteral("tavow"), 1000 + i},
            {QStringLiteral("plain"), false},
            {QStringLiteral("mem_name"), QStringLiteral("Eszköz %1").arg(i)},
            {QStringLiteral("mem_owner"), QStringLiteral("Üzem")},
            {QStringLiteral("build"), i},
            {QStringLiteral("tavo_delay_ms"), a.answerMs},
            {QStringLiteral("drop"), a.loss},
        });
    }
    QTemporaryDir dir;
    testlan::Devsim sim;
    if (!sim.start(QJsonObject{{QStringLiteral("devices"), devices}})) {
        std::fprintf(stderr, "emulator did not start: %s\n", qPrintable(sim.output()));
        return 1;
    }
    const double floorMs = 3.0 * 250 + double(a.devices) * 3 * a.answerMs;
    std::printf("== ardel-cli scan --tavo: %d TAVO devices answering after %d ms, %.0f %% of requests ignored, one endpoint; "
                "one at a time needs >= %.0f ms without losses; goals: pass <= %.0f ms, >= %.0f x faster than --parallel 1, "
                "0 rows differing, peak RSS <= 60 MB; load %s\n",
                a.devices, a.answerMs, a.loss * 100, floorMs, a.goalMs, a.goalRatio, qPrintable(ardelbench::LoadAverage()));
    std::fflush(stdout);

    QList<int> order{1};
    for (int k : a.parallel)
        if (k != 1)
            order.append(k);
    std::vector<Run> runs;
    for (int k : order) {
        const qsizetype mark = sim.journal().size();
        std::optional<Run> r = RunClient(a, k, dir.path());
        if (!r) {
            std::printf("--parallel %d: the client could not be run\n", k);
            return 1;
        }
        const QList<testlan::JournalEntry> journal = sim.journal().mid(mark);
        qint64 first = -1, last = -1;
        for (const testlan::JournalEntry &e : journal) {
            if (e.word == QStringLiteral("CETEI") && first < 0)
                first = e.timeMs;
            if (e.word == QStringLiteral("CSYRE") || e.word == QStringLiteral("CSYSI")) {
                last = e.timeMs;
                ++r->requests;
            }
        }
        if (first >= 0 && last >= first)
            r->passMs = double(last - first + a.answerMs);
        runs.push_back(*r);
        const Run &one = runs.front();
        const int differing = RowsDiffering(one.rows, r->rows);
        const double ratio = k == 1 || r->passMs <= 0 ? 1.0 : one.passMs / r->passMs;
        const bool ok = k == 1 || (r->passMs <= a.goalMs && ratio >= a.goalRatio && differing == 0 && r->peakRssMb <= 60);
        std::printf("--parallel %-3d pass %8.1f ms  wall %8.1f ms  read requests %6lld  rows %lld (%d differing from "
                    "--parallel 1)  ratio %.1f x  peak RSS %.1f MB  exit %d  load %s%s\n",
                    k, r->passMs, r->wallMs, static_cast<long long>(r->requests), static_cast<long long>(r->rows.size() - 2),
                    differing, ratio, r->peakRssMb, r->exitCode, qPrintable(ardelbench::LoadAverage()),
                    k == 1 ? ""
                    : ok   ? "  [goals met]"
                           : "  [GOAL MISSED]");
        std::fflush(stdout);
    }
    sim.stop();
    return 0;
}

Args Parse(const QStringList &args)
{
    Args a;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString k = args.at(i);
        const QString v = args.at(i + 1);
        if (k == QLatin1String("--cli"))
            a.cli = v;
        else if (k == QLatin1String("--devices"))
            a.devices = v.toInt();
        else if (k == QLatin1String("--answer-ms"))
            a.answerMs = v.toInt();
        else if (k == QLatin1String("--loss"))
            a.loss = v.toDouble();
        else if (k == QLatin1String("--goal-ms"))
            a.goalMs = v.toDouble();
        else if (k == QLatin1String("--goal-ratio"))
            a.goalRatio = v.toDouble();
        else if (k == QLatin1String("--parallel")) {
            a.parallel.clear();
            for (const QString &n : v.split(QLatin1Char(',')))
                a.parallel.append(n.toInt());
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(k));
            std::exit(2);
        }
    }
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Args a = Parse(QCoreApplication::arguments());
    if (a.cli.isEmpty()) {
        std::fprintf(stderr, "usage: bench_tavo_pass --cli EXE [options] (see the file's head)\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ARDEL_DEVSIM"))
        qputenv("ARDEL_DEVSIM", QByteArrayLiteral(ARDEL_DEVSIM_PATH));
    return Main(a);
}
