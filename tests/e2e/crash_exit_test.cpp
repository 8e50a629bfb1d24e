// The ardel program itself (the real binary, offscreen) on the test LAN, ended
// by a signal after a refresh: a fault signal leaves a crash report and keeps
// the log; SIGTERM and SIGINT end it as its exit button does.
#include "tests/common/TestLan.h"
#include "tests/e2e/e2e_fixture.h"

#include "base/Cp1250.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace ardel;

namespace {

// One row of the signal table: the name becomes the test-name suffix and appears in the crash
// report check, the number is sent with kill(2), and the flag picks which outcome the test
// expects.
struct SignalCase {
    const char *name;
    int signal;
    bool crash; // a report, the default action; else a clean exit
};

// The two fault rows expect a crash report and a CrashExit whose exit code is the signal number.
// The SIGTERM and SIGINT rows expect a normal exit with code 0 and no report.
const SignalCase kCases[] = {
    {"SIGSEGV", SIGSEGV, true},
    {"SIGABRT", SIGABRT, true},
    {"SIGTERM", SIGTERM, false},
    {"SIGINT", SIGINT, false},
};

// Each case gets a fresh temporary directory as the program's working directory, so one case's
// Ardel.log and crash reports never reach another case.
class ProgramSignal : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        program = qEnvironmentVariable("ARDEL_PROGRAM");
        ASSERT_FALSE(program.isEmpty()) << "ARDEL_PROGRAM names the ardel binary";
        ASSERT_FALSE(testlan::deviceNamespace().isEmpty()) << "runs only inside scripts/netns-run.sh";
    }
    void TearDown() override
    {
        // An assertion can return before the signal is sent. Killing the leftover process here
        // stops it from outliving the case; the device emulator is stopped after it.
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
        sim.stop();
    }

    // Reads the whole log, decoded from CP1250. It returns an empty string while the file does not
    // exist yet, so polling before the program's first write simply answers false.
    QString log() const
    {
        QFile f(dir.filePath(QStringLiteral("Ardel.log")));
        return f.open(QIODevice::ReadOnly) ? FromCp1250(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString program;
    QProcess proc;
    testlan::Devsim sim;
};

TEST_P(ProgramSignal, TheLogKeepsEveryLineOfTheRefresh)
{
    const SignalCase &c = GetParam();
    ASSERT_TRUE(sim.start(QJsonObject{
        {QStringLiteral("devices"), QJsonArray{PlainDevice("10.77.128.31", "0.26.75.12.2.31", "Kft", "Egy", "AV 1.31"),
                                               PlainDevice("10.77.128.32", "0.26.75.12.2.32", "Kft", "Kettő", "AV 1.32"),
                                               PlainDevice("10.78.128.33", "0.26.75.12.3.33", "Kft", "Három", "AV 1.33")}}}))
        << sim.output().toStdString();

    proc.setWorkingDirectory(dir.path());
    // Selecting the offscreen platform and removing DISPLAY and WAYLAND_DISPLAY lets the GUI
    // binary start with no display and keeps it off any desktop session.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    proc.setProcessEnvironment(env);
    // This runs in the child before exec. A core limit of 0 stops SIGSEGV and SIGABRT from dumping
    // a core file, so the program's own report is the only trace checked.
    proc.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    proc.start(program, {});
    ASSERT_TRUE(proc.waitForStarted());

    // The window refreshes when it shows. A fault signal comes after every
    // device's version answer; SIGTERM and SIGINT while the refresh waits for
    // them.
    const QStringList answers =
        c.crash ? QStringList{QStringLiteral("\"AV 1.31\""), QStringLiteral("\"AV 1.32\""), QStringLiteral("\"AV 1.33\"")}
                : QStringList{QStringLiteral("Verzió lekérés")};
    // True only when every expected string is in the log. For fault signals that means all three
    // quoted version answers. For SIGTERM and SIGINT it means only the version-request line, so
    // the signal arrives mid-refresh.
    auto refreshed = [&] {
        const QString text = log();
        for (const QString &a : answers)
            if (!text.contains(a))
                return false;
        return true;
    };
    ASSERT_TRUE(testlan::pumpUntil(refreshed, 20000)) << log().toStdString();
    // This snapshot is the prefix the final log must keep unchanged.
    const QString before = log();
    const qint64 pid = proc.processId();
    // Sent with kill(2) because QProcess can only send SIGTERM or SIGKILL.
    ASSERT_EQ(::kill(pid_t(pid), c.signal), 0);
    ASSERT_TRUE(proc.waitForFinished(60000));

    const QString after = log();
    // Nothing written before the signal is lost, and no line is cut.
    EXPECT_TRUE(after.startsWith(before));
    // Ending in CRLF shows that the last line was written whole.
    EXPECT_TRUE(after.endsWith(QStringLiteral("\r\n")));
    const QStringList reports = QDir(dir.path()).entryList({QStringLiteral("Ardel-crash-*.txt")}, QDir::Files);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".ardel-crash-*")}, QDir::Files | QDir::Hidden).isEmpty());
    if (!c.crash) {
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0);
        EXPECT_TRUE(reports.isEmpty());
        return;
    }
    EXPECT_EQ(proc.exitStatus(), QProcess::CrashExit);
    // For a crashed child, QProcess reports the terminating signal as the exit code, e.g. 11 for
    // SIGSEGV.
    EXPECT_EQ(proc.exitCode(), c.signal);
    ASSERT_EQ(reports.size(), 1) << QString::fromLocal8Bit(proc.readAllStandardError()).toStdString();
    QFile f(dir.filePath(reports[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(report.contains(QStringLiteral("%1 jelet kapott").arg(QLatin1String(c.name))));
    // The report must show a stack through Qt's event loop, the mapped Qt core library, the
    // binary's mapping with its build-id, a 16-digit rip register, an instruction marker, and a
    // line starting with * that carries this pid and "ardel".
    EXPECT_TRUE(report.contains(QStringLiteral("QEventLoop::exec"))) << report.left(3000).toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("libQt6Core.so")));
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("\\n0x[0-9a-f]+-0x[0-9a-f]+  \\S+/ardel  build-id"))));
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("rip 0x[0-9a-f]{16}"))));
    EXPECT_TRUE(report.contains(QStringLiteral("\n=> 0x")));
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("\\n\\* +%1  ardel ").arg(pid))));
    // The reporter's line comes last, after every line of the refresh.
    const QString last = after.trimmed().section(QStringLiteral("\r\n"), -1);
    EXPECT_TRUE(last.contains(QStringLiteral("Programhiba: ")) && last.contains(reports[0])) << last.toStdString();
}

// Naming each case by its signal gives test names ending in /SIGSEGV, /SIGTERM and so on.
INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SignalCase> &param) { return std::string(param.param.name); });

// ardel-cli during a scan: SIGTERM and SIGINT end it with 128 + the signal
// after its log is written; a fault leaves a report and says where on stderr.
class CliSignal : public ::testing::TestWithParam<SignalCase> {};

// Runs a CLI scan against one emulated device and sends the signal once the log shows the version
// request, so the scan is still running.
TEST_P(CliSignal, EndsWithItsLogWritten)
{
    const SignalCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cli = qEnvironmentVariable("ARDEL_CLI");
    ASSERT_FALSE(cli.isEmpty());
    testlan::Devsim sim;
    ASSERT_TRUE(sim.start(QJsonObject{
        {QStringLiteral("devices"), QJsonArray{PlainDevice("10.77.128.41", "0.26.75.12.2.41", "Kft", "Egy", "AV 1.41")}}}));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    p.start(cli, {QStringLiteral("scan")});
    ASSERT_TRUE(p.waitForStarted());
    const QString logPath = dir.filePath(QStringLiteral("Ardel.log"));
    auto log = [&] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? FromCp1250(f.readAll()) : QString();
    };
    // An empty log, or one with no such line yet, keeps the pump waiting for up to 20 s.
    ASSERT_TRUE(testlan::pumpUntil([&] { return log().contains(QStringLiteral("Verzió lekérés")); }, 20000));
    const QString before = log();
    ASSERT_EQ(::kill(pid_t(p.processId()), c.signal), 0);
    ASSERT_TRUE(p.waitForFinished(60000));
    sim.stop();
    const QString after = log();
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_TRUE(after.endsWith(QStringLiteral("\r\n")));
    const QStringList reports = QDir(dir.path()).entryList({QStringLiteral("Ardel-crash-*.txt")}, QDir::Files);
    if (!c.crash) {
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // A caught termination signal ends the CLI normally with 128 + the signal: SIGTERM (15)
        // gives 143, SIGINT (2) gives 130.
        EXPECT_EQ(p.exitCode(), 128 + c.signal);
        EXPECT_TRUE(reports.isEmpty());
        return;
    }
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(reports.size(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // stderr must name the report by its full path inside the working directory.
    EXPECT_TRUE(err.contains(QStringLiteral("Hibajelentés: ") + dir.filePath(reports[0]))) << err.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("Programhiba: ")));
}

// For the CLI, SIGTERM and SIGINT expect 128 + the signal, and SIGSEGV expects a report.
const SignalCase kCliCases[] = {
    {"SIGTERM", SIGTERM, false},
    {"SIGINT", SIGINT, false},
    {"SIGSEGV", SIGSEGV, true},
};

// The same name generator as above, so CLI cases also end in the signal's name.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignal, ::testing::ValuesIn(kCliCases),
                         [](const ::testing::TestParamInfo<SignalCase> &param) { return std::string(param.param.name); });

} // namespace
