// The TAVOW exchanges' rules on the loopback wire: the command sender's
// resends and give-up, the information pass over the table, and the
// settings save and restart of a device.
#include "tests/common/ExchangeRig.h"

#include "app/core/DeviceSettings.h"
#include "app/core/MacWriter.h"
#include "base/TextUtil.h"
#include "tavo/TavoCommandSender.h"
#include "tavo/TavoCommands.h"
#include "tavo/TavoWire.h"

#include <gtest/gtest.h>

using namespace ardel;
using namespace ardel::test;

namespace {

constexpr int kRetryMs = TTavoCommandSender::kRetryMs;
const QString kIp = QStringLiteral("10.77.128.21");
const QString kTavow = QStringLiteral("4001");

devsim::DeviceConfig FirstTavoDevice()
{
    devsim::DeviceConfig c = TavoDeviceConfig("10.77.128.21", "0.26.75.12.201.1", 4001, "Első", "Gépház", "aa111", 300);
    c.memPassword = QStringLiteral("titok");
    return c;
}

// The five-letter words of requests, in order.
QList<QByteArray> Words(const QList<QByteArray> &requests)
{
    QList<QByteArray> out;
    for (const QByteArray &r : requests)
        out.append(r.left(5));
    return out;
}

struct PasswordProbe {
    explicit PasswordProbe(TExchangeRig &rig)
    {
        QObject::connect(&rig.exchanges->TavoMessages(), &TTavoMessages::devicePasswordRead,
                         [this](const QByteArray &p) { read.append(p); });
    }
    QList<QByteArray> read;
};

} // namespace

// The device's answer races the 250 ms resend while the main thread is busy:
// an answer that arrived by the resend's due time is handled before the timer
// acts, so the command is not sent again.
TEST(TavoSender, AnAnswerThatArrivedBeforeTheResendWasDueStopsTheResend)
{
    const struct {
        const char *name;
        int answerDelayMs;
        int stallMs;
        int sends;
    } cases[] = {
        {"answered at once", 0, 0, 1},
        {"arrived before the due time, handled after it", kRetryMs - 1, kRetryMs + 50, 1},
        {"arrived at the due time, handled after it", kRetryMs, kRetryMs + 50, 1},
        {"arrived after the due time: resent", kRetryMs + 1, kRetryMs + 50, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TExchangeRig rig;
        TDeviceDouble &dev = rig.AddDevice(FirstTavoDevice());
        dev.TavoAnswerDelay = [&](const QByteArray &, int) { return std::optional<int>(c.answerDelayMs); };
        PasswordProbe probe(rig);
        rig.exchanges->Settings().ReadDevicePassword(kIp, kTavow);
        rig.wire.Stall(c.stallMs);
        rig.wire.RunFor(5000);
        EXPECT_EQ(dev.TavoRequests.size(), c.sends);
        EXPECT_EQ(probe.read, QList<QByteArray>{QByteArray("titok")}) << "the password is read once";
        const TTavoCommandSender *sender = rig.exchanges->Sender();
        EXPECT_TRUE(sender->Finished());
        EXPECT_FALSE(sender->GaveUp());
        EXPECT_FALSE(rig.SenderTexts().contains(QStringLiteral("Túl sok TAVOW hiba")));
    }
}

TEST(TavoSender, AnUnansweredCommandIsResentEvery250MsAndThenGivenUp)
{
    TExchangeRig rig;
    devsim::DeviceConfig cfg = FirstTavoDevice();
    cfg.tavoSilent = true;
    TDeviceDouble &dev = rig.AddDevice(cfg);
    PasswordProbe probe(rig);
    rig.exchanges->Settings().ReadDevicePassword(kIp, kTavow);

    QList<qint64> expected;
    for (int i = 0; i < TTavoCommandSender::kMaxSends; ++i)
        expected.append(qint64(i) * kRetryMs);
    const int giveUpMs = TTavoCommandSender::kMaxSends * kRetryMs;
    rig.wire.RunFor(giveUpMs - 1);
    EXPECT_FALSE(rig.exchanges->Sender()->GaveUp()) << "given up before the last send had its 250 ms";
    rig.wire.RunFor(1);
    EXPECT_TRUE(rig.exchanges->Sender()->GaveUp());
    EXPECT_EQ(rig.SenderTexts().count(QStringLiteral("Túl sok TAVOW hiba")), 1);

    rig.wire.RunFor(5000);
    EXPECT_EQ(rig.TavoSentAtMs(kIp), expected);
    EXPECT_EQ(dev.TavoRequests.size(), TTavoCommandSender::kMaxSends);
    EXPECT_TRUE(probe.read.isEmpty());
    EXPECT_TRUE(rig.exchanges->IsIdle());

    // A new list after the give-up gets its full number of sends again.
    rig.exchanges->Settings().RestartDevice(kIp, kTavow);
    rig.wire.RunFor(5000);
    EXPECT_EQ(Words(dev.TavoRequests.mid(TTavoCommandSender::kMaxSends)),
              QList<QByteArray>(TTavoCommandSender::kMaxSends, QByteArray("CSYRS")));
}

namespace {

struct InfoDevice {
    const char *ip;
    const char *mac;
    std::uint32_t tavow;
    const char *name;
    const char *owner;
    const char *chars;
    std::uint16_t build;
    int ceteiDelayMs;
};

// Lists the devices by a discovery refresh (the table sorted by address),
// then runs the TAVOW information pass to its end.
void RefreshThenInfoPass(TExchangeRig &rig)
{
    rig.exchanges->Discovery().StartRefresh();
    rig.wire.RunFor(10'000);
    bool finished = false;
    QObject::connect(&rig.exchanges->InfoPass(), &TInfoPass::finished, [&] { finished = true; });
    rig.exchanges->InfoPass().Start();
    rig.wire.RunFor(20'000);
    ASSERT_TRUE(finished);
}

// The TAVO devices' requests after the "CETEI" broadcasts.
QList<QByteArray> Reads(const TDeviceDouble &dev)
{
    QList<QByteArray> out;
    for (const QByteArray &r : dev.TavoRequests)
        if (!r.startsWith("CETEI"))
            out.append(r);
    return out;
}

} // namespace

TEST(InfoPass, AsksEveryTavoDeviceInTableOrderAndFillsNameOwnerAndVersion)
{
    TExchangeRig rig;
    // The answers to "CETEI" come in the reverse of the table's order, so a
    // pass that asked in the order of the answers would show.
    const InfoDevice tavo[] = {
        {"10.77.128.21", "0.26.75.12.201.1", 4001, "Első", "Gépház", "aa111", 300, 30},
        {"10.77.128.22", "0.26.75.12.201.2", 4002, "Második", "Raktár", "bb222", 2, 20},
        {"10.77.128.23", "0.26.75.12.201.3", 33, "Harmadik", "Owner3", "cc333", 3, 10},
    };
    std::vector<TDeviceDouble *> devs;
    for (const InfoDevice &d : tavo) {
        devsim::DeviceConfig cfg = TavoDeviceConfig(d.ip, d.mac, d.tavow, d.name, d.owner, d.chars, d.build);
        cfg.tavoVariantTavo = d.tavow == 33; // one answers in the older packet variant
        TDeviceDouble &dev = rig.AddDevice(cfg);
        const int ceteiDelay = d.ceteiDelayMs;
        dev.TavoAnswerDelay = [ceteiDelay](const QByteArray &r, int) {
            return std::optional<int>(r.startsWith("CETEI") ? ceteiDelay : 5);
        };
        devs.push_back(&dev);
    }
    // A device without TAVO between them: its row has no TAVOW address and is dropped.
    rig.AddDevice(PlainDeviceConfig("10.77.128.20", "0.26.75.12.205.1", "a", "a", "AV 1"));

    RefreshThenInfoPass(rig);

    // Each device: name, owner, version, once each.
    const QList<QByteArray> reads{BuildReadCommand(10, 24), BuildReadCommand(34, 24), QByteArray("CSYSI")};
    for (size_t i = 0; i < devs.size(); ++i)
        EXPECT_EQ(Reads(*devs[i]), reads) << tavo[i].ip;

    // Asked in table order: a device's reads all go out before the next one's.
    QStringList asked;
    for (const TSentDatagram &d : rig.wire.Sent())
        if (d.Port == wire::kTavoPort && d.To != QLatin1String("255.255.255.255") && (asked.isEmpty() || asked.last() != d.To))
            asked.append(d.To);
    QStringList tableOrder;
    for (int r = 0; r < rig.table.RowCount(); ++r)
        tableOrder.append(rig.table.Cell(r, ColIp));
    EXPECT_EQ(asked, tableOrder);

    ASSERT_EQ(rig.table.RowCount(), 3);
    for (const InfoDevice &d : tavo) {
        SCOPED_TRACE(d.ip);
        const int r = rig.table.FindDeviceRow(QString::fromLatin1(d.ip), QString(), QString::number(d.tavow));
        ASSERT_GE(r, 0);
        EXPECT_EQ(rig.table.Cell(r, ColDeviceName), QString::fromUtf8(d.name));
        EXPECT_EQ(rig.table.Cell(r, ColOwner), QString::fromUtf8(d.owner));
        EXPECT_EQ(rig.table.Cell(r, ColVersion),
                  QStringLiteral("P:") + QString::fromLatin1(d.chars) + QStringLiteral(" B:") + QString::number(d.build));
    }
    EXPECT_FALSE(rig.host.Busy);
}

TEST(InfoPass, ADeviceThatStopsAnsweringIsGivenUpAndThePassGoesOn)
{
    TExchangeRig rig;
    TDeviceDouble &mute = rig.AddDevice(TavoDeviceConfig("10.77.128.21", "0.26.75.12.201.1", 4001, "Néma", "N", "aa111", 1));
    // It still answers the broadcast, so its row has a TAVOW address.
    mute.TavoAnswerDelay = [](const QByteArray &r, int) { return r.startsWith("CETEI") ? std::optional<int>(0) : std::nullopt; };
    TDeviceDouble &next =
        rig.AddDevice(TavoDeviceConfig("10.77.128.22", "0.26.75.12.201.2", 4002, "Második", "Raktár", "bb222", 2));

    RefreshThenInfoPass(rig);

    EXPECT_EQ(Reads(mute), QList<QByteArray>(TTavoCommandSender::kMaxSends, BuildReadCommand(10, 24)));
    EXPECT_EQ(rig.SenderTexts().count(QStringLiteral("Túl sok TAVOW hiba")), 1);
    EXPECT_EQ(Reads(next).size(), 3);
    const int r = rig.RowOf(QStringLiteral("10.77.128.22"));
    ASSERT_GE(r, 0);
    EXPECT_EQ(rig.table.Cell(r, ColDeviceName), QStringLiteral("Második"));
    EXPECT_EQ(rig.table.Cell(r, ColVersion), QStringLiteral("P:bb222 B:2"));
    EXPECT_TRUE(rig.exchanges->IsIdle());
}

// A device that always answers a little slower than the resend: every read
// goes out twice and every answer comes twice. The second answer to the name
// read arrives while the owner read waits for its answer; it says "ASYRE" as
// the owner's answer would.
TEST(InfoPass, ALateSecondAnswerToTheNameReadIsNotTakenForTheOwner)
{
    GTEST_SKIP() << "Known fault: the command sender takes any \"ASYRE\" from its target as the answer to its current "
                    "read, so the second answer to the resent name read fills the owner cell with the name and "
                    "ends the owner read; answers are not matched to their requests (e.g. by packet number).";
    TExchangeRig rig;
    TDeviceDouble &slow =
        rig.AddDevice(TavoDeviceConfig("10.77.128.21", "0.26.75.12.201.1", 4001, "Első", "Gépház", "aa111", 300));
    slow.TavoAnswerDelay = [](const QByteArray &r, int) { return std::optional<int>(r.startsWith("CETEI") ? 0 : kRetryMs + 10); };

    RefreshThenInfoPass(rig);

    const int r = rig.RowOf(kIp);
    ASSERT_GE(r, 0);
    EXPECT_EQ(rig.table.Cell(r, ColDeviceName), QStringLiteral("Első"));
    EXPECT_EQ(rig.table.Cell(r, ColOwner), QStringLiteral("Gépház"));
    EXPECT_EQ(rig.table.Cell(r, ColVersion), QStringLiteral("P:aa111 B:300"));
}

TEST(DeviceSettings, OnlyTheChangedValuesAreSentThenTheEepromSave)
{
    const QByteArray ownMac("\x00\x1A\x4B\x0C\xC9\x01", 6);
    const QByteArray newMac("\x00\x1A\x4B\x0C\xC9\x7F", 6);
    const TDeviceNetSettings own{kIp, QStringLiteral("10.77.0.254"), QStringLiteral("255.255.0.0"), ownMac};
    const struct {
        const char *name;
        TSettingsChanges wanted;
        QList<QByteArray> sent;
    } cases[] = {
        {"nothing changed", {kIp, own.Gateway, own.Mask, ownMac}, {}},
        {"nothing asked", {}, {}},
        {"the address",
         {QStringLiteral("10.77.128.50"), own.Gateway, own.Mask, ownMac},
         {"CETSI" + AddressToBytes(QStringLiteral("10.77.128.50")), "CSYER"}},
        {"gateway and mask",
         {kIp, QStringLiteral("10.77.0.1"), QStringLiteral("255.255.255.0"), {}},
         {"CETSG" + AddressToBytes(QStringLiteral("10.77.0.1")), "CETSN" + AddressToBytes(QStringLiteral("255.255.255.0")),
          "CSYER"}},
        {"the MAC", {{}, {}, {}, newMac}, {"CETSM" + newMac, "CSYER"}},
        {"everything",
         {QStringLiteral("10.77.128.50"), QStringLiteral("10.77.0.1"), QStringLiteral("255.255.255.0"), newMac},
         {"CETSI" + AddressToBytes(QStringLiteral("10.77.128.50")), "CETSG" + AddressToBytes(QStringLiteral("10.77.0.1")),
          "CETSN" + AddressToBytes(QStringLiteral("255.255.255.0")), "CETSM" + newMac, "CSYER"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TExchangeRig rig;
        devsim::DeviceConfig cfg = FirstTavoDevice();
        TDeviceDouble &dev = rig.AddDevice(cfg);
        const TSettingsChanges changes = ChangedSettings(own, c.wanted);
        const bool sent = rig.exchanges->Settings().SaveSettings(kIp, kTavow, changes);
        rig.wire.RunFor(5000);
        EXPECT_EQ(sent, !c.sent.isEmpty());
        EXPECT_EQ(dev.TavoRequests, c.sent);
        EXPECT_TRUE(rig.exchanges->IsIdle());
        // The device took what was saved: every command was answered in turn.
        const QString wantIp = changes.IP.isEmpty() ? kIp : changes.IP;
        EXPECT_EQ(dev.Address(), wantIp);
        const QByteArray wantMac = changes.MAC.isEmpty() ? ownMac : changes.MAC;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(dev.Model().mac().data()), 6), wantMac);
        EXPECT_FALSE(rig.exchanges->Sender()->GaveUp());
    }
}

TEST(DeviceSettings, RestartIsOneCommandAnsweredOnce)
{
    TExchangeRig rig;
    TDeviceDouble &dev = rig.AddDevice(FirstTavoDevice());
    rig.exchanges->Settings().RestartDevice(kIp, kTavow);
    rig.wire.RunFor(5000);
    EXPECT_EQ(dev.TavoRequests, QList<QByteArray>{QByteArray("CSYRS")});
    EXPECT_TRUE(rig.exchanges->Sender()->Finished());
    EXPECT_FALSE(rig.exchanges->Sender()->GaveUp());
    EXPECT_TRUE(rig.exchanges->IsIdle());
}
