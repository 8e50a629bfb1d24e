// The emulator's plain-text side on the private LAN: discovery, version,
// set-IP, per-segment answering, misbehaviour and the journal.
#include "tests/devsim/lan_fixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>

using namespace devsimtest;
using testlan::Devsim;

namespace {

// Two on the subnets of the two segments and one outside both.
const QString kDev1 = QStringLiteral("10.77.128.10");
const QString kDev2 = QStringLiteral("10.78.128.10");
const QString kDev3 = QStringLiteral("10.99.0.5");

// Runs only inside the private LAN namespace; each test starts its own emulator through sim.
class DevsimPlainLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (testlan::deviceNamespace().isEmpty())
            GTEST_SKIP() << "needs the private LAN of scripts/netns-run.sh";
    }
    // An ASSERT inside a helper returns only from the helper, so the test body goes on after a
    // failed start; the emulator's output is printed to show why.
    void start(const QJsonObject &cfg) { ASSERT_TRUE(sim.start(cfg)) << sim.output().toStdString(); }
    Devsim sim;
};

// Device 1 carries full texts so its replies can be compared byte for byte; the other two differ
// only by name.
QJsonObject threeSegments()
{
    return config({
        device(kDev1, {{QStringLiteral("mac"), QStringLiteral("0.26.75.12.200.3")},
                       {QStringLiteral("owner"), QStringLiteral("Kovács Kft")},
                       {QStringLiteral("name"), QStringLiteral("Őrház")},
                       {QStringLiteral("version"), QStringLiteral("AV 1.2.3")}}),
        device(kDev2, {{QStringLiteral("name"), QStringLiteral("Dev2")}}),
        device(kDev3, {{QStringLiteral("name"), QStringLiteral("Dev3")}}),
    });
}

// Sorted, so replies can be compared whatever order they arrive in.
QStringList senders(const QList<Reply> &replies)
{
    QStringList out;
    for (const Reply &r : replies)
        out.append(r.from);
    out.sort();
    return out;
}

} // namespace

TEST_F(DevsimPlainLan, BroadcastIsAnsweredPerSegment)
{
    start(threeSegments());
    struct Case {
        const char *local;
        QByteArray command;
        QStringList expected;
    } cases[] = {
        // 10.99.x.x lies outside both subnets and sits on the first segment.
        {testlan::kWsAddr0, "X", {kDev1, kDev3}}, {testlan::kWsAddr1, "X", {kDev2}}, {testlan::kWsAddr0, "V", {kDev1, kDev3}},
        {testlan::kWsAddr1, "V", {kDev2}},        {testlan::kWsAddr0, "Y", {}},
    };
    // The local address picks the segment the broadcast goes out on; Y is no known command and
    // must get no reply.
    for (const Case &c : cases) {
        LanClient client(c.local);
        ASSERT_TRUE(client.ok());
        client.broadcast(c.command, 65535);
        const QList<Reply> replies = client.collect(300);
        EXPECT_EQ(senders(replies), c.expected) << c.local << " " << c.command.constData();
        for (const Reply &r : replies) {
            // Plain replies must not look like TAVO ones (source port 65500).
            EXPECT_EQ(r.port, 65535);
            EXPECT_EQ(r.bytes.at(0), 'A');
        }
    }

    LanClient client;
    client.broadcast("X", 65535);
    const QList<Reply> x = from(client.collect(300), kDev1);
    ASSERT_EQ(x.size(), 1);
    // The literal is split after \xE1 because a hex escape would otherwise swallow the following
    // c. The rest is port 1001, status N**I* and x, with owner and name in code page 1250.
    EXPECT_EQ(x[0].bytes, QByteArray("A0.26.75.12.200.3/1001/N**I*/x/Kov\xE1"
                                     "cs Kft/\xD5rh\xE1z"));
    client.broadcast("V", 65535);
    const QList<Reply> v = from(client.collect(300), kDev1);
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v[0].bytes, QByteArray("AV 1.2.3"));
}

TEST_F(DevsimPlainLan, UnicastReachesOnlyTheAddressedDevice)
{
    start(threeSegments());
    LanClient client;
    for (const QString &ip : {kDev1, kDev2, kDev3}) {
        client.sendTo(ip, 65535, "X");
        const QList<Reply> replies = client.collect(250);
        EXPECT_EQ(senders(replies), QStringList{ip});
    }
    // An address no device holds stays silent.
    client.sendTo(QStringLiteral("10.77.128.99"), 65535, "X");
    EXPECT_TRUE(client.collect(250).isEmpty());
}

TEST_F(DevsimPlainLan, SetIpAsksForThePasswordThenMovesTheDevice)
{
    start(config({
        device(kDev1, {{QStringLiteral("mac"), QStringLiteral("10.20.30.40.50.60")},
                       {QStringLiteral("password"), QStringLiteral("a/b|c")}}),
        device(QStringLiteral("10.77.128.11"), {{QStringLiteral("mac"), QStringLiteral("10.20.30.40.50.61")}}),
    }));
    LanClient client;
    const QString moved = QStringLiteral("10.77.128.50");
    struct Step {
        QByteArray command;
        QStringList expectedFrom;
        QByteArray reply;
    } steps[] = {
        {"A10.20.30.40.50.60//10.77.128.50|2a", {kDev1}, "D"},
        {"A10.20.30.40.50.60/a/b/10.77.128.50|2a", {kDev1}, "D"},
        {"A10.20.30.40.50.99//10.77.128.50|2a", {}, ""}, // nobody has that MAC
        {"A10.20.30.40.50.60/a/b|c/10.77.128.50|2a", {kDev1}, "A"},
    };
    // Empty and partial passwords get D from the addressed device, an unknown MAC gets no reply,
    // and only the full a/b|c gets A and moves the device.
    for (const Step &s : steps) {
        client.broadcast(s.command, 65535);
        const QList<Reply> replies = client.collect(300);
        EXPECT_EQ(senders(replies), s.expectedFrom) << s.command.constData();
        for (const Reply &r : replies)
            EXPECT_EQ(r.bytes, s.reply) << s.command.constData();
    }
    // From now on the device answers from its new address, and only there.
    client.broadcast("X", 65535);
    const QList<Reply> after = client.collect(300);
    // The broadcast now finds the new address beside the other device; the old address no longer
    // answers unicast.
    EXPECT_EQ(senders(after), (QStringList{QStringLiteral("10.77.128.11"), moved}));
    client.sendTo(kDev1, 65535, "X");
    EXPECT_TRUE(client.collect(250).isEmpty());
    client.sendTo(moved, 65535, "X");
    EXPECT_EQ(senders(client.collect(250)), QStringList{moved});

    // A device without a password accepts at once.
    client.broadcast("A10.20.30.40.50.61//10.77.128.51|2a", 65535);
    const QList<Reply> open = client.collect(300);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].from, QStringLiteral("10.77.128.11"));
    EXPECT_EQ(open[0].bytes, "A");
}

TEST_F(DevsimPlainLan, Misbehaviour)
{
    // Each device shows one misbehaviour: silent, always dropping, dropping half, late, garbage,
    // malformed, and one with plain answers turned off.
    start(config({
        device(QStringLiteral("10.77.128.20"), {{QStringLiteral("silent"), true}}),
        device(QStringLiteral("10.77.128.21"), {{QStringLiteral("drop"), 1.0}}),
        device(QStringLiteral("10.77.128.22"), {{QStringLiteral("drop"), 0.5}}),
        device(QStringLiteral("10.77.128.23"), {{QStringLiteral("delay_ms"), 400}}),
        device(QStringLiteral("10.77.128.24"), {{QStringLiteral("malformed"), QStringLiteral("garbage")}}),
        device(QStringLiteral("10.77.128.25"), {{QStringLiteral("malformed"), true}}),
        device(QStringLiteral("10.77.128.26"), {{QStringLiteral("plain"), false}}),
    }));
    LanClient client;
    int halfDrop = 0;
    constexpr int kRounds = 30;
    // Thirty unicast rounds against a drop rate of 0.5; accepting 4 to 26 answers keeps chance
    // from failing the test.
    for (int i = 0; i < kRounds; ++i) {
        client.sendTo(QStringLiteral("10.77.128.22"), 65535, "X");
        halfDrop += int(client.collect(30).size());
    }
    EXPECT_GT(halfDrop, 3);
    EXPECT_LT(halfDrop, kRounds - 3);

    const qint64 sent = client.nowMs();
    client.broadcast("X", 65535);
    const QList<Reply> replies = client.collect(700);
    EXPECT_TRUE(from(replies, QStringLiteral("10.77.128.20")).isEmpty());
    EXPECT_TRUE(from(replies, QStringLiteral("10.77.128.21")).isEmpty());
    EXPECT_TRUE(from(replies, QStringLiteral("10.77.128.26")).isEmpty());
    const QList<Reply> late = from(replies, QStringLiteral("10.77.128.23"));
    ASSERT_EQ(late.size(), 1);
    // Allows up to 20 ms less than the configured 400 ms delay.
    EXPECT_GE(late[0].atMs - sent, 380);
    ASSERT_EQ(from(replies, QStringLiteral("10.77.128.24")).size(), 1);
    const QList<Reply> shortReply = from(replies, QStringLiteral("10.77.128.25"));
    ASSERT_EQ(shortReply.size(), 1);
    // Four slashes instead of five: the reply is short of one field.
    EXPECT_EQ(shortReply[0].bytes.count('/'), 4);
}

TEST_F(DevsimPlainLan, AnswerSpreadDelaysEveryReplyWithinTheWindow)
{
    QList<QJsonObject> devs;
    for (int i = 0; i < 40; ++i)
        devs.append(device(QStringLiteral("10.77.130.%1").arg(i + 1)));
    // Forty devices with a 300 ms answer spread.
    start(config(devs, 300));
    LanClient client;
    const qint64 sent = client.nowMs();
    client.broadcast("X", 65535);
    const QList<Reply> replies = client.waitFor(40, 2000);
    ASSERT_EQ(replies.size(), 40);
    qint64 first = replies.front().atMs, last = replies.front().atMs;
    for (const Reply &r : replies) {
        first = std::min(first, r.atMs);
        last = std::max(last, r.atMs);
    }
    EXPECT_GT(last - first, 100) << "replies should be spread, not bunched";
    // Every reply must arrive within 600 ms of sending: the 300 ms window plus room for
    // scheduling.
    EXPECT_LE(last - sent, 600);
}

TEST_F(DevsimPlainLan, JournalRecordsEveryDatagram)
{
    start(threeSegments());
    LanClient client;
    client.broadcast("X", 65535);
    // A binary payload holding markup, to check that the journal keeps the raw bytes.
    client.sendTo(kDev2, 65535, QByteArray("\x01\xFF<b>", 5));
    client.collect(200);
    QList<testlan::JournalEntry> entries;
    // Written while the emulator runs, not only at exit, and without being asked.
    ASSERT_TRUE(testlan::pumpUntil(
        [&] {
            entries = sim.journalFile();
            return entries.size() >= 2;
        },
        5000));
    // Exactly the two datagrams, in sending order; the replies are counted separately and add no
    // entries.
    ASSERT_EQ(entries.size(), 2);
    const testlan::JournalEntry &b = entries[0];
    EXPECT_EQ(b.proto, QStringLiteral("udp"));
    EXPECT_TRUE(b.src.startsWith(QStringLiteral("10.77.0.1:")));
    EXPECT_EQ(b.dst, QStringLiteral("255.255.255.255:65535"));
    EXPECT_EQ(b.iface, QStringLiteral("dev0"));
    EXPECT_EQ(b.bytes, "X");
    // The text field holds the bytes as Latin-1 characters, one per byte.
    EXPECT_EQ(b.raw.value(QStringLiteral("text")).toString(), QStringLiteral("X"));
    EXPECT_GE(b.timeMs, 0);
    const testlan::JournalEntry &u = entries[1];
    EXPECT_EQ(u.dst, QStringLiteral("10.78.128.10:65535"));
    EXPECT_EQ(u.bytes, QByteArray("\x01\xFF<b>", 5));
    EXPECT_EQ(u.raw.value(QStringLiteral("text")).toString(), QString::fromLatin1("\x01\xFF<b>", 5));
    EXPECT_GE(u.timeMs, b.timeMs);

    sim.stop();
    // The broadcast is answered by the two devices on the first segment and the binary datagram by
    // none, hence two of each.
    EXPECT_TRUE(sim.output().contains(QStringLiteral("udp received=2"))) << sim.output().toStdString();
    EXPECT_TRUE(sim.output().contains(QStringLiteral("replies sent=2"))) << sim.output().toStdString();
}

// Asked for, the journal is on disk at once: what was sent before the
// request, also what still waited in the emulator's sockets. A request that
// only answered would leave most rounds short of the periodic write.
TEST_F(DevsimPlainLan, JournalIsWrittenOnRequestWithEverythingSentBefore)
{
    start(threeSegments());
    LanClient client;
    LanClient second(testlan::kWsAddr1);
    ASSERT_TRUE(client.ok() && second.ok());
    qsizetype expected = 0;
    // Each round sends three datagrams from two sockets, one a TAVO request to port 65500 carrying
    // the round number, then asks for a flush and expects the file to hold every one so far.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Both sockets, and more than one datagram a round on the plain one.
        client.sendTo(kDev1, 65535, "V");
        client.sendTo(kDev3, 65535, "Y");
        second.sendTo(kDev2, 65500, tavoRequest(255, "CETEI", std::uint8_t(round)));
        expected += 3;
        ASSERT_TRUE(sim.flushJournal());
        const QList<testlan::JournalEntry> entries = sim.journalFile();
        ASSERT_EQ(entries.size(), expected);
        // One more CETEI entry each round.
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto &e) { return e.word == QStringLiteral("CETEI"); }),
                  round + 1);
        // The emulator confirms each flush on its output with the running count.
        EXPECT_TRUE(sim.output().endsWith(QStringLiteral("devsim journal flushed: entries=%1\n").arg(expected)))
            << sim.output().right(200).toStdString();
    }
    // The journal the tests read asks the same way.
    client.sendTo(kDev1, 65535, "X");
    // journal() asks for a flush before reading, so the X just sent is already counted.
    EXPECT_EQ(sim.journal().size(), expected + 1);

    sim.stop();
    // Once stopped, a flush request fails, but the file from the last write still reads back in
    // full.
    EXPECT_FALSE(sim.flushJournal()) << "nobody left to ask";
    EXPECT_EQ(sim.journal().size(), expected + 1);
}

TEST_F(DevsimPlainLan, BadConfigIsRefusedWithTheReason)
{
    // A drop rate of 3 is above 1, and two devices on one address are refused as well, each with
    // its reason on the emulator's output.
    EXPECT_FALSE(sim.start(config({device(QStringLiteral("10.77.128.1"), {{QStringLiteral("drop"), 3}})})));
    EXPECT_TRUE(sim.output().contains(QStringLiteral("\"drop\""))) << sim.output().toStdString();
    EXPECT_FALSE(sim.start(config({device(kDev1), device(kDev1)})));
    EXPECT_TRUE(sim.output().contains(QStringLiteral("share the address"))) << sim.output().toStdString();
}
