// The delivery unit's rules, on the clock a test moves: datagrams read from
// several sockets are handed on by arrival stamp however late each was read,
// an endpoint whose handler runs waits alone, and an overdue timer holds back
// only what arrived after its due time. Then the same rules on the loopback
// wire, where a handler runs a dialog's loop while timers fall due.
#include "net/Delivery.h"
#include "net/DueTimer.h"
#include "tests/common/LoopbackTransport.h"
#include "tests/common/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>

using namespace ardel;
using namespace ardel::test;

namespace {

constexpr qint64 kMs = 1'000'000;

// The unit as a gate, as the UDP endpoints make it one.
class UnitGate : public TArrivalGate {
public:
    explicit UnitGate(TDelivery &d) : m_d(d) {}
    bool WaitingBefore(qint64 dueNs) override { return m_d.WaitingBefore(dueNs); }
    void AddTimer(TDueTimer *timer) override { m_d.AddTimer(timer); }
    void RemoveTimer(TDueTimer *timer) override { m_d.RemoveTimer(timer); }
    void TimerActed() override {}

private:
    TDelivery &m_d;
};

// Endpoint 1 reads two sockets (10 and 11, a group), endpoint 2 one (20).
struct Rig {
    TManualClock clock;
    TDelivery unit;
    UnitGate gate{unit};
    QList<QByteArray> log;
    std::map<QByteArray, std::function<void()>> onHandle;

    Rig()
    {
        unit.AddSource(1, 10);
        unit.AddSource(1, 11);
        unit.AddSource(2, 20);
        unit.SetHandler([this](int endpoint, TRawDatagram &&raw) {
            log.append(raw.Data);
            if (raw.PeerV4 != quint32(endpoint))
                log.append("wrong endpoint");
            if (const auto it = onHandle.find(raw.Data); it != onHandle.end())
                it->second();
        });
    }
    qint64 at(qint64 ms) const { return 1'000'000'000 + ms * kMs; }
    // Datagrams read from one socket: name and arrival in ms.
    void read(int source, std::initializer_list<std::pair<const char *, qint64>> datagrams)
    {
        std::vector<TRawDatagram> batch;
        for (const auto &[name, ms] : datagrams)
            batch.push_back(TRawDatagram{QByteArray(name), quint32(source / 10), 0, at(ms)});
        EXPECT_TRUE(unit.Append(source, std::move(batch)));
    }
    void deliverUntil(qint64 ms) { unit.Deliver(at(ms)); }
    void deliver() { unit.Deliver(std::numeric_limits<qint64>::max()); }
    std::unique_ptr<TDueTimer> timer(const char *name, int intervalMs, bool single = true)
    {
        auto t = std::make_unique<TDueTimer>();
        t->setSingleShot(single);
        t->setInterval(intervalMs);
        t->SetGate(&gate);
        QObject::connect(t.get(), &TDueTimer::timeout, [this, name] { log.append(name); });
        return t;
    }
    void now(qint64 ms) { clock.SetNow(at(ms)); }
    void fireDue() { clock.FireEachDueBy(clock.NowNs()); }
};

struct OrderCase {
    const char *what;
    std::function<void(Rig &)> run;
    QList<QByteArray> expected;
};

TEST(DeliveryTest, HandsOnByArrivalWhateverTheReadsAndTheHandlersDo)
{
    const OrderCase cases[] = {
        {"one group's sockets merge by stamp",
         [](Rig &r) {
             r.read(10, {{"a", 1}, {"c", 3}});
             r.read(11, {{"b", 2}, {"d", 4}});
             r.deliver();
         },
         {"a", "b", "c", "d"}},
        {"a socket read after another's leftovers goes by its stamp",
         [](Rig &r) {
             r.read(10, {{"a", 10}, {"c", 30}});
             r.deliverUntil(15);
             r.read(11, {{"b", 20}});
             r.deliver();
         },
         {"a", "b", "c"}},
        {"endpoints merge by stamp",
         [](Rig &r) {
             r.read(20, {{"b", 2}, {"d", 4}});
             r.read(10, {{"a", 1}, {"c", 3}});
             r.deliver();
         },
         {"a", "b", "c", "d"}},
        {"a late read before an overdue timer's due time still goes before it",
         [](Rig &r) {
             auto t = r.timer("timer", 25);
             t->start(); // due at 25
             r.now(40);  // the main thread was busy
             r.read(10, {{"a", 10}, {"c", 30}});
             r.deliver(); // a; c waits for the timer
             r.read(11, {{"b", 20}});
             r.deliver(); // b arrived in time: it may not wait behind c
             r.fireDue();
             r.deliver();
         },
         {"a", "b", "timer", "c"}},
        {"a timer falling due between two datagrams acts between them",
         [](Rig &r) {
             auto t = r.timer("timer", 20);
             t->start();
             r.now(30);
             r.read(20, {{"a", 10}, {"b", 25}});
             r.fireDue(); // a waits: the timer does not act
             r.deliver();
             r.fireDue();
             r.deliver();
         },
         {"a", "timer", "b"}},
        {"a handler that starts the overdue timer again lets the rest through",
         [](Rig &r) {
             auto t = r.timer("timer", 20);
             t->start();
             r.now(30);
             r.onHandle["a"] = [&] { t->start(); }; // due at 50 now
             r.read(10, {{"a", 10}, {"b", 25}});
             r.read(20, {{"c", 26}});
             r.deliver();
             r.fireDue(); // not due
         },
         {"a", "b", "c"}},
        {"a handler that stops it likewise",
         [](Rig &r) {
             auto t = r.timer("timer", 20);
             t->start();
             r.now(30);
             r.onHandle["a"] = [&] { t->stop(); };
             r.read(10, {{"a", 10}, {"b", 25}});
             r.deliver();
             r.fireDue();
         },
         {"a", "b"}},
        {"a handler that deletes it likewise",
         [](Rig &r) {
             auto t = r.timer("timer", 20);
             t->start();
             r.now(30);
             r.onHandle["a"] = [&] { t.reset(); };
             r.read(10, {{"a", 10}, {"b", 25}});
             r.deliver();
             r.fireDue();
         },
         {"a", "b"}},
        {"a handler that closes its endpoint drops what waited there only",
         [](Rig &r) {
             r.onHandle["a"] = [&] {
                 const TDelivery::TDropped dropped = r.unit.RemoveEndpoint(1);
                 r.log.append("dropped " + QByteArray::number(quint64(dropped.Count)) + " of " + QByteArray::number(dropped.Bytes)
                              + " bytes");
             };
             r.read(10, {{"a", 1}, {"bb", 3}});
             r.read(11, {{"cc", 4}});
             r.read(20, {{"d", 2}, {"e", 5}});
             r.deliver();
             EXPECT_FALSE(r.unit.Append(10, {TRawDatagram{}})) << "the socket's reads go nowhere now";
         },
         {"a", "dropped 2 of 4 bytes", "d", "e"}},
        {"a handler running a loop holds its own endpoint only",
         [](Rig &r) {
             r.onHandle["open"] = [&] {
                 r.deliver(); // the dialog's loop
                 r.log.append("closed");
             };
             r.read(10, {{"open", 1}, {"x", 3}});
             r.read(11, {{"w", 5}});
             r.read(20, {{"y", 2}, {"z", 4}});
             r.deliver();
         },
         {"open", "y", "z", "closed", "x", "w"}},
        {"a datagram stamped after the limit waits for the next delivery",
         [](Rig &r) {
             r.read(20, {{"a", 10}, {"b", 20}});
             r.deliverUntil(10);
             r.log.append("|");
             r.deliver();
         },
         {"a", "|", "b"}},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        c.run(r);
        EXPECT_EQ(r.log, c.expected);
        EXPECT_EQ(r.unit.Size(), 0u);
    }
}

TEST(DeliveryTest, WaitingBeforeCountsOnlyWhatAnUnheldEndpointHasInTime)
{
    Rig r;
    r.read(10, {{"open", 10}, {"x", 20}});
    r.read(20, {{"y", 40}});
    EXPECT_TRUE(r.unit.WaitingBefore(r.at(10)));
    EXPECT_FALSE(r.unit.WaitingBefore(r.at(9)));
    bool checked = false;
    r.onHandle["open"] = [&] {
        // x arrived in time but its endpoint's handler runs: it does not count.
        EXPECT_FALSE(r.unit.WaitingBefore(r.at(30)));
        EXPECT_TRUE(r.unit.WaitingBefore(r.at(40)));
        checked = true;
    };
    r.unit.Deliver(r.at(10));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(r.unit.Deliverable());
    r.deliver();
    EXPECT_FALSE(r.unit.Deliverable());
}

// A dialog that a datagram's handler opens runs the event loop: there every
// timer acts at its due time and every other endpoint is heard, however the
// datagram got to the handler, the stall before included.
struct DialogCase {
    const char *what;
    bool repeating;
    int stallMs; // the main thread is busy first; 0: it is not
    QList<QByteArray> expected;
};

TEST(DeliveryTest, ADialogOpenedByADatagramLeavesTimersAndOtherEndpointsRunning)
{
    const DialogCase cases[] = {
        {"resend timer, datagram handed on in the loop", false, 0, {"open@100", "timer@250", "y@500", "closed", "x@400"}},
        {"resend timer, datagram that arrived during a stall past the due time",
         false,
         300,
         {"open@100", "timer@300", "y@500", "closed", "x@400"}},
        {"repeating window, after a stall",
         true,
         300,
         {"open@100", "timer@300", "y@500", "timer@500", "timer@700", "timer@900", "closed", "x@400", "timer@1100"}},
    };
    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.what);
        TManualClock clock;
        TLoopbackTransport wire(clock, {QStringLiteral("10.77.0.1"), QStringLiteral("10.78.0.1")});
        QList<QByteArray> log;
        const auto stamp = [&] { return "@" + QByteArray::number(wire.MsSinceStart(clock.NowNs())); };
        wire.SetOnDatagram([&](const TDatagram &d) {
            log.append(d.Data + "@" + QByteArray::number(wire.MsSinceStart(d.StampNs)));
            if (d.Data == "open") {
                wire.RunFor(c.stallMs ? 700 : 900); // the dialog, until 1000 ms
                log.append("closed");
            }
        });
        TDueTimer timer;
        timer.SetGate(&wire);
        timer.setSingleShot(!c.repeating);
        timer.setInterval(c.repeating ? 200 : 250);
        QObject::connect(&timer, &TDueTimer::timeout, [&] { log.append("timer" + stamp()); });
        timer.start();
        const auto arrive = [&](const char *text, const QString &local, int ms) {
            TDatagram d;
            d.Data = text;
            d.Peer = QStringLiteral("10.77.128.9");
            d.PeerPort = 65500;
            d.LocalAddress = local;
            d.StampNs = wire.StartNs() + ms * kMs;
            wire.Arrive(d);
        };
        arrive("open", QStringLiteral("10.77.0.1"), 100);
        arrive("x", QStringLiteral("10.77.0.1"), 400);
        arrive("y", QStringLiteral("10.78.0.1"), 500);
        if (c.stallMs)
            wire.Stall(c.stallMs);
        wire.RunUntil(wire.StartNs() + 1150 * kMs);
        if (c.repeating)
            timer.stop();
        EXPECT_EQ(log, c.expected);
    }
}

// A repeating timer whose own handler runs a dialog does not act again
// meanwhile, and holds nothing back while it is open.
TEST(DeliveryTest, ATimersOwnDialogNeitherRepeatsItNorHoldsTheNetwork)
{
    TManualClock clock;
    TLoopbackTransport wire(clock, {QStringLiteral("10.77.0.1")});
    QList<QByteArray> log;
    const auto now = [&] { return "@" + QByteArray::number(wire.MsSinceStart(clock.NowNs())); };
    wire.SetOnDatagram([&](const TDatagram &d) { log.append(d.Data + now()); });
    TDueTimer timer;
    timer.SetGate(&wire);
    timer.setInterval(100);
    int ticks = 0;
    QObject::connect(&timer, &TDueTimer::timeout, [&] {
        log.append("tick" + now());
        if (++ticks == 1)
            wire.RunFor(350); // a message box the first tick shows
    });
    timer.start();
    TDatagram d;
    d.Data = "a";
    d.Peer = QStringLiteral("10.77.128.9");
    d.LocalAddress = QStringLiteral("10.77.0.1");
    d.StampNs = wire.StartNs() + 250 * kMs;
    wire.Arrive(d);
    wire.RunFor(650);
    timer.stop();
    // While the first tick's box is open (until 450) the ticks due at 200,
    // 300 and 400 pass; the datagram does not wait for it.
    EXPECT_EQ(log, (QList<QByteArray>{"tick@100", "a@250", "tick@500", "tick@600"}));
}

} // namespace
