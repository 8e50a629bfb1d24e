// The plain-text exchange's rules on the loopback wire: the refresh's steps
// and reply windows, how replies become rows, which replies count for a
// window when the main thread gets to them late, and what the answers to the
// set-IP command lead to.
#include "tests/common/ExchangeRig.h"

#include "tavo/TavoWire.h"

#include <gtest/gtest.h>

using namespace ardel;
using namespace ardel::test;

namespace {

constexpr int kWindowMs = TDiscoveryExchange::kReplyWindowMs;

QList<QByteArray> Bytes(std::initializer_list<const char *> texts)
{
    QList<QByteArray> out;
    for (const char *t : texts)
        out.append(QByteArray(t));
    return out;
}

// When the refresh reported its end, in ms since the rig started; -1: never.
struct FinishProbe {
    explicit FinishProbe(TExchangeRig &rig)
    {
        QObject::connect(&rig.exchanges->Discovery(), &TDiscoveryExchange::finished, [this, &rig] {
            ++count;
            atMs = rig.wire.MsSinceStart(rig.wire.NowNs());
        });
    }
    int count = 0;
    qint64 atMs = -1;
};

} // namespace

TEST(RefreshSteps, EachBroadcastWaitsForItsReplyWindowToGoQuiet)
{
    const struct {
        const char *name;
        int replyDelayMs; // -1: no device
        QList<QByteArray> words;
        QList<qint64> atMs;
        qint64 finishedAtMs;
    } cases[] = {
        // Nobody answers: one X, one V, each closing after a quiet window.
        {"no device", -1, Bytes({"X", "V"}), {0, kWindowMs}, 2 * kWindowMs},
        // The first version answer asks for a second discovery and version pass.
        {"a device answering at once", 0, Bytes({"X", "V", "X", "V"}), {0, 500, 1000, 1500}, 2000},
        // Each reply restarts the window: the next step waits 500 ms after it.
        {"a device answering after 400 ms", 400, Bytes({"X", "V", "X", "V"}), {0, 900, 1800, 2700}, 3600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TExchangeRig rig;
        if (c.replyDelayMs >= 0) {
            devsim::DeviceConfig cfg = PlainDeviceConfig("10.77.128.10", "0.26.75.12.200.1", "Gépház", "Kazán-1", "AV 2.41.7");
            cfg.delayMs = c.replyDelayMs;
            rig.AddDevice(cfg);
        }
        FinishProbe finish(rig);
        rig.exchanges->Discovery().StartRefresh();
        EXPECT_TRUE(rig.host.Busy);
        rig.wire.RunFor(10'000);
        EXPECT_EQ(rig.SentTo(wire::kPlainPort), c.words);
        EXPECT_EQ(rig.SentAtMs(wire::kPlainPort), c.atMs);
        EXPECT_EQ(finish.count, 1);
        EXPECT_EQ(finish.atMs, c.finishedAtMs);
        EXPECT_FALSE(rig.host.Busy);
        EXPECT_TRUE(rig.exchanges->IsIdle());
    }
}

TEST(RefreshSteps, BroadcastsGoOutThroughEveryEndpoint)
{
    TExchangeRig rig({QStringLiteral("10.77.0.1"), QStringLiteral("10.78.0.1")});
    rig.AddDevice(PlainDeviceConfig("10.78.128.5", "0.26.75.12.200.9", "o", "n", "AV 1"), QStringLiteral("10.78.0.1"));
    rig.exchanges->Discovery().StartRefresh();
    rig.wire.RunFor(10'000);
    QList<QByteArray> second;
    for (const TSentDatagram &d : rig.wire.Sent())
        if (d.From == QLatin1String("10.78.0.1"))
            second.append(d.Data);
    EXPECT_EQ(rig.SentTo(wire::kPlainPort), Bytes({"X", "V", "X", "V"}));
    EXPECT_EQ(second, Bytes({"X", "V", "X", "V"}));
    EXPECT_GE(rig.RowOf(QStringLiteral("10.78.128.5")), 0) << "a device behind the second endpoint is listed";
}

TEST(RefreshRows, RepliesBecomeRowsAndARefreshDropsDevicesThatStoppedAnswering)
{
    TExchangeRig rig;
    TDeviceDouble &first = rig.AddDevice(PlainDeviceConfig("10.77.128.11", "0.26.75.12.200.2", "Gépház", "Kazán-2", "AV 2.41.8"));
    rig.AddDevice(PlainDeviceConfig("10.77.128.10", "0.26.75.12.200.1", "Raktár", "Kazán-1", "AV 2.41.7"));
    rig.exchanges->Discovery().StartRefresh();
    rig.wire.RunFor(10'000);

    ASSERT_EQ(rig.table.RowCount(), 2);
    // Sorted by address before the version request.
    const struct {
        const char *ip, *mac, *owner, *name, *version;
    } rows[] = {{"10.77.128.10", "0.26.75.12.200.1", "Raktár", "Kazán-1", "AV 2.41.7"},
                {"10.77.128.11", "0.26.75.12.200.2", "Gépház", "Kazán-2", "AV 2.41.8"}};
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(rows[r].ip);
        EXPECT_EQ(rig.table.Cell(r, ColIp), QString::fromUtf8(rows[r].ip));
        EXPECT_EQ(rig.table.Cell(r, ColMac), QString::fromUtf8(rows[r].mac));
        EXPECT_EQ(rig.table.Cell(r, ColOwner), QString::fromUtf8(rows[r].owner));
        EXPECT_EQ(rig.table.Cell(r, ColDeviceName), QString::fromUtf8(rows[r].name));
        EXPECT_EQ(rig.table.Cell(r, ColVersion), QString::fromUtf8(rows[r].version));
        EXPECT_EQ(rig.table.Cell(r, ColListStatus), kListStatusNew);
    }

    // The device at .11 goes quiet: the next refresh confirms .10 and drops .11.
    devsim::DeviceConfig quiet = first.Model().config();
    quiet.silent = true;
    first.Model() = devsim::Device(quiet);
    rig.exchanges->Discovery().StartRefresh();
    rig.wire.RunFor(10'000);
    ASSERT_EQ(rig.table.RowCount(), 1);
    EXPECT_EQ(rig.table.Cell(0, ColIp), QStringLiteral("10.77.128.10"));
    EXPECT_EQ(rig.table.Cell(0, ColListStatus), kListStatusOld);
}

// The main thread is busy past the end of the X's reply window; when it gets
// going again the window's timer may act before the reply is handled. A reply
// that arrived by the due time still belongs to the X; one that arrived after
// it does not, whatever the order of handling.
TEST(RefreshReplyWindow, AReplyCountsForTheWindowItArrivedIn)
{
    const struct {
        const char *name;
        int replyDelayMs;
        bool counted;
    } cases[] = {
        {"arrived 1 ms before the due time", kWindowMs - 1, true},
        {"arrived at the due time", kWindowMs, true},
        {"arrived 1 ms after the due time", kWindowMs + 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TExchangeRig rig;
        devsim::DeviceConfig cfg = PlainDeviceConfig("10.77.128.71", "0.26.75.12.240.1", "Kft", "Lassú", "AV 1");
        cfg.delayMs = c.replyDelayMs;
        rig.AddDevice(cfg);
        rig.exchanges->Discovery().StartRefresh();
        rig.wire.Stall(kWindowMs + 200);
        if (c.counted) {
            EXPECT_GE(rig.RowOf(QStringLiteral("10.77.128.71")), 0) << "the reply was lost to the late handling";
            // The reply kept the window open: no V yet.
            EXPECT_EQ(rig.SentTo(wire::kPlainPort), Bytes({"X"}));
        } else {
            EXPECT_EQ(rig.RowOf(QStringLiteral("10.77.128.71")), -1) << "a reply after the window was taken for the X";
            EXPECT_EQ(rig.SentTo(wire::kPlainPort), Bytes({"X", "V"}));
        }
        // Either way the refresh runs to its end.
        rig.wire.RunFor(10'000);
        EXPECT_TRUE(rig.exchanges->IsIdle());
        EXPECT_FALSE(rig.host.Busy);
    }
}

namespace {

// What the answers to one set-IP command led to.
struct SetIpOutcome {
    int passwordAsked = 0;
    QList<bool> answers;
    // The plain texts sent after the set-IP command.
    QList<QByteArray> after;
};

struct SetIpProbe {
    explicit SetIpProbe(TExchangeRig &rig)
    {
        TDiscoveryExchange &d = rig.exchanges->Discovery();
        QObject::connect(&d, &TDiscoveryExchange::passwordRequired, [this] { ++outcome.passwordAsked; });
        QObject::connect(&d, &TDiscoveryExchange::setIpAnswered, [this](bool accepted) { outcome.answers.append(accepted); });
    }
    SetIpOutcome outcome;
};

QList<QByteArray> SentAfterFirst(const QList<QByteArray> &sent)
{
    return sent.mid(1);
}

} // namespace

TEST(SetIp, TheAnswerDecidesBetweenARefreshAndThePasswordStep)
{
    const char *mac = "0.26.75.12.240.9";
    const struct {
        const char *name;
        const char *devicePassword;
        const char *typed;
        bool deviceAnswers;
        QList<bool> answers;
        int passwordAsked;
        bool refreshed;
    } cases[] = {
        {"no password on the device: accepted", "", "", true, {true}, 0, true},
        {"the right password: accepted", "titok", "titok", true, {true}, 0, true},
        {"a wrong password: asked again", "titok", "rossz", true, {false}, 1, false},
        {"no password typed for a device with one", "titok", "", true, {false}, 1, false},
        {"no answer: the exchange just ends", "", "", false, {}, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TExchangeRig rig;
        devsim::DeviceConfig cfg = PlainDeviceConfig("10.77.128.81", mac, "Kft", "Gép", "AV 1");
        cfg.password = QString::fromUtf8(c.devicePassword);
        cfg.silent = !c.deviceAnswers;
        rig.AddDevice(cfg);
        SetIpProbe probe(rig);
        FinishProbe finish(rig);
        rig.exchanges->Discovery().SendSetIp(QString::fromLatin1(mac), QString::fromUtf8(c.typed),
                                             QStringLiteral("10.77.128.85"));
        ASSERT_EQ(rig.SentTo(wire::kPlainPort).value(0), QByteArray("A") + mac + '/' + c.typed + "/10.77.128.85|2a");
        rig.wire.RunFor(10'000);
        EXPECT_EQ(probe.outcome.answers, c.answers);
        EXPECT_EQ(probe.outcome.passwordAsked, c.passwordAsked);
        const QList<QByteArray> after = SentAfterFirst(rig.SentTo(wire::kPlainPort));
        if (c.refreshed) {
            EXPECT_EQ(after, Bytes({"X", "V", "X", "V"}));
            EXPECT_GE(rig.RowOf(QStringLiteral("10.77.128.85")), 0) << "the refresh lists the device at its new address";
        } else {
            EXPECT_TRUE(after.isEmpty()) << after.size() << " more texts sent";
        }
        if (c.passwordAsked) {
            // The password step is the caller's: the busy state stays on.
            EXPECT_TRUE(rig.host.Busy);
            EXPECT_EQ(finish.count, 0);
        } else {
            EXPECT_FALSE(rig.host.Busy);
            EXPECT_EQ(finish.count, 1);
        }
    }
}

// The command goes out through both endpoints; a device with that MAC on each
// segment answers, one "D", the other "A". The main thread is busy until after
// the reply window's due time, so both answers wait; they are handled in the
// order they arrived, whichever endpoint they came through, and the later one
// decides.
TEST(SetIp, AnswersOnTwoEndpointsAreTakenInTheOrderTheyArrived)
{
    const char *mac = "0.26.75.12.240.9";
    const struct {
        const char *name;
        bool acceptOnSecondEndpoint;
        int acceptDelayMs;
        int refuseDelayMs;
        bool refreshed;
    } cases[] = {
        {"D on the second endpoint, then A on the first", false, 80, 50, true},
        {"D on the first endpoint, then A on the second", true, 80, 50, true},
        {"A on the first endpoint, then D on the second", false, 50, 80, false},
        {"A on the second endpoint, then D on the first", true, 50, 80, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = QStringLiteral("10.77.0.1"), second = QStringLiteral("10.78.0.1");
        TExchangeRig rig({first, second});
        const QString acceptOn = c.acceptOnSecondEndpoint ? second : first;
        const QString refuseOn = c.acceptOnSecondEndpoint ? first : second;
        devsim::DeviceConfig accepts =
            PlainDeviceConfig(c.acceptOnSecondEndpoint ? "10.78.128.81" : "10.77.128.81", mac, "Kft", "Elfogad", "AV 1");
        accepts.delayMs = c.acceptDelayMs;
        devsim::DeviceConfig refuses =
            PlainDeviceConfig(c.acceptOnSecondEndpoint ? "10.77.128.82" : "10.78.128.82", mac, "Kft", "Jelszavas", "AV 1");
        refuses.delayMs = c.refuseDelayMs;
        refuses.password = QStringLiteral("titok");
        rig.AddDevice(accepts, acceptOn);
        rig.AddDevice(refuses, refuseOn);
        SetIpProbe probe(rig);
        FinishProbe finish(rig);
        const QString newIp = c.acceptOnSecondEndpoint ? QStringLiteral("10.78.128.85") : QStringLiteral("10.77.128.85");
        rig.exchanges->Discovery().SendSetIp(QString::fromLatin1(mac), QString(), newIp);
        rig.wire.Stall(kWindowMs + 200);
        rig.wire.RunFor(10'000);
        const bool acceptFirst = c.acceptDelayMs < c.refuseDelayMs;
        EXPECT_EQ(probe.outcome.answers, acceptFirst ? QList<bool>({true, false}) : QList<bool>({false, true}));
        // The window's timer waited for the answers: the exchange did not
        // end in between.
        EXPECT_EQ(finish.count, c.refreshed ? 1 : 0);
        if (c.refreshed) {
            EXPECT_EQ(probe.outcome.passwordAsked, 0);
            EXPECT_GE(rig.RowOf(newIp), 0) << "the refresh after the accepted command lists the device at its new address";
        } else {
            EXPECT_EQ(probe.outcome.passwordAsked, 1);
            EXPECT_TRUE(SentAfterFirst(rig.SentTo(wire::kPlainPort)).isEmpty());
        }
    }
}
