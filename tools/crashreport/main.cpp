// ardel-crashreport: turns the raw record a crashed ardel or ardel-cli left
// into a text report beside the log, adds a line about it to the log, and for
// the window shows the report in a dialog. Started by the fault handler; it
// never installs one itself, so its own faults end it plainly, and a time
// limit ends it when reading the record or the modules hangs.
#include "tools/crashreport/CrashRecord.h"
#include "tools/crashreport/CrashReport.h"
#include "tools/crashreport/ReportDialog.h"
#include "log/MessageLog.h"
#include "log/NaploComponent.h"
#include "ui/DesktopEntry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned kTimeLimitSeconds = 20;

void Usage()
{
    std::fputs("usage: ardel-crashreport (--raw-fd FD | --raw FILE) --dir DIR [--log FILE] [--window] [--no-dialog]\n", stderr);
}

bool HasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// The report under a name no other report has.
QString SaveReport(const QString &dir, const QString &name, const QByteArray &text)
{
    const QString stem = name.chopped(4);
    for (int n = 1; n < 100; ++n) {
        const QString path = dir + QLatin1Char('/') + (n == 1 ? name : QStringLiteral("%1-%2.txt").arg(stem).arg(n));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        qsizetype done = 0;
        while (done < text.size()) {
            const ssize_t w = ::write(fd, text.constData() + done, size_t(text.size() - done));
            if (w <= 0)
                break;
            done += w;
        }
        ::close(fd);
        return done == text.size() ? path : QString();
    }
    return {};
}

constexpr qint64 kMaxRecord = 8 * 1024 * 1024;

bool ReadDescriptor(int fd, QByteArray &data)
{
    char chunk[65536];
    off_t at = 0;
    while (data.size() < kMaxRecord) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        data.append(chunk, n);
        at += n;
    }
    data.truncate(kMaxRecord);
    return true;
}

bool ReadFile(const QString &path, QByteArray &data)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    data = in.read(kMaxRecord);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Inherited from the fault handler: its blocked signals and, for ignored
    // ones, SIG_IGN. A fault here must end this process with nothing more.
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM, SIGTERM, SIGINT, SIGHUP})
        std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    alarm(kTimeLimitSeconds);
    // Build IDs stay on this machine whatever the caller's environment says.
    ::unsetenv("DEBUGINFOD_URLS");

    QString raw, dir, log;
    int rawFd = -1;
    bool window = false, noDialog = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        auto value = [&]() -> QString { return i + 1 < argc ? QFile::decodeName(argv[++i]) : QString(); };
        if (!std::strcmp(a, "--raw"))
            raw = value();
        else if (!std::strcmp(a, "--raw-fd"))
            rawFd = value().toInt();
        else if (!std::strcmp(a, "--dir"))
            dir = value();
        else if (!std::strcmp(a, "--log"))
            log = value();
        else if (!std::strcmp(a, "--window"))
            window = true;
        else if (!std::strcmp(a, "--no-dialog"))
            noDialog = true;
#ifdef ARDEL_CRASHREPORT_TEST_HOOKS
        // Only in the test build of the reporter: a hang and a fault while
        // reporting, to show the time limit and that no second reporter runs.
        else if (!std::strcmp(a, "--test-hang")) {
            for (;;)
                pause();
        } else if (!std::strcmp(a, "--test-fault")) {
            std::raise(SIGSEGV);
        }
#endif
        else {
            Usage();
            return 2;
        }
    }
    if ((raw.isEmpty() && rawFd < 0) || (dir.isEmpty() && raw.isEmpty())) {
        Usage();
        return 2;
    }
    if (dir.isEmpty())
        dir = QFileInfo(raw).absolutePath();

    // The fault handler hands its record over as an open descriptor: a name
    // could be swapped for another file between its writing and this read.
    const QString source = rawFd >= 0 ? QStringLiteral("--raw-fd %1").arg(rawFd) : raw;
    QByteArray data;
    if (!(rawFd >= 0 ? ReadDescriptor(rawFd, data) : ReadFile(raw, data))) {
        std::fprintf(stderr, "ardel-crashreport: cannot read %s\n", qPrintable(source));
        return 2;
    }
    ardel::crashreport::CrashRecord record;
    QString error;
    if (!ardel::crashreport::ParseRecord(data, record, &error)) {
        std::fprintf(stderr, "ardel-crashreport: %s: %s\n", qPrintable(source), qPrintable(error));
        return 2;
    }

    const ardel::crashreport::CrashReport report = ardel::crashreport::BuildReport(record);
    const QString path = SaveReport(dir, ardel::crashreport::ReportFileName(record), report.Text().toUtf8());
    if (path.isEmpty()) {
        std::fprintf(stderr, "ardel-crashreport: cannot write the report in %s\n", qPrintable(dir));
        return 1;
    }
    if (rawFd >= 0) {
        // Done with it: the handler removes it, or, when it has stopped
        // waiting, the next start removes the empty record.
        (void)::ftruncate(rawFd, 0);
        ::close(rawFd);
    } else {
        QFile::remove(raw);
    }
    if (!log.isEmpty()) {
        // A message line as the program writes them, with its log settings
        // (no event loop here: the line is appended at once).
        ardel::TNaploComponent naplo;
        ardel::ApplyProgramLogSettings(naplo, log);
        ardel::WriteMessageLine(naplo, ardel::CurrentClockStamp(),
                                QStringLiteral("Programhiba: %1 Hibajelentés: %2").arg(report.summary, path));
    }
    std::fprintf(stderr, "%s\nHibajelentés: %s\n", report.summary.toLocal8Bit().constData(), QFile::encodeName(path).constData());
    std::fflush(stderr);
    alarm(0);

    if (!window || noDialog || !HasDisplay())
        return 0;
    // The crashed program waits for this process; the dialog may stay open
    // long after, so it runs in a child the crashed program does not wait for.
    const pid_t child = fork();
    if (child != 0)
        return child < 0 ? 1 : 0;
    setsid();
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ardel"));
    // The dialog belongs to Ardel's desktop entry, as the crashed window did.
    ardel::SetDesktopEntry();
    ardel::crashreport::ReportDialog dialog(record.caption.isEmpty() ? record.program : record.caption, report, path);
    dialog.show();
    return dialog.exec() == QDialog::Accepted ? 0 : 0;
}
