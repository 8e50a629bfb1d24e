// The commissioning plan: CSV reading, the checks made before anything is
// sent, the report and the exit status.
#include "tools/cli/CliOptions.h"
#include "tools/cli/CliPlan.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ardel::cli;

namespace {

// Checks the commissioning plan. ReadCsv splits text into records, each with its starting line.
// ReadPlan checks a plan against the devices a scan found and returns either rows or problems, and
// PlanPreview, ReportCsv, ApplyExitStatus and PlanFileWarning present and judge the result. kFound
// is the scan result the plans are checked against: three devices, each with a dotted decimal MAC
// and its current address. ReadPlan matches plan rows to kFound by MAC, so a plan that names an
// absent MAC, or takes an address held by a device outside the plan, must fail.
const QList<PlannedDevice> kFound{{QStringLiteral("0.26.75.12.9.90"), QStringLiteral("10.0.0.90")},
                                  {QStringLiteral("0.26.75.12.9.91"), QStringLiteral("10.0.0.91")},
                                  {QStringLiteral("0.26.75.12.9.92"), QStringLiteral("10.0.0.92")}};

TEST(CliPlan, CsvRecordsAndTheirLines)
{
    QString error;
    // The literal is split after \xFEFF because a and b are hex digits and would otherwise extend
    // the escape; the leading byte order mark is skipped.
    const QList<CsvRecord> r = ReadCsv(QStringLiteral("\xFEFF"
                                                      "a,b\r\n\r\n\"x,\"\"y\"\"\",\"two\nlines\"\n,last\n"),
                                       &error);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r.at(0).fields, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(r.at(0).line, 1);
    EXPECT_EQ(r.at(1).fields, (QStringList{QStringLiteral("x,\"y\""), QStringLiteral("two\nlines")}));
    EXPECT_EQ(r.at(1).line, 3);
    // An empty first field is kept as an empty string.
    EXPECT_EQ(r.at(2).fields, (QStringList{QString(), QStringLiteral("last")}));
    EXPECT_EQ(r.at(2).line, 5);

    ReadCsv(QStringLiteral("a,b\n\"open,1\n"), &error);
    EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
}

TEST(CliPlan, EveryProblemWithItsLineAndNoRows)
{
    struct Case {
        const char *name;
        const char *plan;
        QStringList problems; // the start of each, in order
    };
    // The header case reports both the unknown column and the missing ip. Duplicates are found
    // across notations, since 00:1A:4B:0C:09:5A is 0.26.75.12.9.90 in hex. A password of exactly
    // 20 characters passes and one of 21 fails.
    const QList<Case> cases{
        {"no header columns",
         "mac,address\n0.26.75.12.9.90,10.0.1.1\n",
         {QStringLiteral("line 1: unknown column 'address'"), QStringLiteral("line 1: no column 'ip'")}},
        {"empty", "", {QStringLiteral("line 1: the plan is empty")}},
        {"header only", "mac,ip\n", {QStringLiteral("line 1: the plan has no rows")}},
        {"malformed fields",
         "mac,ip\n0.26.75.12.9,10.0.1.1\n0.26.75.12.9.91,10.0.1.300\n0.26.75.12.9.92,10.0.1.3,x\n",
         {QStringLiteral("line 2: '0.26.75.12.9' is not a MAC"), QStringLiteral("line 3: '10.0.1.300' is not an IPv4"),
          QStringLiteral("line 4: 3 fields")}},
        {"MAC absent", "mac,ip\n0.26.75.12.9.99,10.0.1.1\n", {QStringLiteral("line 2: no device with MAC 0.26.75.12.9.99")}},
        {"MAC twice, once as hex",
         "mac,ip\n0.26.75.12.9.90,10.0.1.1\n00:1A:4B:0C:09:5A,10.0.1.2\n",
         {QStringLiteral("line 3: MAC 0.26.75.12.9.90 is already on line 2")}},
        {"IP twice",
         "mac,ip\n0.26.75.12.9.90,10.0.1.1\n0.26.75.12.9.91,10.0.1.1\n",
         {QStringLiteral("line 3: IP 10.0.1.1 is already on line 2")}},
        {"new IP held by a device outside the plan",
         "mac,ip\n0.26.75.12.9.90,10.0.0.92\n",
         {QStringLiteral("line 2: 10.0.0.92 is in use by the device 0.26.75.12.9.92")}},
        {"password longer than the password dialog takes",
         "mac,ip,password\n0.26.75.12.9.90,10.0.1.1,12345678901234567890\n0.26.75.12.9.91,10.0.1.2,123456789012345678901\n",
         {QStringLiteral("line 3: the password has 21 characters; the password dialog takes at most 20")}},
        {"quoted field over two lines shifts the lines",
         "mac,ip,password\n0.26.75.12.9.90,10.0.1.1,\"a\nb\"\n0.26.75.12.9.99,10.0.1.2,\n",
         {QStringLiteral("line 4: no device with MAC 0.26.75.12.9.99")}},
    };
    for (const Case &c : cases) {
        // Any problem leaves rows empty, so no part of a bad plan is applied; problems are
        // compared by prefix and in order.
        const Plan plan = ReadPlan(QByteArray(c.plan), kFound);
        EXPECT_TRUE(plan.rows.isEmpty()) << c.name;
        ASSERT_EQ(plan.problems.size(), c.problems.size()) << c.name << ": " << plan.problems.join(u'|').toStdString();
        for (qsizetype i = 0; i < c.problems.size(); ++i)
            EXPECT_TRUE(plan.problems.at(i).startsWith(c.problems.at(i))) << c.name << ": " << plan.problems.at(i).toStdString();
    }
}

TEST(CliPlan, AValidPlanSwapsAndKeepsAddresses)
{
    // Columns in another order, upper case, BOM and CRLF; two devices swap
    // their addresses (allowed: neither address stays with a device outside the plan).
    const Plan plan = ReadPlan(QByteArray("\xEF\xBB\xBFIP,Password,MAC\r\n10.0.0.91,titok,0.26.75.12.9.90\r\n"
                                          "10.0.0.90,,00:1a:4b:0c:09:5b\r\n10.0.0.92,,0.26.75.12.9.92\r\n"),
                               kFound);
    // Rows keep the plan's order. The swap is accepted because each address the plan takes from a
    // device is freed by another row of the same plan.
    ASSERT_TRUE(plan.problems.isEmpty()) << plan.problems.join(u'|').toStdString();
    ASSERT_EQ(plan.rows.size(), 3);
    EXPECT_EQ(plan.rows.at(0).oldIp, QStringLiteral("10.0.0.90"));
    EXPECT_EQ(plan.rows.at(0).newIp, QStringLiteral("10.0.0.91"));
    EXPECT_EQ(plan.rows.at(0).password, QStringLiteral("titok"));
    // The lower-case hex MAC is reported in dotted decimal, 5b being 91.
    EXPECT_EQ(plan.rows.at(1).mac, QStringLiteral("0.26.75.12.9.91"));
    // A row whose new address equals its old one is unchanged.
    EXPECT_TRUE(plan.rows.at(2).unchanged());
    const QString preview = PlanPreview(plan);
    // A row with a password says so in the preview without showing it.
    EXPECT_TRUE(preview.contains(QStringLiteral("0.26.75.12.9.90  10.0.0.90 -> 10.0.0.91  (with password)")));
    EXPECT_TRUE(preview.contains(QStringLiteral("0.26.75.12.9.92  10.0.0.92  unchanged")));
}

TEST(CliPlan, ReportAndExitStatus)
{
    // PlanRow fields in order: line, MAC, old address, new address, password.
    const PlanRow row{2, QStringLiteral("0.26.75.12.9.90"), QStringLiteral("10.0.0.90"), QStringLiteral("10.0.1.1"), QString()};
    QList<RowResult> results{{row, Outcome::Moved}, {row, Outcome::Unchanged}};
    // Moved and Unchanged both count as success.
    EXPECT_EQ(ApplyExitStatus(results), ExitOk);
    EXPECT_EQ(ReportCsv(results), QByteArray("mac,old_ip,new_ip,outcome\r\n0.26.75.12.9.90,10.0.0.90,10.0.1.1,moved\r\n"
                                             "0.26.75.12.9.90,10.0.0.90,10.0.1.1,unchanged\r\n"));
    // A single failing outcome among successes makes the status ExitApplyFailed, and the report's
    // last field is that outcome's OutcomeText.
    for (Outcome bad : {Outcome::Refused, Outcome::NoAnswer, Outcome::NotFound}) {
        QList<RowResult> withBad = results;
        withBad.append({row, bad});
        EXPECT_EQ(ApplyExitStatus(withBad), ExitApplyFailed) << OutcomeText(bad).toStdString();
        EXPECT_TRUE(QString::fromUtf8(ReportCsv(withBad)).endsWith(QLatin1Char(',') + OutcomeText(bad) + QStringLiteral("\r\n")));
    }
}

} // namespace

TEST(CliPlan, AFileWithPasswordsThatOthersCanReadIsWarnedAbout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A warning needs two things: a password column with at least one non-empty value, which is
    // found even in a quoted or upper-case header or after an unclosed quote, and a mode giving
    // the group or others any permission, where write alone is enough.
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
        // The mode is set after writing so the umask does not decide it.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        // The text is passed together with the path; the mode is read from the file at that path.
        const QString warning = PlanFileWarning(path, c.text);
        EXPECT_EQ(!warning.isEmpty(), c.warned) << warning.toStdString();
        if (c.warned) {
            EXPECT_TRUE(warning.contains(path)) << warning.toStdString();
            EXPECT_TRUE(warning.contains(QStringLiteral("chmod 600"))) << warning.toStdString();
            EXPECT_FALSE(warning.contains(QStringLiteral("titok")));
        }
    }
    // A file that cannot be found gets no warning, even when the text contains a password.
    EXPECT_TRUE(PlanFileWarning(dir.filePath(QStringLiteral("missing.csv")), "mac,ip,password\n1,2,x\n").isEmpty());
}
