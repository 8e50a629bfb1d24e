// A refresh that hears nothing on one of the open endpoints says so once
// per run, naming the address, the usual cause (the host firewall) and the
// rule that lets the replies in: in the window's log and message pane, in a
// note on the status bar, and on ardel-cli's stderr.
#include "tests/e2e/e2e_fixture.h"

#include "base/Cp1250.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>

using namespace ardel;

namespace {

const QString kHint = QStringLiteral("Nem érkezett válasz a(z) ");

int hintLines(const QStringList &lines, const char *address)
{
    int n = 0;
    for (const QString &l : lines)
        n += l.contains(kHint + QLatin1String(address) + QLatin1Char(' ')) ? 1 : 0;
    return n;
}

TEST_F(E2eTest, AnEndpointThatHeardNothingIsNamedOncePerRun)
{
    // Devices only on the first network; the second endpoint hears nothing.
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.10", "0.26.75.12.200.3", "Kft", "Kazán", "AV 1")}));
    showAndWaitIdle(8000);
    EXPECT_EQ(hintLines(memoTexts(), testlan::kWsAddr1), 1);
    EXPECT_EQ(hintLines(memoTexts(), testlan::kWsAddr0), 0);
    const QString line = memoTexts().filter(kHint).value(0);
    EXPECT_TRUE(line.contains(QStringLiteral("tűzfal"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("1010/udp")) || line.contains(QStringLiteral("dport 1010"))) << line.toStdString();
    EXPECT_EQ(hintLines(FromCp1250(logBytes()).split(QStringLiteral("\r\n")), testlan::kWsAddr1), 1) << "the log has it too";
    EXPECT_EQ(probe().NoReplyAddresses(), QStringList{QString::fromLatin1(testlan::kWsAddr1)});
    auto *note = Control<QLabel>(main(), "lbl_no_reply");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QLatin1String(testlan::kWsAddr1)));
    EXPECT_EQ(note->toolTip(), line);

    // The next refresh hears nothing there either, and says nothing more.
    Control<QPushButton>(main(), "bbtn_refresh")->click();
    ASSERT_TRUE(waitIdle(8000));
    EXPECT_EQ(hintLines(memoTexts(), testlan::kWsAddr1), 1);
}

TEST_F(E2eTest, NoHintWhileEveryEndpointHearsReplies)
{
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.10", "0.26.75.12.200.3", "Kft", "Kazán", "AV 1"),
                              PlainDevice("10.78.128.10", "0.26.75.12.201.3", "Kft", "Másik", "AV 1")}));
    showAndWaitIdle(8000);
    EXPECT_TRUE(memoTexts().filter(kHint).isEmpty()) << memoTexts().filter(kHint).join(u'\n').toStdString();
    EXPECT_FALSE(Control<QLabel>(main(), "lbl_no_reply")->isVisible());
    EXPECT_TRUE(probe().NoReplyAddresses().isEmpty());
}

TEST_F(E2eTest, CliPrintsTheHintOnStandardError)
{
    const QString cli = qEnvironmentVariable("ARDEL_CLI");
    ASSERT_FALSE(cli.isEmpty());
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.10", "0.26.75.12.200.3", "Kft", "Kazán", "AV 1")}));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(cli, {QStringLiteral("scan")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'));
    EXPECT_EQ(hintLines(err, testlan::kWsAddr1), 1) << err.join(u'\n').toStdString();
    EXPECT_EQ(hintLines(err, testlan::kWsAddr0), 0);
    EXPECT_TRUE(err.filter(kHint).value(0).startsWith(QStringLiteral("ardel-cli: ")));
    EXPECT_FALSE(QString::fromUtf8(p.readAllStandardOutput()).contains(kHint)) << "the listing stays clean";
}

} // namespace
