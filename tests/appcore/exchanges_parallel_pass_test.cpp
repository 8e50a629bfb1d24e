// The TAVOW information pass asking several devices at once, on the loopback
// wire: each device gets the window's requests in the window's order with its
// own resends and give-up, answers reach the device's own list, no more than
// N devices are asked at a time, and the table ends as the window's pass
// leaves it.
#include "tests/common/ExchangeRig.h"

#include "tavo/TavoCommandSender.h"
#include "tavo/TavoCommands.h"
#include "tavo/TavoWire.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace ardel;
using namespace ardel::test;

namespace {

constexpr int kRetryMs = TTavoCommandSender::kRetryMs;

// How a device behaves towards the reads (the "CETEI" is always answered at once).
enum class Kind {
    Prompt,    // answers every read after its delay
    Mute,      // answers no read: given up
    Lossy,     // ignores its 1st and 4th read request
    WrongWord, // answers its first name read with "ASYSI", the rest rightly
    NoNumbers, // answers with packet number 77 whatever it was asked with
};

struct Dev {
    const char *ip;
    std::uint32_t tavow;
    const char *name;
    const char *owner;
    Kind kind;
    int delayMs;
};

const Dev kMixed[] = {
    {"10.77.128.21", 4001, "Első", "Gépház", Kind::Prompt, 5},
    {"10.77.128.22", 4002, "Néma", "N", Kind::Mute, 5},
    {"10.77.128.23", 4003, "Harmadik", "Raktár", Kind::Lossy, 5},
    {"10.77.128.24", 4004, "Negyedik", "Iroda", Kind::WrongWord, 7},
    {"10.77.128.25", 4005, "Ötödik", "Pince", Kind::NoNumbers, 3},
    {"10.77.128.26", 4006, "Hatodik", "Tető", Kind::Prompt, 40},
    {"10.77.128.27", 4007, "Hetedik", "Udvar", Kind::Prompt, 1},
    {"10.77.128.28", 4008, "Nyolcadik", "Kert", Kind::Mute, 5},
    {"10.77.128.29", 4009, "Kilencedik", "Garázs", Kind::Lossy, 12},
};

QByteArray MacOf(int i)
{
    return QStringLiteral("0.26.75.12.201.%1").arg(i + 1).toLatin1();
}

void AddDevices(TExchangeRig &rig, const Dev *devs, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const Dev &d = devs[i];
        TDeviceDouble &dev =
            rig.AddDevice(TavoDeviceConfig(d.ip, MacOf(int(i)).constData(), d.tavow, d.name, d.owner, "ab123", 7));
        const Kind kind = d.kind;
        const int delay = d.delayMs;
        dev.TavoAnswerDelay = [kind, delay](const QByteArray &r, int nth) -> std::optional<int> {
            if (r.startsWith("CETEI"))
                return 0;
            // The broadcasts are requests 0..2.
            const int read = nth - TInfoPass::kBroadcasts;
            if (kind == Kind::Mute || (kind == Kind::Lossy && (read == 0 || read == 3)))
                return std::nullopt;
            return delay;
        };
        if (kind == Kind::WrongWord)
            dev.TavoAnswerData = [](const QByteArray &r, int nth, const QByteArray &answer) {
                return r.startsWith("CSYRE") && nth == TInfoPass::kBroadcasts ? QByteArray("ASYSI") + answer.mid(5) : answer;
            };
        if (kind == Kind::NoNumbers)
            dev.TavoAnswerNumber = 77;
    }
    // A device without a TAVO side between them: passed over, then dropped.
    rig.AddDevice(PlainDeviceConfig("10.77.128.30", "0.26.75.12.205.1", "a", "a", "AV 1"));
}

// Lists the devices (the rows sorted by address), then runs the TAVOW pass
// asking `parallel` devices at once; 0: the window's pass, untouched.
void RefreshThenPass(TExchangeRig &rig, int parallel)
{
    rig.exchanges->Discovery().StartRefresh();
    rig.wire.RunFor(10'000);
    int finished = 0;
    QObject::connect(&rig.exchanges->InfoPass(), &TInfoPass::finished, [&] { ++finished; });
    if (parallel > 0)
        rig.exchanges->InfoPass().SetParallel(parallel);
    rig.exchanges->InfoPass().Start();
    rig.wire.RunFor(30'000);
    ASSERT_EQ(finished, 1);
    EXPECT_FALSE(rig.exchanges->InfoPass().Running());
    EXPECT_TRUE(rig.exchanges->IsIdle());
    EXPECT_FALSE(rig.host.Busy);
}

QList<QStringList> Rows(const TExchangeRig &rig)
{
    QList<QStringList> rows;
    for (int r = 0; r < rig.table.RowCount(); ++r)
        rows.append(rig.table.RowCells(r));
    return rows;
}

// Every device's requests after the broadcasts, in the order it got them.
QList<QList<QByteArray>> Reads(const TExchangeRig &rig)
{
    QList<QList<QByteArray>> out;
    for (const auto &dev : rig.devices) {
        QList<QByteArray> reads;
        for (const QByteArray &r : dev->TavoRequests)
            if (!r.startsWith("CETEI"))
                reads.append(r);
        out.append(reads);
    }
    return out;
}

// The packets that went out, as bytes.
QList<QByteArray> Wire(const TExchangeRig &rig)
{
    QList<QByteArray> out;
    for (const TSentDatagram &d : rig.wire.Sent())
        out.append(d.To.toLatin1() + ' ' + QByteArray::number(d.Port) + ' ' + d.Data.toHex());
    return out;
}

// The devices the pass started on, sorted.
QStringList Asked(const TExchangeRig &rig)
{
    QStringList out = rig.host.Lines.filter(QRegularExpression(QStringLiteral("^TAVOW infolekérés: ")));
    out.sort();
    return out;
}

} // namespace

TEST(ParallelPass, EndsWithTheWindowsTableAndAsksEachDeviceAsTheWindowDoes)
{
    TExchangeRig window;
    AddDevices(window, kMixed, std::size(kMixed));
    RefreshThenPass(window, 0);

    // The table the window's pass leaves: the rules above did bite.
    const int mute = window.RowOf(QStringLiteral("10.77.128.22"));
    ASSERT_GE(mute, 0);
    EXPECT_EQ(window.table.Cell(mute, ColDeviceName), QString());
    const int wrong = window.RowOf(QStringLiteral("10.77.128.24"));
    ASSERT_GE(wrong, 0);
    EXPECT_EQ(window.table.Cell(wrong, ColDeviceName), QStringLiteral("Negyedik"));
    EXPECT_EQ(window.RowOf(QStringLiteral("10.77.128.30")), -1);
    EXPECT_EQ(window.SenderTexts().count(QStringLiteral("Túl sok TAVOW hiba")), 2);

    for (const int n : {1, 2, 4, 16}) {
        SCOPED_TRACE(n);
        TExchangeRig rig;
        AddDevices(rig, kMixed, std::size(kMixed));
        RefreshThenPass(rig, n);
        EXPECT_EQ(Rows(rig), Rows(window));
        EXPECT_EQ(Reads(rig), Reads(window)) << "each device: the same requests in the same order, resends included";
        EXPECT_EQ(rig.SenderTexts().count(QStringLiteral("Túl sok TAVOW hiba")), 2);
        EXPECT_EQ(Asked(rig), Asked(window));
        EXPECT_EQ(rig.host.Lines.count(QStringLiteral("TAVO info kérés vége.")), 1);
        if (n == 1) {
            // One at a time is the window's pass itself, packet for packet.
            EXPECT_EQ(Wire(rig), Wire(window));
            EXPECT_EQ(rig.host.Lines, window.host.Lines);
        }
    }
}

TEST(ParallelPass, AnEmptyTableEndsAsTheWindowsPassDoes)
{
    TExchangeRig window;
    RefreshThenPass(window, 0);
    TExchangeRig rig;
    RefreshThenPass(rig, 8);
    EXPECT_EQ(rig.host.Lines, window.host.Lines);
    EXPECT_TRUE(rig.host.Lines.contains(QStringLiteral("Üres lista")));
}

TEST(ParallelPass, AsksAtMostNDevicesAtOnceAndKeepsNBusy)
{
    std::vector<Dev> devs;
    static const char *ips[] = {"10.77.128.31", "10.77.128.32", "10.77.128.33", "10.77.128.34", "10.77.128.35",
                                "10.77.128.36", "10.77.128.37", "10.77.128.38", "10.77.128.39", "10.77.128.40"};
    for (int i = 0; i < 10; ++i)
        devs.push_back({ips[i], std::uint32_t(5000 + i), "N", "O", i == 4 ? Kind::Mute : Kind::Prompt, 5});
    for (const int n : {1, 3, 16}) {
        SCOPED_TRACE(n);
        TExchangeRig rig;
        AddDevices(rig, devs.data(), devs.size());
        rig.exchanges->Discovery().StartRefresh();
        rig.wire.RunFor(10'000);
        TInfoPass &pass = rig.exchanges->InfoPass();
        pass.SetParallel(n);
        pass.Start();
        int most = 0;
        qint64 endMs = -1;
        for (int ms = 0; ms < 10'000 && (pass.BroadcastGapRunning() || pass.Running()); ++ms) {
            rig.wire.RunFor(1);
            most = std::max(most, pass.DevicesAsked());
            endMs = ms + 1;
        }
        ASSERT_FALSE(pass.Running());
        EXPECT_EQ(most, n == 1 ? 0 : std::min(n, 10)) << "the shared sender asks when one at a time";
        // Ten devices of three 5 ms answers each, one of them given up after
        // 750 ms; with N at once the rest go on meanwhile.
        const int broadcastsMs = TInfoPass::kBroadcasts * TInfoPass::kBroadcastGapMs;
        if (n == 1) {
            EXPECT_GE(endMs, broadcastsMs + 9 * 15 + 3 * kRetryMs);
        } else {
            EXPECT_LE(endMs, broadcastsMs + 3 * kRetryMs + 50);
        }
    }
}

TEST(ParallelPass, EachDeviceHasItsOwnResendsAndGiveUp)
{
    // Asked together: a device that never answers its reads, one that
    // ignores its first name read, one that answers at once.
    const Dev devs[] = {
        {"10.77.128.41", 4041, "Néma", "N", Kind::Mute, 0},
        {"10.77.128.42", 4042, "Veszít", "V", Kind::Lossy, 5},
        {"10.77.128.43", 4043, "Gyors", "Gy", Kind::Prompt, 5},
    };
    TExchangeRig rig;
    AddDevices(rig, devs, std::size(devs));
    rig.exchanges->Discovery().StartRefresh();
    rig.wire.RunFor(10'000);
    TInfoPass &pass = rig.exchanges->InfoPass();
    pass.SetParallel(3);
    const qint64 startMs = rig.wire.MsSinceStart(rig.wire.NowNs());
    pass.Start();
    rig.wire.RunFor(10'000);
    ASSERT_FALSE(pass.Running());

    const qint64 t0 = startMs + TInfoPass::kBroadcasts * TInfoPass::kBroadcastGapMs;
    // The mute one: three sends 250 ms apart, then given up.
    EXPECT_EQ(rig.TavoSentAtMs(QStringLiteral("10.77.128.41")), (QList<qint64>{t0, t0 + kRetryMs, t0 + 2 * kRetryMs}));
    // The lossy one: its name read resent on its own timer, 250 ms after its
    // first send; its version read (its 4th request, also lost) 250 ms after
    // that went out; meanwhile the prompt one was done long ago.
    EXPECT_EQ(rig.TavoSentAtMs(QStringLiteral("10.77.128.42")),
              (QList<qint64>{t0, t0 + kRetryMs, t0 + kRetryMs + 5, t0 + kRetryMs + 10, t0 + 2 * kRetryMs + 10}));
    EXPECT_EQ(rig.TavoSentAtMs(QStringLiteral("10.77.128.43")), (QList<qint64>{t0, t0 + 5, t0 + 10}));
    EXPECT_EQ(rig.SenderTexts().count(QStringLiteral("Túl sok TAVOW hiba")), 1);

    const int lossy = rig.RowOf(QStringLiteral("10.77.128.42"));
    ASSERT_GE(lossy, 0);
    EXPECT_EQ(rig.table.Cell(lossy, ColDeviceName), QStringLiteral("Veszít"));
    EXPECT_EQ(rig.table.Cell(lossy, ColOwner), QStringLiteral("V"));
    EXPECT_EQ(rig.table.Cell(lossy, ColVersion), QStringLiteral("P:ab123 B:7"));
}

// A device that answers a little slower than the resend: every read goes out
// twice and every answer comes twice. The second answer to the name read
// arrives while the owner read waits; it says "ASYRE" as the owner's answer
// would, but carries the name read's packet number.
TEST(ParallelPass, ALateSecondAnswerToTheNameReadIsNotTakenForTheOwner)
{
    for (const bool returnsNumbers : {true, false}) {
        SCOPED_TRACE(returnsNumbers ? "the device returns the packet numbers" : "it does not");
        TExchangeRig rig;
        TDeviceDouble &slow =
            rig.AddDevice(TavoDeviceConfig("10.77.128.21", "0.26.75.12.201.1", 4001, "Első", "Gépház", "aa111", 300));
        slow.TavoAnswerDelay = [](const QByteArray &r, int) {
            return std::optional<int>(r.startsWith("CETEI") ? 0 : kRetryMs + 10);
        };
        if (!returnsNumbers)
            slow.TavoAnswerNumber = 1;
        TDeviceDouble &other =
            rig.AddDevice(TavoDeviceConfig("10.77.128.22", "0.26.75.12.201.2", 4002, "Második", "Raktár", "bb222", 2));
        other.TavoAnswerDelay = [](const QByteArray &, int) { return std::optional<int>(3); };
        RefreshThenPass(rig, 2);

        const int r = rig.RowOf(QStringLiteral("10.77.128.21"));
        ASSERT_GE(r, 0);
        EXPECT_EQ(rig.table.Cell(r, ColDeviceName), QStringLiteral("Első"));
        if (returnsNumbers) {
            EXPECT_EQ(rig.table.Cell(r, ColOwner), QStringLiteral("Gépház"));
            EXPECT_EQ(rig.SenderTexts().filter(QRegularExpression(QStringLiteral("^Korábbi kérés válasza, sorszám: "))).size(), 1)
                << "the second answer to the name read (the owner read's comes while the version is asked)";
        } else {
            // Without numbers only the word tells: the window's fault remains.
            EXPECT_EQ(rig.table.Cell(r, ColOwner), QStringLiteral("Első"));
        }
        EXPECT_EQ(rig.table.Cell(r, ColVersion), QStringLiteral("P:aa111 B:300"));
        const int o = rig.RowOf(QStringLiteral("10.77.128.22"));
        ASSERT_GE(o, 0);
        EXPECT_EQ(rig.table.Cell(o, ColOwner), QStringLiteral("Raktár"));
    }
}

// Answers are matched by the sender's address: an answer with the right word
// and packet number from an address that is not being asked changes nothing,
// and devices asked together each get their own texts.
TEST(ParallelPass, AnAnswerCountsOnlyForTheDeviceAtItsSenderAddress)
{
    TExchangeRig rig;
    TDeviceDouble &a = rig.AddDevice(TavoDeviceConfig("10.77.128.21", "0.26.75.12.201.1", 4001, "Első", "Gépház", "aa111", 1));
    TDeviceDouble &b = rig.AddDevice(TavoDeviceConfig("10.77.128.22", "0.26.75.12.201.2", 4002, "Második", "Raktár", "bb222", 2));
    // Both answer each read 20 ms after it: their answers interleave.
    for (TDeviceDouble *d : {&a, &b})
        d->TavoAnswerDelay = [](const QByteArray &r, int) { return std::optional<int>(r.startsWith("CETEI") ? 0 : 20); };
    rig.exchanges->Discovery().StartRefresh();
    rig.wire.RunFor(10'000);
    TInfoPass &pass = rig.exchanges->InfoPass();
    pass.SetParallel(2);
    pass.Start();
    rig.wire.RunFor(TInfoPass::kBroadcasts * TInfoPass::kBroadcastGapMs + 10);
    ASSERT_EQ(pass.DevicesAsked(), 2);

    // An "ASYRE" from an address nobody asks, with the first device's TAVOW
    // address and the packet number of its name read.
    const TTavoCommandSender *asking = pass.SenderFor(QStringLiteral("10.77.128.21"));
    ASSERT_NE(asking, nullptr);
    TTAVOProtocol codec;
    codec.Cimzett = 250;
    codec.Felado = 4001;
    codec.CsomagSorszam = asking->NumberOf(0);
    QByteArray stray;
    codec.EncodeTAVOW(QByteArray("ASYRE") + QByteArray("Idegen").leftJustified(24, '\0'), stray);
    TDatagram d;
    d.Data = stray;
    d.Peer = QStringLiteral("10.77.128.99");
    d.PeerPort = wire::kTavoPort;
    d.LocalAddress = rig.wire.LocalAddresses().value(0);
    d.StampNs = rig.wire.NowNs();
    rig.wire.Arrive(d);
    rig.wire.RunFor(1);
    EXPECT_EQ(asking->CurrentTag(), 1) << "still waiting for its own name read";

    rig.wire.RunFor(10'000);
    ASSERT_FALSE(pass.Running());
    for (const auto &[ip, name, owner] :
         {std::tuple{"10.77.128.21", "Első", "Gépház"}, std::tuple{"10.77.128.22", "Második", "Raktár"}}) {
        const int r = rig.RowOf(QString::fromLatin1(ip));
        ASSERT_GE(r, 0);
        EXPECT_EQ(rig.table.Cell(r, ColDeviceName), QString::fromUtf8(name));
        EXPECT_EQ(rig.table.Cell(r, ColOwner), QString::fromUtf8(owner));
    }
    EXPECT_EQ(a.TavoRequests.size(), TInfoPass::kBroadcasts + 3);
    EXPECT_EQ(b.TavoRequests.size(), TInfoPass::kBroadcasts + 3);
}
