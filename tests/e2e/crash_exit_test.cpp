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

struct SignalCase {
    const char *name;
    int signal;
    bool crash; // a report, the default action; else a clean exit
};

const SignalCase kCases[] = {
    {"SIGSEGV", SIGSEGV, true},
    {"SIGABRT", SIGABRT, true},
    {"SIGTERM", SIGTERM, false},
    {"SIGINT", SIGINT, false},
};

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
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
        sim.stop();
    }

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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    proc.setProcessEnvironment(env);
    proc.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    proc.start(program, {});
    ASSERT_TRUE(proc.waitForStarted());

    // The window refreshes when it shows: every device's version answer.
    const QStringList answers{QStringLiteral("\"AV 1.31\""), QStringLiteral("\"AV 1.32\""), QStringLiteral("\"AV 1.33\"")};
    auto refreshed = [&] {
        const QString text = log();
        for (const QString &a : answers)
            if (!text.contains(a))
                return false;
        return true;
    };
    ASSERT_TRUE(testlan::pumpUntil(refreshed, 20000)) << log().toStdString();
    const QString before = log();
    const qint64 pid = proc.processId();
    ASSERT_EQ(::kill(pid_t(pid), c.signal), 0);
    ASSERT_TRUE(proc.waitForFinished(60000));

    const QString after = log();
    // Nothing written before the signal is lost, and no line is cut.
    EXPECT_TRUE(after.startsWith(before));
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
    EXPECT_EQ(proc.exitCode(), c.signal);
    ASSERT_EQ(reports.size(), 1) << QString::fromLocal8Bit(proc.readAllStandardError()).toStdString();
    QFile f(dir.filePath(reports[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(report.contains(QStringLiteral("%1 jelet kapott").arg(QLatin1String(c.name))));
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

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SignalCase> &param) { return std::string(param.param.name); });

} // namespace
