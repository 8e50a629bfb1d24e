/*
 * Drives a TTavoCommandSender through a Recorder that logs every send, log line and OnStep call
 * into one ordered event list. The fixture connects the sender to a TTAVOProtocol codec and to the
 * Recorder, then starts a command list with Start. Tick fires the sender's timer on the spot, so
 * retry and give-up paths run without waiting, except in the first test, which waits in real time
 * to check the spacing. Each test compares the whole event list and then checks CurrentTag,
 * ErrorCount, Finished and whether the timer is active.
 */
#include "net/DatagramSender.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoCommandSender.h"
#include "net/DueTimer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ardel;

namespace {

const QString kIp = QStringLiteral("10.77.128.5");
// Steps run by Start or by a timer tick pass an empty source, so their mismatch line is this
// prefix, a comma and then the target IP.
const QString kNotIp = QStringLiteral("Nem jó az IP (src, dest): ");

// Everything the sender does, in order: "line:<text>", "send:<word>@<host>",
// "step:<finished>".
struct Recorder : TDatagramSender {
    // events is the one ordered log that tests compare; sendTimes and lineTimes hold milliseconds
    // since construction and are used only by the timing checks.
    QStringList events;
    QList<qint64> sendTimes;
    QList<qint64> lineTimes;
    QList<QByteArray> packets;
    QStringList badLines;
    QElapsedTimer clock;

    Recorder() { clock.start(); }

    void BroadcastText(const QByteArray &, quint16) override { events << QStringLiteral("broadcast"); }
    void SendText(const QString &host, const QByteArray &text, quint16 port) override
    {
        TTAVOProtocol rx;
        QByteArray data;
        rx.DecodeTAVOW(text, data);
        events << QStringLiteral("send:%1@%2:%3").arg(QString::fromLatin1(data.left(5)), host).arg(port);
        packets << text;
        sendTimes << clock.elapsed();
    }
    void Line(const QString &line)
    {
        // The stamp "hh:mm:ss:zzz: " is exactly 14 characters, which is what mid(14) cuts off.
        // Lines without it are still logged and are also collected for TearDown to report.
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d: "));
        if (!stamp.match(line).hasMatch())
            badLines << line;
        events << QStringLiteral("line:") + line.mid(14);
        lineTimes << clock.elapsed();
    }
    // Counts only exact whole-string matches, so a prefix or a partial event is never counted.
    int Count(const QString &event) const { return int(events.count(event)); }
};

struct SenderFixture : ::testing::Test {
    Recorder rec;
    TTAVOProtocol codec;
    // rec is declared before sender, so the log lambda's target exists before the sender is built.
    TTavoCommandSender sender{[this](const QString &line) { rec.Line(line); }};
    int steps = 0;

    void SetUp() override
    {
        // Cimzett is 255 here, but packets decode to the address given to SetTarget, as the tests
        // check.
        codec.TAVOMode = TTAVOMode::PMDecodeBothEncodeTAVOW;
        codec.Cimzett = 255;
        codec.CsomagSorszam = 1;
        sender.SetComms(&rec);
        sender.SetProtocol(&codec);
        sender.OnStep = [this] {
            ++steps;
            rec.events << (sender.Finished() ? QStringLiteral("step:finished") : QStringLiteral("step:waiting"));
        };
    }
    // Every test fails here if any log line lacked the stamp.
    void TearDown() override { EXPECT_TRUE(rec.badLines.isEmpty()) << rec.badLines.join(u'|').toStdString(); }

    // Delivers the pending timer tick at once, as the event loop would 250 ms
    // after the last send. False when no tick is pending.
    bool Tick()
    {
        // Stopping the timer first makes the tick behave like one firing. The timeout signal is
        // then emitted with a direct connection, so the sender's slot finishes before Tick
        // returns.
        if (!sender.Timer()->isActive())
            return false;
        sender.Timer()->stop();
        return QMetaObject::invokeMethod(sender.Timer(), "timeout", Qt::DirectConnection);
    }
    // The first Step has an empty source, so it logs the IP mismatch and sends the first command
    // under the resend line.
    void Start(const QList<QPair<QByteArray, int>> &commands, const QString &ip = kIp, quint32 address = 0x00012345)
    {
        sender.SetTarget(ip, address);
        for (const auto &c : commands)
            sender.AddCommand(c.first, c.second);
        sender.Step(QString(), QString());
    }
};

// Every send in these tests goes to port 65500.
QString Send(const char *word, const QString &host = kIp)
{
    return QStringLiteral("send:%1@%2:65500").arg(QLatin1String(word), host);
}
QString Line(const QString &text)
{
    return QStringLiteral("line:") + text;
}

} // namespace

TEST_F(SenderFixture, SilentDeviceGetsThreeSendsThenGivesUp)
{
    Start({{QByteArrayLiteral("CSYRE\x0a\x00\x18"), 1}, {QByteArrayLiteral("CSYSI"), 0}});
    // Allows 3000 ms of real time for three intervals of about 250 ms each.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.Count(Line(QStringLiteral("Túl sok TAVOW hiba"))) > 0; }, 3000));
    // If another tick fired after the give-up line, it would add events and break the exact
    // comparison below.
    QTest::qWait(400); // nothing may follow

    const QString resend = Line(QStringLiteral("TAVOW parancsújraküldés: CSYRE"));
    const QString notIp = Line(kNotIp + QStringLiteral(", ") + kIp);
    const QStringList expected = {
        notIp,
        resend,
        Send("CSYRE"),
        QStringLiteral("step:waiting"),
        notIp,
        resend,
        Send("CSYRE"),
        QStringLiteral("step:waiting"),
        notIp,
        resend,
        Send("CSYRE"),
        QStringLiteral("step:waiting"),
        notIp,
        Line(QStringLiteral("Túl sok TAVOW hiba")),
        QStringLiteral("step:finished"),
    };
    EXPECT_EQ(rec.events, expected);
    ASSERT_EQ(rec.sendTimes.size(), 3);
    // 240 leaves some tolerance below the 250 ms interval.
    EXPECT_GE(rec.sendTimes[1] - rec.sendTimes[0], 240);
    EXPECT_GE(rec.sendTimes[2] - rec.sendTimes[1], 240);
    EXPECT_GE(rec.lineTimes.last() - rec.sendTimes[2], 240);
    EXPECT_EQ(sender.CurrentTag(), -1);
    EXPECT_TRUE(sender.Finished());
    // Giving up resets ErrorCount to 0 and stops the timer.
    EXPECT_EQ(sender.ErrorCount(), 0);
    EXPECT_FALSE(sender.Timer()->isActive());
    // Each resend carries the same full payload and the address passed to SetTarget in Start.
    for (const QByteArray &p : rec.packets) {
        TTAVOProtocol rx;
        QByteArray data;
        rx.DecodeTAVOW(p, data);
        EXPECT_EQ(data, QByteArrayLiteral("CSYRE\x0a\x00\x18"));
        EXPECT_EQ(rx.Cimzett, 0x00012345u);
    }
}

TEST_F(SenderFixture, ThreeCommandsAnsweredAtOnceThenStaleTick)
{
    Start({{QByteArrayLiteral("CSYRE\x0a\x00\x18"), 1},
           {QByteArrayLiteral("CSYRE\x22\x00\x18"), 2},
           {QByteArrayLiteral("CSYSI"), 0}});
    // After Start, ErrorCount is already 1 because the empty source did not match. The first
    // matching reply then resets it to 0.
    EXPECT_EQ(sender.ErrorCount(), 1);
    EXPECT_EQ(sender.CurrentTag(), 1);
    sender.Step(kIp, QStringLiteral("ASYRE"));
    EXPECT_EQ(sender.ErrorCount(), 0);
    EXPECT_EQ(sender.CurrentTag(), 2);
    sender.Step(kIp, QStringLiteral("ASYRE"));
    EXPECT_EQ(sender.CurrentTag(), 0);
    sender.Step(kIp, QStringLiteral("ASYSI"));
    EXPECT_EQ(sender.CurrentTag(), -1);
    EXPECT_TRUE(sender.Finished());
    // Finishing the list does not stop the timer. The tick that follows is handled as a
    // finished-list tick: it logs the mismatch line and one more step:finished.
    EXPECT_TRUE(sender.Timer()->isActive()); // still running from the last send
    ASSERT_TRUE(Tick());

    const QString notIp = Line(kNotIp + QStringLiteral(", ") + kIp);
    const QStringList expected = {
        notIp,
        Line(QStringLiteral("TAVOW parancsújraküldés: CSYRE")),
        Send("CSYRE"),
        QStringLiteral("step:waiting"),
        Line(QStringLiteral("TAVOW parancsküldés: CSYRE")),
        Send("CSYRE"),
        QStringLiteral("step:waiting"),
        Line(QStringLiteral("TAVOW parancsküldés: CSYSI")),
        Send("CSYSI"),
        QStringLiteral("step:waiting"),
        QStringLiteral("step:finished"),
        notIp,
        QStringLiteral("step:finished"),
    };
    EXPECT_EQ(rec.events, expected);
    // Five OnStep calls: one from Start, three from replies and one from the stale tick.
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(sender.ErrorCount(), 1);
    EXPECT_FALSE(sender.Timer()->isActive());
    EXPECT_FALSE(Tick());

    TTAVOProtocol rx;
    QByteArray data;
    // The second packet is the second command, so its payload and not only the word has to match.
    rx.DecodeTAVOW(rec.packets.value(1), data);
    EXPECT_EQ(data, QByteArrayLiteral("CSYRE\x22\x00\x18"));
}

// After an advance a command is sent once, then resent three times; a last
// command already resent three times is given up by the stale tick.
TEST_F(SenderFixture, SendLimitsAfterAdvanceAndOnFinishedList)
{
    // The reply to CSYSI sends CSYRS once. Three ticks resend it, and the fourth tick gives up
    // without restarting the timer, so the fifth Tick returns false. The limit of 10 only guards
    // against an endless loop.
    Start({{QByteArrayLiteral("CSYSI"), 0}, {QByteArrayLiteral("CSYRS"), 0}});
    sender.Step(kIp, QStringLiteral("ASYSI"));
    int ticks = 0;
    while (Tick() && ticks < 10)
        ++ticks;
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(rec.Count(Send("CSYRS")), 4);
    EXPECT_EQ(rec.Count(Line(QStringLiteral("TAVOW parancsújraküldés: CSYRS"))), 3);
    EXPECT_EQ(rec.Count(Line(QStringLiteral("Túl sok TAVOW hiba"))), 1);
    EXPECT_EQ(sender.CurrentTag(), -1);

    rec.events.clear();
    // Reuses the sender after it gave up. Start plus two ticks makes three unanswered sends, which
    // raises ErrorCount to 3.
    Start({{QByteArrayLiteral("CSYER"), 3}});
    ASSERT_TRUE(Tick());
    ASSERT_TRUE(Tick());
    EXPECT_EQ(sender.ErrorCount(), 3);
    sender.Step(kIp, QStringLiteral("ASYER")); // answer to the third send
    EXPECT_TRUE(sender.Finished());
    // The list is already finished, yet this tick still logs the give-up line once, ends with
    // step:finished, clears ErrorCount and leaves the timer idle.
    ASSERT_TRUE(Tick());
    EXPECT_EQ(rec.Count(Send("CSYER")), 3);
    EXPECT_EQ(rec.Count(Line(QStringLiteral("Túl sok TAVOW hiba"))), 1);
    EXPECT_EQ(rec.events.last(), QStringLiteral("step:finished"));
    EXPECT_EQ(sender.ErrorCount(), 0);
    EXPECT_EQ(sender.CurrentTag(), -1);
    EXPECT_FALSE(sender.Timer()->isActive());
}

TEST_F(SenderFixture, ReplyWordMustMatchExactly)
{
    struct Case {
        const char *word;
        bool advances;
    };
    // For CSYRE only ASYRE is accepted. Case changes, the command itself, a truncated or extended
    // word, an empty word, a different first letter and another reply are all rejected.
    const Case cases[] = {
        {"ASYRE", true},   {"asyre", false}, {"CSYRE", false}, {"ASYR", false},
        {"ASYREX", false}, {"", false},      {"BSYRE", false}, {"ASYSI", false},
    };
    for (const Case &c : cases) {
        rec.events.clear();
        Start({{QByteArrayLiteral("CSYRE\x0a\x00\x18"), 1}, {QByteArrayLiteral("CSYSI"), 0}});
        // The second clear drops Start's events, so only the reply step is compared.
        rec.events.clear();
        sender.Step(kIp, QString::fromLatin1(c.word));
        EXPECT_EQ(sender.CurrentTag(), c.advances ? 0 : 1) << c.word;
        EXPECT_EQ(rec.Count(Send("CSYSI")), c.advances ? 1 : 0) << c.word;
        // A wrong word from the target is dropped without a line.
        if (!c.advances) {
            EXPECT_EQ(rec.events, QStringList{QStringLiteral("step:waiting")}) << c.word;
        }
    }
    // Commands shorter than a word still compare safely.
    rec.events.clear();
    // A two-byte command with a matching two-byte reply still finishes the list.
    Start({{QByteArrayLiteral("CS"), 0}});
    sender.Step(kIp, QStringLiteral("AS"));
    EXPECT_TRUE(sender.Finished());
}

TEST_F(SenderFixture, EmptyListEmptyTargetAndForeignReplies)
{
    // Empty list: nothing sent or logged, OnStep sees a finished list.
    sender.SetTarget(kIp, 7);
    // With an empty list, Step sends and logs nothing, and OnStep still sees Finished.
    sender.Step(QString(), QString());
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("step:finished")});
    EXPECT_FALSE(sender.Timer()->isActive());
    EXPECT_EQ(sender.CurrentTag(), -1);

    // Empty target: empty equals empty, so the list never starts.
    rec.events.clear();
    // The empty source of Start's step equals the empty target, so no mismatch is logged and
    // nothing is sent.
    Start({{QByteArrayLiteral("CSYSI"), 0}}, QString());
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("step:waiting")});
    EXPECT_FALSE(sender.Timer()->isActive());
    EXPECT_EQ(sender.ErrorCount(), 0);

    // A reply from another device: one line, nothing else.
    rec.events.clear();
    Start({{QByteArrayLiteral("CSYSI"), 4}});
    rec.events.clear();
    sender.Step(QStringLiteral("10.77.128.9"), QStringLiteral("ASYSI"));
    EXPECT_EQ(rec.events, (QStringList{Line(kNotIp + QStringLiteral("10.77.128.9, ") + kIp), QStringLiteral("step:waiting")}));
    EXPECT_EQ(sender.CurrentTag(), 4);
    // The foreign reply leaves ErrorCount at the 1 produced by Start's step.
    EXPECT_EQ(sender.ErrorCount(), 1);

    // A new target drops the list but leaves the timer running.
    sender.SetTarget(QStringLiteral("10.77.128.6"), 8);
    EXPECT_EQ(sender.CommandCount(), 0);
    EXPECT_EQ(sender.ErrorCount(), 0);
    EXPECT_EQ(sender.TargetIP(), QStringLiteral("10.77.128.6"));
    EXPECT_EQ(sender.TargetAddress(), 8u);
    EXPECT_TRUE(sender.Timer()->isActive());
}

TEST_F(SenderFixture, NothingWithoutCollaborators)
{
    // On pass 0 only a protocol is set; on pass 1 only comms are set.
    for (int missing = 0; missing < 2; ++missing) {
        TTavoCommandSender lone([this](const QString &line) { rec.Line(line); });
        if (missing == 0)
            lone.SetProtocol(&codec);
        else
            lone.SetComms(&rec);
        int called = 0;
        lone.OnStep = [&called] { ++called; };
        lone.SetTarget(kIp, 1);
        lone.AddCommand(QByteArrayLiteral("CSYSI"), 0);
        lone.Step(QString(), QString());
        EXPECT_EQ(called, 0);
        // An empty event list also means no log line was written, because each line goes through
        // rec.Line.
        EXPECT_TRUE(rec.events.isEmpty());
        EXPECT_FALSE(lone.Timer()->isActive());
    }
}

TEST_F(SenderFixture, SilentSinkAndEncodeErrors)
{
    // With an empty log callback the sender still sends, and no line events appear.
    TTavoCommandSender quiet({});
    quiet.SetComms(&rec);
    quiet.SetProtocol(&codec);
    quiet.SetTarget(kIp, 3);
    quiet.AddCommand(QByteArrayLiteral("CSYSI"), 0);
    quiet.Step(QString(), QString());
    EXPECT_EQ(rec.events, QStringList{Send("CSYSI")});

    // The codec's error reaches the caller; nothing goes out.
    rec.events.clear();
    sender.SetTarget(kIp, 3);
    // A 900-byte payload makes the codec throw TTAVOError out of Step, before anything is sent and
    // before OnStep runs.
    sender.AddCommand(QByteArray(900, 'C'), 0);
    EXPECT_THROW(sender.Step(QString(), QString()), TTAVOError);
    EXPECT_EQ(rec.Count(Send("CCCCC")), 0);
    EXPECT_EQ(steps, 0);
}

// The polling pass starts the next device's list from OnStep, inside Step.
TEST_F(SenderFixture, OnStepStartsNextListFromInsideStep)
{
    const QStringList devices = {kIp, QStringLiteral("10.77.128.6"), QStringLiteral("10.77.128.7")};
    int next = 1;
    int depth = 0;
    int maxDepth = 0;
    // When a list finishes, this OnStep retargets the sender and calls Step again from inside
    // itself. depth records how far these calls nest.
    sender.OnStep = [&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        rec.events << (sender.Finished() ? QStringLiteral("step:finished") : QStringLiteral("step:waiting"));
        if (sender.Finished() && next < devices.size()) {
            const QString ip = devices.at(next);
            sender.SetTarget(ip, quint32(1000 + next));
            ++next;
            sender.AddCommand(QByteArrayLiteral("CSYSI"), 0);
            sender.Step(QString(), QString());
        } else if (sender.Finished()) {
            // After the last device the callback clears itself while it is still running.
            sender.OnStep = nullptr; // the pass forgets its callback while it runs
        }
        --depth;
    };
    Start({{QByteArrayLiteral("CSYSI"), 0}}, devices.at(0), 1000);
    sender.Step(devices.at(0), QStringLiteral("ASYSI"));
    EXPECT_EQ(sender.TargetIP(), devices.at(1));
    EXPECT_EQ(rec.Count(Send("CSYSI", devices.at(1))), 1);
    // The send to the new device restarted the timer, so no stale tick is left over for device 0.
    EXPECT_TRUE(sender.Timer()->isActive()); // restarted by the new list: no stale tick for device 0

    sender.Step(devices.at(1), QStringLiteral("ASYSI"));
    sender.Step(devices.at(2), QStringLiteral("ASYSI"));
    // Depth 2 means each inner Step nested exactly one level and its OnStep ran without starting
    // another list.
    EXPECT_EQ(maxDepth, 2);
    EXPECT_FALSE(sender.OnStep);
    EXPECT_TRUE(sender.Finished());
    for (const QString &ip : devices)
        EXPECT_EQ(rec.Count(Send("CSYSI", ip)), 1) << ip.toStdString();

    TTAVOProtocol rx;
    QByteArray data;
    // The third packet went to the third device, whose address is 1000 + 2.
    rx.DecodeTAVOW(rec.packets.value(2), data);
    EXPECT_EQ(rx.Cimzett, 1002u);
}
