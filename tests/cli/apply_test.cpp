// What `ardel-cli apply` prints of a plan: the preview, the result's exit
// status and report, and the warning about a plan file others can read.
#include "tools/cli/CliApply.h"
#include "tools/cli/CliOptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ardel;
using namespace ardel::cli;

namespace {

TEST(CliApply, PreviewNamesEachRowAndItsPassword)
{
    const QList<TPlannedDevice> found{{QStringLiteral("0.26.75.12.9.90"), QStringLiteral("10.0.0.90")},
                                      {QStringLiteral("0.26.75.12.9.92"), QStringLiteral("10.0.0.92")}};
    // The plan text uses bare LF line ends and leaves the second row's password field empty. The
    // first row's password is the text the preview must never show.
    const TPlan plan =
        ReadPlan(QByteArray("mac,ip,password\n0.26.75.12.9.90,10.0.0.91,titok\n0.26.75.12.9.92,10.0.0.92,\n"), found);
    ASSERT_TRUE(plan.Problems.isEmpty()) << plan.Problems.join(u'|').toStdString();
    const QString preview = PlanPreview(plan);
    // A row that carries a password is marked "(with password)" in the preview; the password
    // itself is not printed.
    EXPECT_TRUE(preview.contains(QStringLiteral("0.26.75.12.9.90  10.0.0.90 -> 10.0.0.91  (with password)")));
    EXPECT_TRUE(preview.contains(QStringLiteral("0.26.75.12.9.92  10.0.0.92  unchanged")));
    EXPECT_FALSE(preview.contains(QStringLiteral("titok")));
}

TEST(CliApply, ReportAndExitStatus)
{
    const TPlanRow row{2, QStringLiteral("0.26.75.12.9.90"), QStringLiteral("10.0.0.90"), QStringLiteral("10.0.1.1"), QString()};
    QList<TPlanRowResult> results{{row, TPlanOutcome::Moved}, {row, TPlanOutcome::Unchanged}};
    // Moved and Unchanged both count as success, so results made only of these exit with ExitOk.
    EXPECT_EQ(ApplyExitStatus(results), ExitOk);
    // The report is CSV with CRLF line ends and a fixed header of four columns. The row's password
    // does not appear in it.
    EXPECT_EQ(ReportCsv(results), QByteArray("mac,old_ip,new_ip,outcome\r\n0.26.75.12.9.90,10.0.0.90,10.0.1.1,moved\r\n"
                                             "0.26.75.12.9.90,10.0.0.90,10.0.1.1,unchanged\r\n"));
    // One failed row appended to the successful ones is enough to turn the status into
    // ExitApplyFailed. The report's last column then carries OutcomeText of that outcome.
    for (TPlanOutcome bad : {TPlanOutcome::Refused, TPlanOutcome::NoAnswer, TPlanOutcome::NotFound}) {
        QList<TPlanRowResult> withBad = results;
        withBad.append({row, bad});
        EXPECT_EQ(ApplyExitStatus(withBad), ExitApplyFailed) << OutcomeText(bad).toStdString();
        EXPECT_TRUE(QString::fromUtf8(ReportCsv(withBad)).endsWith(QLatin1Char(',') + OutcomeText(bad) + QStringLiteral("\r\n")));
    }
}

} // namespace

TEST(CliApply, AFileWithPasswordsThatOthersCanReadIsWarnedAbout)
{
    // Each case writes its own file in this directory, so the mode set for one case cannot leak
    // into the next.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        QByteArray text;
        mode_t mode;
        bool warned;
    } cases[] = {
        {"passwords, owner only", "mac,ip,password\n0.26.75.12.9.90,10.0.0.95,titok\n", 0600, false},
        {"passwords, group can read", "mac,ip,password\n0.26.75.12.9.90,10.0.0.95,titok\n", 0640, true},
        {"passwords, others can read", "mac,ip,password\n0.26.75.12.9.90,10.0.0.95,titok\n", 0604, true},
        {"passwords, group can write only", "mac,ip,password\n0.26.75.12.9.90,10.0.0.95,titok\n", 0620, true},
        {"a password in a later row", "mac,ip,password\n1.2.3.4.5.6,10.0.0.95,\n0.26.75.12.9.90,10.0.0.96,titok\n", 0644, true},
        {"the column upper case, quoted", "MAC,IP,\"Password\"\r\n0.26.75.12.9.90,10.0.0.95,\"ti,tok\"\r\n", 0644, true},
        {"a password column cut by an open quote", "mac,ip,password\n0.26.75.12.9.90,10.0.0.95,\"titok\n", 0644, true},
        {"the column without values", "mac,ip,password\n0.26.75.12.9.90,10.0.0.95,\n", 0644, false},
        {"no password column", "mac,ip\n0.26.75.12.9.90,10.0.0.95\n", 0666, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("plan%1.csv").arg(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        // The mode is set after writing because the mode QFile::open gives a new file depends on
        // the umask, not on the case.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        // The cases show the rule. A warning needs a non-empty password value in some row and any
        // group or others permission bit, even write alone. The header is matched in any case and
        // quoted, and an open quote running to the end still counts. A 0600 file, a column without
        // values or no column stays silent.
        const QString warning = PlanFileWarning(path, c.text);
        EXPECT_EQ(!warning.isEmpty(), c.warned) << warning.toStdString();
        if (c.warned) {
            EXPECT_TRUE(warning.contains(path)) << warning.toStdString();
            EXPECT_TRUE(warning.contains(QStringLiteral("chmod 600"))) << warning.toStdString();
            EXPECT_FALSE(warning.contains(QStringLiteral("titok")));
        }
    }
    // A file that cannot be found gives no warning, even though the text passed in holds a
    // password.
    EXPECT_TRUE(PlanFileWarning(dir.filePath(QStringLiteral("missing.csv")), "mac,ip,password\n1,2,x\n").isEmpty());
}
