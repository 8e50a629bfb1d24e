// ardel-cli scan --tavo --parallel against the device emulator: one device at
// a time sends, packet for packet, what the window's "Tavow frissítés" sends,
// and asking several devices at once lists the same rows.
#include "tests/e2e/e2e_fixture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace ardel;

namespace {

QJsonObject with(QJsonObject d, const char *key, const QJsonValue &value)
{
    d.insert(QString::fromLatin1(key), value);
    return d;
}

// What device i is: TAVO answering at once, slowly (still within the
// resend), answering the broadcast but none of the reads (given up), in the
// older packet variant, without a TAVO side, only on TAVO, not at all on TAVO.
enum Kind { Prompt, Slow, IgnoresReads, OlderVariant, PlainOnly, TavoOnly, TavoSilent, Kinds };

QJsonArray mixedDevices(int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        const QByteArray ip = "10.77.128." + QByteArray::number(40 + i);
        const QByteArray mac = "0.26.75.12.240." + QByteArray::number(i);
        const QByteArray name = "Eszköz " + QByteArray::number(i);
        QJsonObject d = NamedTavoDevice(ip.constData(), mac.constData(), 6000 + i, name.constData(), "Üzem");
        switch (Kind(i % Kinds)) {
        case Slow:
            d = with(d, "tavo_delay_ms", 40);
            break;
        case IgnoresReads:
            d = with(d, "tavo_ignore", QJsonArray{QStringLiteral("CSYRE"), QStringLiteral("CSYSI")});
            break;
        case OlderVariant:
            d = with(with(d, "tavo_variant", QStringLiteral("tavo")), "tavow", 100 + i);
            break;
        case PlainOnly:
            d.remove(QStringLiteral("tavow"));
            break;
        case TavoOnly:
            d = with(d, "plain", false);
            break;
        case TavoSilent:
            d = with(d, "tavo_silent", true);
            break;
        case Prompt:
        case Kinds:
            break;
        }
        out.append(d);
    }
    return out;
}

// The TAVO packets one local address sent, as journal lines without the time.
QStringList tavoPackets(const QList<testlan::JournalEntry> &journal, const char *from)
{
    QStringList out;
    for (const testlan::JournalEntry &e : journal)
        if (e.dst.endsWith(QStringLiteral(":65500")) && e.src.startsWith(QLatin1String(from) + QLatin1Char(':'))) {
            QJsonObject o = e.raw;
            o.remove(QStringLiteral("t_ms"));
            out.append(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        }
    return out;
}

class CliParallel : public E2eTest {
protected:
    QByteArray scan(const QStringList &extra)
    {
        const QString cli = qEnvironmentVariable("ARDEL_CLI");
        EXPECT_FALSE(cli.isEmpty()) << "ARDEL_CLI names the ardel-cli binary";
        QProcess p;
        p.start(cli, QStringList{QStringLiteral("scan"), QStringLiteral("--tavo"), QStringLiteral("--no-log"),
                                 QStringLiteral("--format"), QStringLiteral("json")}
                         + extra);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "ardel-cli did not end";
        }
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }
};

} // namespace

TEST_F(CliParallel, OneAtATimeSendsWhatTheWindowSends)
{
    const QJsonArray devices = mixedDevices(9);
    ASSERT_TRUE(startDevices(devices));
    const QByteArray rows = scan({QStringLiteral("--parallel"), QStringLiteral("1")});
    const QList<testlan::JournalEntry> cli = sim.journal();

    // The same devices, fresh, and the window's button.
    sim.stop();
    ASSERT_TRUE(startDevices(devices));
    showAndWaitIdle(8000);
    Tf_main *m = main();
    Control<QPushButton>(m, "bbtn_tavorefresh")->click();
    ASSERT_TRUE(testlan::pumpUntil([&] { return !m->IsBusy(); }, 20000));
    const QList<testlan::JournalEntry> window = sim.journal();

    for (const char *from : {testlan::kWsAddr0, testlan::kWsAddr1}) {
        SCOPED_TRACE(from);
        const QStringList sent = tavoPackets(window, from);
        // Three broadcasts; three reads of each of the six answering TAVO
        // devices, three sends of the name read to the one that ignores it.
        EXPECT_EQ(sent.size(), 3 + 6 * 3 + 3);
        EXPECT_EQ(tavoPackets(cli, from), sent);
    }
    EXPECT_EQ(QJsonDocument::fromJson(rows).array().size(), 9);
}

TEST_F(CliParallel, SeveralAtOnceListTheRowsOfOneAtATime)
{
    ASSERT_TRUE(startDevices(mixedDevices(24)));
    const QByteArray one = scan({QStringLiteral("--parallel"), QStringLiteral("1")});
    const qsizetype mark = sim.journal().size();
    for (const char *n : {"8", "64"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(scan({QStringLiteral("--parallel"), QString::fromLatin1(n)}), one);
    }
    const QJsonArray rows = QJsonDocument::fromJson(one).array();
    ASSERT_EQ(rows.size(), 24);
    int unnamed = 0;
    for (const QJsonValue &v : rows)
        unnamed += v.toObject().value(QStringLiteral("name")).toString().isEmpty() ? 1 : 0;
    EXPECT_EQ(unnamed, 4) << "only the devices that ignore the reads (2, 9, 16, 23) lose their names";

    // The devices were asked together: a later device's first read reached
    // it before an earlier one's version read.
    const QList<testlan::JournalEntry> eight = sim.journal().mid(mark);
    qsizetype firstVersion = -1, lastFirstRead = -1;
    for (qsizetype i = 0; i < eight.size(); ++i) {
        if (eight.at(i).word == QStringLiteral("CSYSI") && firstVersion < 0)
            firstVersion = i;
        if (eight.at(i).word == QStringLiteral("CSYRE") && eight.at(i).dst.startsWith(QStringLiteral("10.77.128.47:"))
            && lastFirstRead < 0)
            lastFirstRead = i;
    }
    ASSERT_GE(firstVersion, 0);
    ASSERT_GE(lastFirstRead, 0);
    EXPECT_LT(lastFirstRead, firstVersion);
}
