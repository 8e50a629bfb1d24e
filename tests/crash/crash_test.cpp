// The fault handler and the reporter on real faults: a program that fails on
// purpose (faulting_program.cpp) is run once per way of failing, and the
// report it leaves must name the failing function, keep the log lines it
// held, and carry registers, code and modules.
#include "tools/crashreport/CrashRecord.h"
#include "tools/crashreport/CrashReport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ardel::crashreport;

namespace {

QString Env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

struct ProgramRun {
    bool finished = false;
    bool crashed = false;
    int signal = 0;
    int exitCode = 0;
    QString stderrText;
};

// Where a run in dir keeps its raw record: $XDG_STATE_HOME/ardel.
QString StateDir(const QString &dir)
{
    return dir + QStringLiteral("/state/ardel");
}

// Runs a program in dir, without core files, and waits for it. Its
// $XDG_STATE_HOME is dir/state.
ProgramRun RunIn(const QString &dir, const QString &program, const QStringList &args, const QString &reporter, int waitMs = 60000)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARDEL_CRASHREPORT"), reporter);
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir + QStringLiteral("/state"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    p.start(program, args);
    ProgramRun r;
    r.finished = p.waitForFinished(waitMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    // QProcess gives the signal's number as the exit code of a crash.
    r.signal = r.crashed ? p.exitCode() : 0;
    r.exitCode = r.crashed ? 0 : p.exitCode();
    r.stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QStringList Files(const QString &dir, const QString &pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files | QDir::Hidden);
}

QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString Section(const QString &report, const QString &title)
{
    const qsizetype at = report.indexOf(QLatin1Char('\n') + title + QLatin1Char('\n'));
    if (at < 0)
        return {};
    const qsizetype next = report.indexOf(QRegularExpression(QStringLiteral("\n\n[^\n]+\n=+\n")), at + 1);
    return report.mid(at, next < 0 ? -1 : next - at);
}

struct FaultCase {
    const char *mode;
    int signal;
    const char *function; // must appear in the call stack
    const char *thrower;  // must appear where the exception was thrown (or nullptr)
    const char *summary;  // part of the one-sentence summary
};

const FaultCase kFaults[] = {
    {"null-write", SIGSEGV, "ardel_fixture_NullWrite", nullptr, "érvénytelen memóriacímre hivatkozott (SIGSEGV, cím: 0x0)"},
    {"stack-overflow", SIGSEGV, "ardel_fixture_Recurse", nullptr, "elfogyott a verem"},
    {"uncaught-exception", SIGABRT, "ardel_fixture_Throw", "ardel_fixture_Throw",
     "kezeletlen C++ kivétel miatt leállt (std::runtime_error: fixture exception)"},
    // The exception has left the slot when notify() catches it: the stack
    // shows where it was caught, the throw site where it came from.
    {"slot-exception", SIGABRT, "TGuardedApplication", "ardel_fixture_SlotThrows",
     "kezeletlen C++ kivétel miatt leállt (std::logic_error: thrown from a slot)"},
    {"abort", SIGABRT, "abort", nullptr, "megszakította a saját futását (SIGABRT)"},
    // Both fail at once: the first owns the report, the other waits for the
    // end instead of ending the program under it.
    {"two-threads", SIGSEGV, "ardel_fixture_NullWrite", nullptr, "érvénytelen memóriacímre hivatkozott (SIGSEGV, cím: 0x0)"},
};

class CrashFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashFaults, TheReportNamesTheFaultAndTheLogKeepsItsLines)
{
    const FaultCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProgramRun run = RunIn(dir.path(), Env("ARDEL_FAULTING"), {QString::fromLatin1(c.mode)}, Env("ARDEL_CRASHREPORT"));
    ASSERT_TRUE(run.finished);
    // The default action still ends the program (core dump, here without a file).
    EXPECT_TRUE(run.crashed);
    EXPECT_EQ(run.signal, c.signal);

    const QStringList reports = Files(dir.path(), QStringLiteral("Ardel-crash-*.txt"));
    ASSERT_EQ(reports.size(), 1) << run.stderrText.toStdString();
    EXPECT_TRUE(Files(StateDir(dir.path()), QStringLiteral(".ardel-crash-*.raw")).isEmpty()) << "the raw record is removed";
    EXPECT_TRUE(Files(dir.path(), QStringLiteral(".ardel-crash-*")).isEmpty()) << "nothing raw in the working directory";
    const QString report = ReadText(dir.filePath(reports[0]));
    EXPECT_TRUE(report.contains(QString::fromUtf8(c.summary))) << report.left(1500).toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("csonka"))) << "the record was cut short";
    const QString stack = Section(report, QStringLiteral("Hívási verem"));
    EXPECT_TRUE(stack.contains(QLatin1String(c.function))) << stack.toStdString();
    const QString thrown = Section(report, QStringLiteral("A kivétel dobásának helye"));
    if (c.thrower)
        EXPECT_TRUE(thrown.contains(QLatin1String(c.thrower))) << report.left(4000).toStdString();
    else
        EXPECT_TRUE(thrown.isEmpty());
    EXPECT_TRUE(Section(report, QStringLiteral("Betöltött modulok")).contains(QStringLiteral("ardel-faulting")));
    EXPECT_TRUE(Section(report, QStringLiteral("Processzor regiszterek")).contains(QStringLiteral("rip")));
    EXPECT_TRUE(Section(report, QStringLiteral("Kód a hiba helyén")).contains(QStringLiteral("=> ")));
    EXPECT_TRUE(
        Section(report, QStringLiteral("Környezeti sorok")).contains(QStringLiteral("Flow: fixture ") + QLatin1String(c.mode)));
    // Without a display the reporter says where the report is.
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("Hibajelentés: "))) << run.stderrText.toStdString();

    // The lines the log writer held for the turn, then the reporter's line.
    const QByteArray log = [&] {
        QFile f(dir.filePath(QStringLiteral("Ardel.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(log.contains(QByteArray("Utols\xf3 sor: ") + c.mode)) << log.toStdString();
    EXPECT_TRUE(log.contains("Programhiba: ")) << log.toStdString();
    EXPECT_LT(log.indexOf(QByteArray("Utols\xf3 sor")), log.indexOf("Programhiba: "));
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashFaults, ::testing::ValuesIn(kFaults), [](const ::testing::TestParamInfo<FaultCase> &param) {
    return QString::fromLatin1(param.param.mode).remove(QLatin1Char('-')).toStdString();
});

// A raw record left without a reporter, read by the report's own code.
class SavedRecord : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        // A record folder others may write in is made private first.
        const QString state = StateDir(s_dir->path());
        QDir().mkpath(state);
        QFile::setPermissions(state, QFileDevice::Permissions(0x7777));
        const ProgramRun run = RunIn(s_dir->path(), Env("ARDEL_FAULTING"), {QStringLiteral("null-write")},
                                     s_dir->filePath(QStringLiteral("no-reporter")));
        s_stderr = run.stderrText;
        const QStringList raws = Files(state, QStringLiteral(".ardel-crash-*.raw"));
        if (raws.size() == 1) {
            s_rawPath = state + QLatin1Char('/') + raws[0];
            QFile f(s_rawPath);
            if (f.open(QIODevice::ReadOnly))
                s_raw = f.readAll();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QTemporaryDir *s_dir;
    static QByteArray s_raw;
    static QString s_rawPath;
    static QString s_stderr;
};
QTemporaryDir *SavedRecord::s_dir = nullptr;
QByteArray SavedRecord::s_raw;
QString SavedRecord::s_rawPath;
QString SavedRecord::s_stderr;

TEST_F(SavedRecord, WithoutItsReporterTheProgramSaysWhereTheRecordIs)
{
    ASSERT_FALSE(s_rawPath.isEmpty());
    EXPECT_TRUE(s_stderr.contains(QStringLiteral("a nyers hibarekord: ") + s_rawPath)) << s_stderr.toStdString();
}

TEST_F(SavedRecord, LivesInAFolderOfTheUsersOwn)
{
    ASSERT_FALSE(s_rawPath.isEmpty());
    struct stat folder {
    }, record{};
    ASSERT_EQ(::stat(QFile::encodeName(StateDir(s_dir->path())).constData(), &folder), 0);
    ASSERT_EQ(::lstat(QFile::encodeName(s_rawPath).constData(), &record), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISREG(record.st_mode));
    EXPECT_EQ(record.st_mode & 07777, 0600u);
    EXPECT_TRUE(Files(s_dir->path(), QStringLiteral(".ardel-crash-*")).isEmpty());
}

TEST_F(SavedRecord, HoldsTheFactsOfTheFault)
{
    CrashRecord r;
    QString error;
    ASSERT_TRUE(ParseRecord(s_raw, r, &error)) << error.toStdString();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.program, QStringLiteral("ardel-faulting"));
    EXPECT_TRUE(r.hasPc);
    EXPECT_GE(r.pc, r.codeStart);
    EXPECT_LT(r.pc, r.codeStart + quint64(r.code.size()));
    EXPECT_GE(r.frames.size(), 4);
    EXPECT_EQ(r.frames.value(0), r.pc);
    bool pcMapped = false;
    for (const Mapping &m : std::as_const(r.maps))
        pcMapped |= m.start <= r.pc && r.pc < m.end && m.perms.contains(QLatin1Char('x'));
    EXPECT_TRUE(pcMapped) << "the pc lies in an executable mapping of the recorded map";
}

TEST_F(SavedRecord, ReportMarksTheFaultingInstruction)
{
    CrashRecord r;
    ASSERT_TRUE(ParseRecord(s_raw, r));
    ReportOptions o;
    o.readProcesses = false;
    const CrashReport report = BuildReport(r, o);
    QString code;
    for (const ReportSection &s : report.sections)
        if (s.title == QStringLiteral("Kód a hiba helyén"))
            code = s.text;
    // The null write: a store to memory, marked, at the pc.
    const QString marked = code.section(QStringLiteral("=> "), 1, 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(marked.startsWith(QStringLiteral("0x%1").arg(r.pc, 16, 16, QLatin1Char('0')))) << code.toStdString();
    EXPECT_TRUE(marked.contains(QStringLiteral("mov"))) << marked.toStdString();
    EXPECT_TRUE(code.contains(QStringLiteral("Nyers bájtok")));
}

TEST_F(SavedRecord, ACutRecordIsReadAsFarAsItGoes)
{
    ASSERT_FALSE(s_raw.isEmpty());
    CrashRecord r;
    ASSERT_TRUE(ParseRecord(s_raw.left(s_raw.indexOf("frame ")), r));
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.frames.isEmpty());
    EXPECT_TRUE(BuildReport(r, {}).Text().contains(QStringLiteral("csonka")));
    EXPECT_FALSE(ParseRecord(QByteArray("not a record\n"), r));
    EXPECT_FALSE(ParseRecord(QByteArray(), r));
}

// A call through a corrupt pointer into the heap: the pc points at a
// password there, and no byte of it may reach the report.
TEST(HeapJump, NoPasswordFromTheHeapReachesTheReport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProgramRun run = RunIn(dir.path(), Env("ARDEL_FAULTING"), {QStringLiteral("heap-jump")}, Env("ARDEL_CRASHREPORT"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.signal, SIGSEGV);
    const QStringList reports = Files(dir.path(), QStringLiteral("Ardel-crash-*.txt"));
    ASSERT_EQ(reports.size(), 1) << run.stderrText.toStdString();
    const QString report = ReadText(dir.filePath(reports[0]));
    EXPECT_TRUE(Section(report, QStringLiteral("Kód a hiba helyén")).contains(QStringLiteral("nem olvasható")))
        << Section(report, QStringLiteral("Kód a hiba helyén")).toStdString();

    // Neither as text nor as bytes (the hex dump, with its separators out).
    const QByteArray secret = QByteArrayLiteral("geheim-Jelszo-4711/").repeated(2);
    QString compact = report;
    compact.remove(QRegularExpression(QStringLiteral("[\\s\\[\\]]")));
    for (qsizetype i = 0; i + 6 <= secret.size() / 2; ++i) {
        const QByteArray piece = secret.mid(i, 6);
        EXPECT_FALSE(report.contains(QString::fromLatin1(piece))) << piece.toStdString();
        EXPECT_FALSE(compact.contains(QString::fromLatin1(piece.toHex()), Qt::CaseInsensitive)) << piece.toStdString();
    }
}

// Only the user's own processes: other users' command lines, and the
// secrets some programs take there, are not the report's.
TEST(Processes, OnlyTheUsersOwnAreListed)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    QDir(proc.path()).mkpath(QStringLiteral("4242"));
    QFile cmdline(proc.filePath(QStringLiteral("4242/cmdline")));
    ASSERT_TRUE(cmdline.open(QIODevice::WriteOnly));
    cmdline.write(QByteArray("sleeper\0--for\0", 15));
    cmdline.close();
    CrashRecord r;
    r.program = QStringLiteral("ardel");
    r.signal = SIGSEGV;
    const struct {
        const char *name;
        qint64 uid;
        bool listed;
    } cases[] = {
        {"the user's own", qint64(::getuid()), true},
        {"another user's", qint64(::getuid()) + 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReportOptions o;
        o.procRoot = proc.path();
        o.uid = c.uid;
        QString processes;
        for (const ReportSection &s : BuildReport(r, o).sections)
            if (s.title == QStringLiteral("Futó folyamatok"))
                processes = s.text;
        EXPECT_EQ(processes.contains(QStringLiteral("4242")), c.listed) << processes.toStdString();
        EXPECT_EQ(processes.contains(QStringLiteral("sleeper --for")), c.listed);
    }
}

TEST(MaskSecrets, PasswordValuesNeverReachTheReport)
{
    const struct {
        QStringList args;
        const char *shown;
    } cases[] = {
        {{QStringLiteral("ardel-cli"), QStringLiteral("set-ip"), QStringLiteral("--password"), QStringLiteral("titok")},
         "ardel-cli set-ip --password ***"},
        {{QStringLiteral("mysql"), QStringLiteral("--password=titok")}, "mysql --password=***"},
        {{QStringLiteral("x"), QStringLiteral("--auth-token"), QStringLiteral("abc")}, "x --auth-token ***"},
        {{QStringLiteral("ardel-cli"), QStringLiteral("--password-file"), QStringLiteral("/tmp/p")},
         "ardel-cli --password-file /tmp/p"},
        {{QStringLiteral("ls"), QStringLiteral("-l")}, "ls -l"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskSecrets(c.args), QString::fromLatin1(c.shown));
}

// The reporter's own failures: a hang ends at its time limit, a fault ends it
// without another report.
TEST(Reporter, AHangEndsAtTheTimeLimitAndAFaultStartsNoOtherReporter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile raw(dir.filePath(QStringLiteral("r.raw")));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write("ardel-crash-record 1\nprogram x\nsignal 11\nend\n");
    raw.close();
    const QString hooks = Env("ARDEL_CRASHREPORT_TESTHOOKS");
    const QStringList common{QStringLiteral("--raw"), raw.fileName(), QStringLiteral("--dir"), dir.path()};

    const ProgramRun hang = RunIn(dir.path(), hooks, common + QStringList{QStringLiteral("--test-hang")}, QString(), 60000);
    ASSERT_TRUE(hang.finished) << "the reporter's time limit did not end it";
    EXPECT_TRUE(hang.crashed);
    EXPECT_EQ(hang.signal, SIGALRM);

    const ProgramRun fault = RunIn(dir.path(), hooks, common + QStringList{QStringLiteral("--test-fault")}, QString());
    ASSERT_TRUE(fault.finished);
    EXPECT_TRUE(fault.crashed);
    EXPECT_EQ(fault.signal, SIGSEGV);
    EXPECT_TRUE(Files(dir.path(), QStringLiteral("Ardel-crash-*")).isEmpty());
    EXPECT_TRUE(Files(dir.path(), QStringLiteral(".ardel-crash-*")).isEmpty()) << "the reporter installs no fault handler";
}

} // namespace
