// The commissioning plan: CSV reading, the checks made before anything is
// sent, the plan and report files, and the consecutive addresses of a range.
#include "app/core/CommissionPlan.h"

#include <gtest/gtest.h>

using namespace ardel;

namespace {

// The devices a scan found. ReadPlan looks up each plan row's MAC here and takes the row's old IP
// from it. A MAC not listed here is reported as "no device with MAC". An IP that a listed device
// holds, where that device is not in the plan, is reported as in use.
const QList<TPlannedDevice> kFound{{QStringLiteral("0.26.75.12.9.90"), QStringLiteral("10.0.0.90")},
                                   {QStringLiteral("0.26.75.12.9.91"), QStringLiteral("10.0.0.91")},
                                   {QStringLiteral("0.26.75.12.9.92"), QStringLiteral("10.0.0.92")}};

TEST(CommissionPlan, CsvRecordsAndTheirLines)
{
    QString error;
    const QList<TCsvRecord> r = ReadCsv(QStringLiteral("\xFEFF"
                                                       "a,b\r\n\r\n\"x,\"\"y\"\"\",\"two\nlines\"\n,last\n"),
                                        &error);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r.at(0).Fields, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(r.at(0).Line, 1);
    EXPECT_EQ(r.at(1).Fields, (QStringList{QStringLiteral("x,\"y\""), QStringLiteral("two\nlines")}));
    EXPECT_EQ(r.at(1).Line, 3);
    EXPECT_EQ(r.at(2).Fields, (QStringList{QString(), QStringLiteral("last")}));
    EXPECT_EQ(r.at(2).Line, 5);

    ReadCsv(QStringLiteral("a,b\n\"open,1\n"), &error);
    EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
}

TEST(CommissionPlan, EveryProblemWithItsLineAndNoRows)
{
    // Problems are compared by their start, so each text may go on past the part written here.
    struct Case {
        const char *name;
        const char *plan;
        QStringList problems; // the start of each, in order
    };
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
        const TPlan plan = ReadPlan(QByteArray(c.plan), kFound);
        // Rows stays empty whenever Problems holds anything.
        EXPECT_TRUE(plan.Rows.isEmpty()) << c.name;
        // The count is checked first so that the prefix loop below never reads past either list.
        // On failure all problems are printed joined by '|'.
        ASSERT_EQ(plan.Problems.size(), c.problems.size()) << c.name << ": " << plan.Problems.join(u'|').toStdString();
        for (qsizetype i = 0; i < c.problems.size(); ++i)
            EXPECT_TRUE(plan.Problems.at(i).startsWith(c.problems.at(i))) << c.name << ": " << plan.Problems.at(i).toStdString();
    }
}

TEST(CommissionPlan, AValidPlanSwapsAndKeepsAddresses)
{
    // Columns in another order, upper case, BOM and CRLF; two devices swap
    // their addresses (allowed: neither address stays with a device outside the plan).
    const TPlan plan = ReadPlan(QByteArray("\xEF\xBB\xBFIP,Password,MAC\r\n10.0.0.91,titok,0.26.75.12.9.90\r\n"
                                           "10.0.0.90,,00:1a:4b:0c:09:5b\r\n10.0.0.92,,0.26.75.12.9.92\r\n"),
                                kFound);
    ASSERT_TRUE(plan.Problems.isEmpty()) << plan.Problems.join(u'|').toStdString();
    ASSERT_EQ(plan.Rows.size(), 3);
    EXPECT_EQ(plan.Rows.at(0).OldIp, QStringLiteral("10.0.0.90"));
    EXPECT_EQ(plan.Rows.at(0).NewIp, QStringLiteral("10.0.0.91"));
    EXPECT_EQ(plan.Rows.at(0).Password, QStringLiteral("titok"));
    // The lower-case hex MAC of the second row comes back in the dotted form of the found device.
    EXPECT_EQ(plan.Rows.at(1).Mac, QStringLiteral("0.26.75.12.9.91"));
    EXPECT_TRUE(plan.Rows.at(2).Unchanged());
}

TEST(CommissionPlan, PlanAndReportFilesReadBackAsWritten)
{
    // A saved plan is read back into the same rows; no password reaches the file.
    const QList<TPlanRow> rows{
        {0, QStringLiteral("0.26.75.12.9.90"), QStringLiteral("10.0.0.90"), QStringLiteral("10.0.0.95"), QStringLiteral("titok")},
        {0, QStringLiteral("0.26.75.12.9.91"), QStringLiteral("10.0.0.91"), QStringLiteral("10.0.0.96"), {}}};
    // PlanCsv writes the header "mac,ip" and one CRLF line per row holding only the MAC and the
    // new IP, so the first row's password "titok" is not in the file.
    const QByteArray file = PlanCsv(rows);
    EXPECT_EQ(file, QByteArray("mac,ip\r\n0.26.75.12.9.90,10.0.0.95\r\n0.26.75.12.9.91,10.0.0.96\r\n"));
    // The written file has no password column, and PlanHoldsPasswords reports false for it.
    EXPECT_FALSE(PlanHoldsPasswords(file));
    const TPlan plan = ReadPlan(file, kFound);
    ASSERT_TRUE(plan.Problems.isEmpty()) << plan.Problems.join(u'|').toStdString();
    ASSERT_EQ(plan.Rows.size(), 2);
    EXPECT_EQ(plan.Rows.at(1).Mac, rows.at(1).Mac);
    EXPECT_EQ(plan.Rows.at(1).OldIp, QStringLiteral("10.0.0.91"));
    EXPECT_EQ(plan.Rows.at(1).NewIp, QStringLiteral("10.0.0.96"));
    EXPECT_EQ(plan.Rows.at(1).Line, 3);

    // A field with a comma or quote in the report is quoted, and the reader
    // gets it back whole.
    const TPlanRow odd{0, QStringLiteral("a,\"b\""), QStringLiteral("1"), QStringLiteral("2"), {}};
    QString error;
    // ReportCsv writes a header and one record per row, with the outcome as text: NoAnswer becomes
    // "no-answer". The MAC holding a comma and quotes comes back through ReadCsv as one field, so
    // the record has exactly four fields.
    const QList<TCsvRecord> report = ReadCsv(QString::fromUtf8(ReportCsv({{odd, TPlanOutcome::NoAnswer}})), &error);
    ASSERT_EQ(report.size(), 2);
    EXPECT_EQ(report.at(1).Fields,
              (QStringList{QStringLiteral("a,\"b\""), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("no-answer")}));
}

// --- consecutive addresses

const QList<TOwnNetwork> kOwn{{QStringLiteral("10.0.0.1"), QStringLiteral("255.255.255.0")},
                              {QStringLiteral("10.77.0.1"), QStringLiteral("255.255.0.0")},
                              {QStringLiteral("192.168.5.1"), QStringLiteral("255.255.255.240")}};
const TPlannedDevice kA{QStringLiteral("0.26.75.12.9.90"), QStringLiteral("10.0.0.90")};
const TPlannedDevice kB{QStringLiteral("0.26.75.12.9.91"), QStringLiteral("10.0.0.91")};
const TPlannedDevice kC{QStringLiteral("0.26.75.12.9.92"), QStringLiteral("10.0.0.92")};
const QList<TPlannedDevice> kTable{kA, kB, kC};

TEST(CommissionPlan, RangeGivesConsecutiveAddressesAndFlagsWhatCannotBeSent)
{
    struct Case {
        const char *name;
        QList<TPlannedDevice> checked;
        const char *start;
        QList<TOwnNetwork> own;
        // An empty string means the row gets no NewIp.
        QList<const char *> newIps;   // per row; empty: none planned
        QList<const char *> problems; // per row, the start of the text; empty: none
    };
    const QList<Case> cases{
        {"consecutive from the start", {kA, kB}, "10.0.0.10", kOwn, {"10.0.0.10", "10.0.0.11"}, {"", ""}},
        {"the order given, not the addresses'", {kB, kA}, "10.0.0.10", kOwn, {"10.0.0.10", "10.0.0.11"}, {"", ""}},
        {"an address held by a device the plan moves is free",
         {kA, kB},
         "10.0.0.91",
         kOwn,
         {"10.0.0.91", "10.0.0.92"},
         {"", "foglalt: 0.26.75.12.9.92"}},
        {"a device that keeps its own address", {kA}, "10.0.0.90", kOwn, {"10.0.0.90"}, {""}},
        {"past .254", {kA, kB, kC}, "10.0.0.253", kOwn, {"10.0.0.253", "10.0.0.254", ""}, {"", "", "túlfut a .254-en"}},
        {"past .254 in a /16 too", {kA, kB}, "10.77.3.254", kOwn, {"10.77.3.254", ""}, {"", "túlfut a .254-en"}},
        {"past the end of a small subnet",
         {kA, kB, kC},
         "192.168.5.13",
         kOwn,
         {"192.168.5.13", "192.168.5.14", "192.168.5.15"},
         {"", "", "túlfut az alhálózat végén"}},
        {"no adapter has the start's subnet",
         {kA, kB},
         "10.1.0.5",
         kOwn,
         {"10.1.0.5", "10.1.0.6"},
         {"nincs a gép alhálózatában", "nincs a gép alhálózatában"}},
        {"no adapter at all", {kA}, "10.0.0.5", {}, {"10.0.0.5"}, {"nincs a gép alhálózatában"}},
        {"a start that is no address", {kA}, "10.0.0", kOwn, {""}, {"hibás kezdő cím"}},
        {"a start that is no host", {kA}, "0.0.0.0", kOwn, {""}, {"hibás kezdő cím"}},
        {"nothing checked", {}, "10.0.0.10", kOwn, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TRangeRow> rows = PlanRange(c.checked, QString::fromUtf8(c.start), kTable, c.own);
        // There is one row per checked device, even when the start address is unusable.
        ASSERT_EQ(rows.size(), c.checked.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows.at(i).Mac, c.checked.at(i).Mac);
            EXPECT_EQ(rows.at(i).OldIp, c.checked.at(i).Ip);
            EXPECT_EQ(rows.at(i).NewIp, QString::fromUtf8(c.newIps.at(i))) << i;
            // An empty problem string means the row must carry no problem at all.
            if (!*c.problems.at(i))
                EXPECT_TRUE(rows.at(i).Problem.isEmpty()) << i << ": " << rows.at(i).Problem.toStdString();
            else
                EXPECT_TRUE(rows.at(i).Problem.startsWith(QString::fromUtf8(c.problems.at(i))))
                    << i << ": " << rows.at(i).Problem.toStdString();
        }
    }
}

TEST(CommissionPlan, GivenAddressesAreCheckedAsARangesAre)
{
    struct Case {
        const char *name;
        const char *newIp;
        const char *problem; // start of the text; empty: none
    };
    const QList<Case> cases{
        {"free, in a subnet", "10.77.4.4", ""},
        {"held by a device outside the plan", "10.0.0.92", "foglalt: 0.26.75.12.9.92"},
        {"held by a device of the plan", "10.0.0.91", ""},
        {"outside every subnet", "10.1.0.1", "nincs a gép alhálózatában"},
        {"a subnet's broadcast", "10.0.0.255", "nincs a gép alhálózatában"},
        {"the device's own address", "10.0.0.90", ""},
        {"no address", "10.0.0.300", "hibás cím"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TRangeRow> rows{{kA.Mac, kA.Ip, QString::fromUtf8(c.newIp), {}}, {kB.Mac, kB.Ip, QStringLiteral("10.0.0.99"), {}}};
        // The list is passed by reference, and each row's Problem is written in place.
        CheckNewAddresses(rows, kTable, kOwn);
        if (*c.problem)
            EXPECT_TRUE(rows.at(0).Problem.startsWith(QString::fromUtf8(c.problem))) << rows.at(0).Problem.toStdString();
        else
            EXPECT_TRUE(rows.at(0).Problem.isEmpty()) << rows.at(0).Problem.toStdString();
        EXPECT_TRUE(rows.at(1).Problem.isEmpty()) << rows.at(1).Problem.toStdString();
    }
}

} // namespace
