#include "net/DueTimer.h"
#include "net/IPInfo.h"
#include "net/UDPComms.h"
#include "net/ui/ConnectionBoxes.h"
#include "tests/common/TestLan.h"
#include "tests/net/netns_fixture.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QUdpSocket>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <memory>

using namespace ardel;

namespace {

class FakeBox : public TConnectionCheckBox {
public:
    explicit FakeBox(QString caption) : m_caption(std::move(caption)) {}
    bool IsChecked() const override { return m_checked; }
    void SetChecked(bool c) override { m_checked = c; }
    QString Caption() const override { return m_caption; }
    QRect geometry;

private:
    QString m_caption;
    bool m_checked = false;
};

class FakeParent : public TCheckBoxParent {
public:
    TConnectionCheckBox *CreateCheckBox(const QString &caption, int left, int top, int width, int height) override
    {
        boxes.push_back(std::make_unique<FakeBox>(caption));
        boxes.back()->geometry = QRect(left, top, width, height);
        return boxes.back().get();
    }
    std::vector<std::unique_ptr<FakeBox>> boxes;
};

struct Received {
    QByteArray data;
    QString peer;
    quint16 port;
};

class UdpCommsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        comms = std::make_unique<TUDPComms>();
        comms->SetOnMessage([this](const QString &m) { messages.append(m); });
    }
    void TearDown() override
    {
        comms.reset();
        SetAdapterProvider({});
        for (int fd : fds)
            ::close(fd);
    }
    // The address list and the dialog's boxes over it.
    void readAndBuild()
    {
        comms->ReadConnections();
        boxes = std::make_unique<TConnectionBoxes>(*comms, parent, TCheckBoxTemplate{16, 8, 305, 49});
        boxes->Build();
    }
    // Every endpoint (255: all boxes) or one, collecting what arrives.
    void startAll(int box = 255)
    {
        readAndBuild();
        comms->SetOnUDPRead([this](const QByteArray &d, const QString &p, quint16 port) { received.push_back({d, p, port}); });
        comms->CheckConnection(box);
        comms->OpenServers();
    }
    int deviceSocket(const char *addr, quint16 port, const char *ifname = nullptr)
    {
        const int fd = nstest::DeviceUdpSocket(addr, port, ifname);
        if (fd >= 0)
            fds.push_back(fd);
        return fd;
    }

    FakeParent parent;
    std::unique_ptr<TUDPComms> comms;
    std::unique_ptr<TConnectionBoxes> boxes;
    QStringList messages;
    std::vector<Received> received;
    std::vector<int> fds;
};

} // namespace

TEST_F(UdpCommsTest, ReadsOneConnectionPerAddressAndBuildsTheirBoxes)
{
    startAll();
    ASSERT_EQ(comms->Connections().size(), 2u);
    EXPECT_EQ(comms->Connections()[0].IPAddress, QStringLiteral("10.77.0.1"));
    EXPECT_EQ(comms->Connections()[0].IPMask, QStringLiteral("255.255.0.0"));
    EXPECT_EQ(comms->Connections()[1].IPAddress, QStringLiteral("10.78.0.1"));
    ASSERT_EQ(parent.boxes.size(), 2u);
    EXPECT_EQ(parent.boxes[0]->geometry, QRect(16, 13, 305, 49));
    EXPECT_EQ(parent.boxes[1]->geometry, QRect(16, 62, 305, 49));
    const TConnectionParam &c = comms->Connections()[0];
    EXPECT_EQ(parent.boxes[0]->Caption(), c.Description + QStringLiteral(" - 10.77.0.1 - 255.255.0.0 - ") + c.MACAddress);
    // Three report lines per connection, then the opening lines per endpoint.
    ASSERT_GE(messages.size(), 6);
    EXPECT_EQ(messages[0], c.MACAddress + QStringLiteral(" : 10.77.0.1"));
    EXPECT_EQ(messages[1], QStringLiteral("255.255.0.0"));
    EXPECT_EQ(messages[2], c.Description);
    EXPECT_TRUE(messages.contains(QStringLiteral("Local address: 10.77.0.1")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Local address: 10.78.0.1")));
    EXPECT_EQ(comms->OpenServerCount(), 2);
    EXPECT_EQ(comms->CheckedCount(), 2);
}

TEST_F(UdpCommsTest, CheckConnectionIndexes)
{
    readAndBuild();
    const struct {
        int index;
        int checked;
    } cases[] = {{2, 0}, {-1, 0}, {1, 1}, {0, 2}};
    for (const auto &c : cases) {
        comms->CheckConnection(c.index);
        EXPECT_EQ(comms->CheckedCount(), c.checked) << c.index;
    }
    comms->SetChecked(0, false);
    comms->SetChecked(1, false);
    comms->CheckConnection(255);
    EXPECT_EQ(comms->CheckedCount(), 2);
}

// The dialog's boxes show the selection when it opens and give it back when
// the user confirms; only then does the selection change.
TEST_F(UdpCommsTest, BoxesShowTheSelectionAndWriteItBack)
{
    startAll();
    ASSERT_EQ(parent.boxes.size(), 2u);
    EXPECT_FALSE(parent.boxes[0]->IsChecked()) << "built unchecked";
    comms->MarkOpenConnections();
    boxes->ShowSelection();
    EXPECT_TRUE(parent.boxes[0]->IsChecked());
    EXPECT_TRUE(parent.boxes[1]->IsChecked());
    parent.boxes[1]->SetChecked(false);
    EXPECT_EQ(comms->CheckedCount(), 2) << "a box alone changes nothing";
    boxes->ApplySelection();
    EXPECT_TRUE(comms->IsChecked(0));
    EXPECT_FALSE(comms->IsChecked(1));
    comms->OpenServers();
    EXPECT_EQ(comms->OpenServerCount(), 1);
    EXPECT_TRUE(comms->FailedServers().isEmpty());
}

TEST_F(UdpCommsTest, WithNoBoxCheckedNothingOpensAndSendsDoNothing)
{
    readAndBuild();
    comms->OpenServers();
    EXPECT_EQ(comms->ServerCount(), 0);
    const int fd = deviceSocket("0.0.0.0", 65535);
    ASSERT_GE(fd, 0);
    comms->BroadcastText("X", 65535);
    EXPECT_TRUE(nstest::ReceiveAll(fd, 300).empty());
}

TEST_F(UdpCommsTest, BroadcastLeavesEachInterfaceOnceWithItsOwnAddress)
{
    startAll();
    // One listener per device-side interface: each must see exactly one copy,
    // from the workstation address of its own segment and from port 1010.
    const int seg0 = deviceSocket("0.0.0.0", 65535, "dev0");
    const int seg1 = deviceSocket("0.0.0.0", 65535, "dev1");
    ASSERT_GE(seg0, 0);
    ASSERT_GE(seg1, 0);
    comms->BroadcastText("X", 65535);
    const auto got0 = nstest::ReceiveAll(seg0, 400);
    const auto got1 = nstest::ReceiveAll(seg1, 100);
    ASSERT_EQ(got0.size(), 1u);
    ASSERT_EQ(got1.size(), 1u);
    EXPECT_EQ(got0[0].from, QStringLiteral("10.77.0.1"));
    EXPECT_EQ(got0[0].fromPort, 1010);
    EXPECT_EQ(got0[0].data, QByteArray("X"));
    EXPECT_EQ(got1[0].from, QStringLiteral("10.78.0.1"));
    EXPECT_EQ(got1[0].fromPort, 1010);
}

TEST_F(UdpCommsTest, BroadcastIsAllowedOnlyDuringBroadcastText)
{
    startAll();
    ASSERT_EQ(comms->ServerCount(), 2);
    const int seg0 = deviceSocket("0.0.0.0", 65535, "dev0");
    ASSERT_GE(seg0, 0);
    for (int i = 0; i < comms->ServerCount(); ++i)
        EXPECT_EQ(comms->EndpointBroadcastOption(i), 0) << i;
    // A subnet broadcast handed to the unicast send does not leave.
    comms->SendText(QStringLiteral("10.77.255.255"), "X", 65535);
    EXPECT_TRUE(nstest::ReceiveAll(seg0, 300).empty());
    comms->BroadcastText("X", 65535);
    EXPECT_EQ(nstest::ReceiveAll(seg0, 300).size(), 1u);
    for (int i = 0; i < comms->ServerCount(); ++i)
        EXPECT_EQ(comms->EndpointBroadcastOption(i), 0) << i;
    comms->SendText(QStringLiteral("10.77.255.255"), "X", 65535);
    EXPECT_TRUE(nstest::ReceiveAll(seg0, 300).empty());
}

// A handler that runs a nested loop (a modal dialog) holds its endpoint: the
// endpoint's later datagrams wait and come in order once it returns, while
// the other endpoint goes on being heard; afterwards nothing falls silent.
TEST_F(UdpCommsTest, AHandlerInItsOwnEventLoopHoldsItsEndpointOnly)
{
    startAll();
    const int dev = deviceSocket("10.77.200.7", 4444);
    const int other = deviceSocket("10.78.200.7", 4444);
    ASSERT_GE(dev, 0);
    ASSERT_GE(other, 0);
    QStringList handled;
    QStringList handledInside;
    bool inside = false;
    comms->SetOnUDPRead([&](const QByteArray &d, const QString &, quint16) {
        handled.append(QString::fromLatin1(d));
        if (inside)
            handledInside.append(QString::fromLatin1(d));
        if (d == "open") {
            inside = true;
            for (const char *text : {"a", "b", "c"})
                nstest::SendTo(dev, "10.77.0.1", 1010, text);
            nstest::SendTo(other, "10.78.0.1", 1010, "other");
            testlan::pumpUntil([&] { return handledInside.contains(QStringLiteral("other")); }, 3000);
            // A little longer: a datagram of the held endpoint would show up by now.
            testlan::pumpFor(100);
            inside = false;
        }
    });
    ASSERT_TRUE(nstest::SendTo(dev, "10.77.0.1", 1010, "open"));
    ASSERT_TRUE(testlan::pumpUntil([&] { return handled.size() >= 5; }, 3000)) << handled.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(handledInside, QStringList{QStringLiteral("other")});
    EXPECT_EQ(handled, (QStringList{QStringLiteral("open"), QStringLiteral("other"), QStringLiteral("a"), QStringLiteral("b"),
                                    QStringLiteral("c")}));
    ASSERT_TRUE(nstest::SendTo(dev, "10.77.0.1", 1010, "after"));
    ASSERT_TRUE(testlan::pumpUntil([&] { return handled.size() >= 6; }, 3000));
    EXPECT_EQ(handled.last(), QStringLiteral("after"));
}

// Datagrams of different endpoints are handled in the order they arrived,
// not one endpoint after the other.
TEST_F(UdpCommsTest, DatagramsOfTwoEndpointsAreHandledInArrivalOrder)
{
    startAll();
    const int seg0 = deviceSocket("10.77.200.10", 4446);
    const int seg1 = deviceSocket("10.78.200.10", 4446);
    ASSERT_GE(seg0, 0);
    ASSERT_GE(seg1, 0);
    // All of them arrive before the event loop runs again.
    const struct {
        int fd;
        const char *to;
        const char *text;
    } order[] = {{seg1, "10.78.0.1", "1"}, {seg0, "10.77.0.1", "2"}, {seg1, "10.78.0.1", "3"},
                 {seg1, "10.78.0.1", "4"}, {seg0, "10.77.0.1", "5"}, {seg0, "10.77.0.1", "6"}};
    for (const auto &o : order) {
        ASSERT_TRUE(nstest::SendTo(o.fd, o.to, 1010, o.text));
        ::usleep(1000);
    }
    ASSERT_TRUE(testlan::pumpUntil([&] { return received.size() >= 6; }, 3000));
    QByteArray got;
    for (const Received &r : received)
        got += r.data;
    EXPECT_EQ(got, QByteArray("123456"));
}

// A stall of the main thread must not let a timer act before a datagram that
// arrived before the timer fell due; one that arrived after it comes after.
TEST_F(UdpCommsTest, ADatagramThatArrivedInTimeIsHandledBeforeTheTimerEvenAfterAStall)
{
    startAll(0);
    const int dev = deviceSocket("10.77.200.11", 4447);
    ASSERT_GE(dev, 0);
    QStringList events;
    comms->SetOnUDPRead([&](const QByteArray &d, const QString &, quint16) { events.append(QString::fromLatin1(d)); });
    TDueTimer timer;
    timer.SetGate(comms.get());
    timer.setSingleShot(true);
    timer.setInterval(100);
    QObject::connect(&timer, &TDueTimer::timeout, [&] { events.append(QStringLiteral("timer")); });
    timer.start();
    ::usleep(30 * 1000);
    ASSERT_TRUE(nstest::SendTo(dev, "10.77.0.1", 1010, "early"));
    ::usleep(150 * 1000); // past the due time, the event loop not running
    ASSERT_TRUE(nstest::SendTo(dev, "10.77.0.1", 1010, "late"));
    ::usleep(20 * 1000);
    ASSERT_TRUE(testlan::pumpUntil([&] { return events.size() >= 3; }, 3000)) << events.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(events, (QStringList{QStringLiteral("early"), QStringLiteral("timer"), QStringLiteral("late")}));
}

// A handler run for a timer that restarts it (a reply window that a reply
// keeps open) means the timer does not act this time.
TEST_F(UdpCommsTest, ATimerRestartedByADatagramThatArrivedInTimeDoesNotAct)
{
    startAll(0);
    const int dev = deviceSocket("10.77.200.12", 4448);
    ASSERT_GE(dev, 0);
    TDueTimer timer;
    timer.SetGate(comms.get());
    timer.setInterval(100);
    int fired = 0;
    QObject::connect(&timer, &TDueTimer::timeout, [&] {
        ++fired;
        timer.stop();
    });
    comms->SetOnUDPRead([&](const QByteArray &, const QString &, quint16) {
        timer.stop();
        timer.start();
    });
    timer.start();
    ::usleep(50 * 1000);
    ASSERT_TRUE(nstest::SendTo(dev, "10.77.0.1", 1010, "reply"));
    ::usleep(200 * 1000);
    QElapsedTimer sinceLoop;
    sinceLoop.start();
    ASSERT_TRUE(testlan::pumpUntil([&] { return fired > 0; }, 3000));
    // It acted once, a whole interval after the reply was handled, not at once.
    EXPECT_EQ(fired, 1);
    EXPECT_GE(sinceLoop.elapsed(), 80);
}

namespace {

// The receive queues of the sockets on 10.77.0.1:1010 (a group or one), by
// inode: how many bytes each holds that nobody has read.
std::map<QByteArray, int> GroupQueues()
{
    std::map<QByteArray, int> out;
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 9 && f[1] == "01004D0A:03F2")
            out[f[9]] = f[4].mid(f[4].indexOf(':') + 1).toInt(nullptr, 16);
    }
    return out;
}

// Which socket of the group a datagram from fd went to (the reader paused).
QByteArray SocketOf(int fd)
{
    const auto before = GroupQueues();
    nstest::SendTo(fd, "10.77.0.1", 1010, "probe");
    for (int i = 0; i < 100; ++i) {
        for (const auto &[inode, bytes] : GroupQueues())
            if (bytes > before.at(inode))
                return inode;
        ::usleep(2000);
    }
    return QByteArray();
}

} // namespace

// Two timers fall due while the main thread is busy and the reader thread
// stands still, so that each socket of the group is read in pieces, one
// catch-up after the other, and what one read leaves over waits beside the
// next read of another socket. Still every datagram that arrived before a
// timer's due time is handled before the timer acts and every later one
// after it, whichever socket it came through and whenever it was read.
TEST_F(UdpCommsTest, DatagramsReadInPiecesFromAGroupKeepTheirOrderAgainstTheTimers)
{
    startAll(0);
    comms->SetReadAheadPaused(true);
    // Two senders that the kernel puts on different sockets of the group.
    const int p = deviceSocket("10.77.202.1", 4600);
    ASSERT_GE(p, 0);
    const QByteArray pSocket = SocketOf(p);
    ASSERT_FALSE(pSocket.isEmpty());
    const bool grouped = GroupQueues().size() > 1;
    int q = -1;
    for (int i = 2; i < 40 && q < 0; ++i) {
        const QByteArray addr = "10.77.202." + QByteArray::number(i);
        const int candidate = deviceSocket(addr.constData(), 4600);
        ASSERT_GE(candidate, 0);
        if (!grouped || SocketOf(candidate) != pSocket)
            q = candidate;
    }
    ASSERT_GE(q, 0) << "no sender reached another socket of the group";
    if (qEnvironmentVariableIntValue("ARDEL_RECEIVE_SOCKETS") > 1) {
        EXPECT_TRUE(grouped);
    }

    struct Event {
        QByteArray what;
        qint64 stampNs;
        bool timer;
    };
    std::vector<Event> events;
    comms->SetOnDatagram([&](const TDatagram &d) {
        events.push_back({d.Data + " from " + d.Peer.toLatin1(), d.StampNs, false});
    });
    std::vector<std::unique_ptr<TDueTimer>> timers;
    for (const int ms : {100, 500}) {
        auto t = std::make_unique<TDueTimer>();
        t->SetGate(comms.get());
        t->setSingleShot(true);
        t->setInterval(ms);
        TDueTimer *raw = t.get();
        QObject::connect(raw, &TDueTimer::timeout, [&events, raw, ms] {
            events.push_back({"timer " + QByteArray::number(ms), raw->DueNs(), true});
        });
        timers.push_back(std::move(t));
    }
    QElapsedTimer since;
    since.start();
    for (auto &t : timers)
        t->start();
    const auto at = [&](int ms) {
        while (since.elapsed() < ms)
            ::usleep(1000);
    };
    const auto burst = [](int fd, const char *prefix, int from, int count) {
        for (int i = from; i < from + count; ++i)
            ASSERT_TRUE(nstest::SendTo(fd, "10.77.0.1", 1010, prefix + QByteArray::number(i)));
    };
    // The main thread does not run its loop meanwhile: the first timer's
    // catch-up reads one batch of 64 from each socket and leaves the rest;
    // q's second burst and p's last datagram come only with the second
    // catch-up, behind p's datagrams that arrived after the second timer.
    at(200);
    burst(q, "q", 0, 64);
    at(300);
    burst(p, "p", 0, 32);
    at(400);
    burst(q, "q", 64, 10);
    at(600);
    burst(p, "p", 32, 32);
    at(700);
    const size_t datagrams = 64 + 32 + 10 + 32;
    ASSERT_TRUE(testlan::pumpUntil(
        [&] {
            return std::count_if(events.begin(), events.end(),
                                 [](const Event &e) { return !e.timer && !e.what.startsWith("probe"); })
                       == qsizetype(datagrams)
                   && std::count_if(events.begin(), events.end(), [](const Event &e) { return e.timer; }) == 2;
        },
        5000))
        << [&] {
               std::string all;
               for (const Event &e : events)
                   all += e.what.toStdString() + ", ";
               return all;
           }();
    comms->SetReadAheadPaused(false);

    // Each timer against each datagram, by the datagram's arrival stamp.
    for (size_t ti = 0; ti < events.size(); ++ti) {
        if (!events[ti].timer)
            continue;
        for (size_t di = 0; di < events.size(); ++di) {
            if (events[di].timer)
                continue;
            const bool inTime = events[di].stampNs <= events[ti].stampNs;
            EXPECT_EQ(di < ti, inTime) << events[di].what.constData() << (inTime ? " arrived before " : " arrived after ")
                                       << events[ti].what.constData();
        }
    }
    // And each sender's own order.
    for (const char *prefix : {"q", "p"}) {
        int expected = 0;
        for (const Event &e : events) {
            if (e.what.startsWith(prefix) && !e.what.startsWith("probe")) {
                EXPECT_TRUE(e.what.startsWith(prefix + QByteArray::number(expected++) + " ")) << e.what.constData();
            }
        }
    }
}

TEST_F(UdpCommsTest, AFloodIsHandledCompletelyAndInOrder)
{
    startAll();
    const int dev = deviceSocket("10.77.200.8", 4445);
    ASSERT_GE(dev, 0);
    std::vector<int> got;
    comms->SetOnUDPRead([&](const QByteArray &d, const QString &, quint16) { got.push_back(d.toInt()); });
    const int n = 20000;
    // The event loop does not run while sending: the reader thread keeps up.
    // The pauses only keep the kernel's per-CPU backlog from overflowing.
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(nstest::SendTo(dev, "10.77.0.1", 1010, QByteArray::number(i)));
        if (i % 256 == 255)
            ::usleep(2000);
    }
    ASSERT_TRUE(testlan::pumpUntil([&] { return int(got.size()) >= n; }, 10000)) << got.size();
    std::vector<int> expected(static_cast<size_t>(n));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(comms->QueuedDatagrams(), 0u);
    EXPECT_EQ(comms->KernelDrops(), 0u);
}

// Many senders at once, as a refresh's replies come. Run once as it is and
// once with every endpoint a group of sockets (ARDEL_RECEIVE_SOCKETS, as at a
// small rmem_max): the kernel then spreads the senders over the group's
// sockets, and each sender's datagrams must still come complete and in order.
TEST_F(UdpCommsTest, ManySendersArriveCompleteAndEachInItsOrder)
{
    startAll();
    constexpr int kSenders = 64;
    constexpr int kEach = 40;
    std::vector<int> devs;
    for (int s = 0; s < kSenders; ++s) {
        const QByteArray addr = "10.77.201." + QByteArray::number(s + 1);
        devs.push_back(deviceSocket(addr.constData(), 4500));
        ASSERT_GE(devs.back(), 0);
    }
    if (const QByteArray forced = qgetenv("ARDEL_RECEIVE_SOCKETS"); !forced.isEmpty()) {
        // The group is really there: that many sockets on 10.77.0.1:1010.
        QFile table(QStringLiteral("/proc/net/udp"));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly));
        EXPECT_EQ(table.readAll().count(" 01004D0A:03F2 "), forced.toInt());
    }
    std::map<QString, std::vector<int>> got;
    int total = 0;
    comms->SetOnUDPRead([&](const QByteArray &d, const QString &peer, quint16) {
        got[peer].push_back(d.toInt());
        ++total;
    });
    for (int i = 0; i < kEach; ++i)
        for (const int dev : devs)
            ASSERT_TRUE(nstest::SendTo(dev, "10.77.0.1", 1010, QByteArray::number(i)));
    ASSERT_TRUE(testlan::pumpUntil([&] { return total >= kSenders * kEach; }, 10000)) << total;
    std::vector<int> expected(kEach);
    std::iota(expected.begin(), expected.end(), 0);
    ASSERT_EQ(int(got.size()), kSenders);
    for (const auto &[peer, numbers] : got)
        EXPECT_EQ(numbers, expected) << peer.toStdString();
    EXPECT_EQ(comms->KernelDrops(), 0u);
}

// What the kernel drops because nothing read it in time is counted and
// reported in one line with the count and the advice, at most one line a
// second. Drops within the second after a line are reported when the second
// is over, though nothing arrives any more by then.
TEST_F(UdpCommsTest, KernelDropsAreCountedAndReported)
{
    startAll(0);
    const int dev = deviceSocket("10.77.200.13", 4449);
    ASSERT_GE(dev, 0);
    size_t handled = 0;
    comms->SetOnUDPRead([&](const QByteArray &, const QString &, quint16) { ++handled; });
    // Far more than the largest receive buffer the system grants, while the
    // reader stands still.
    const auto flood = [&](int n) {
        comms->SetReadAheadPaused(true);
        const QByteArray payload(1000, 'F');
        for (int i = 0; i < n; ++i) {
            nstest::SendTo(dev, "10.77.0.1", 1010, payload);
            if (i % 256 == 255)
                ::usleep(1000);
        }
        comms->SetReadAheadPaused(false);
    };
    const auto dropLines = [&] { return messages.filter(QRegularExpression(QStringLiteral("^Elveszett fogadott csomagok: "))); };
    const auto line = [](quint64 count) {
        return QStringLiteral("Elveszett fogadott csomagok: %1 (megtelt a rendszer fogadási puffere; "
                              "nagyobb puffer: sysctl -w net.core.rmem_max=16777216)")
            .arg(count);
    };
    const int n = 40000;
    flood(n);
    ASSERT_TRUE(testlan::pumpUntil([&] { return !dropLines().isEmpty() && comms->QueuedDatagrams() == 0; }, 10000));
    const quint64 first = comms->KernelDrops();
    EXPECT_GT(first, 0u);
    EXPECT_LE(handled + first, size_t(n));
    EXPECT_EQ(dropLines(), QStringList{line(first)});

    // At once again: the line waits for the rest of the second, then comes
    // by itself, with nothing more arriving.
    QElapsedTimer since;
    since.start();
    flood(n);
    ASSERT_TRUE(testlan::pumpUntil([&] { return dropLines().size() == 2; }, 5000)) << "the second line never came";
    const quint64 second = comms->KernelDrops() - first;
    EXPECT_GT(second, 0u);
    EXPECT_EQ(dropLines().last(), line(second));
    EXPECT_LT(since.elapsed(), 2500);
}

TEST_F(UdpCommsTest, UnicastGoesOutOncePerEndpoint)
{
    startAll();
    const int dev = deviceSocket("10.77.128.20", 65500);
    ASSERT_GE(dev, 0);
    comms->SendText(QStringLiteral("10.77.128.20"), QByteArray("\xFB\x01\xFC", 3), 65500);
    auto got = nstest::ReceiveAll(dev, 400);
    ASSERT_EQ(got.size(), 2u);
    std::sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.from < b.from; });
    EXPECT_EQ(got[0].from, QStringLiteral("10.77.0.1"));
    EXPECT_EQ(got[1].from, QStringLiteral("10.78.0.1"));
    EXPECT_EQ(got[0].data, QByteArray("\xFB\x01\xFC", 3));
    comms->SendText(QStringLiteral("not an address"), "X", 65500);
    EXPECT_TRUE(nstest::ReceiveAll(dev, 200).empty());
}

TEST_F(UdpCommsTest, DeviceDatagramsReachTheHandlerWithTheirSender)
{
    startAll();
    const int a = deviceSocket("10.77.200.5", 4444);
    const int b = deviceSocket("10.78.200.6", 5555);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(nstest::SendTo(a, "10.77.0.1", 1010, "A1.2.3.4.5.6/1001/N**M*/x/o/n"));
    ASSERT_TRUE(nstest::SendTo(b, "10.78.0.1", 1010, "AV 2.0"));
    ASSERT_TRUE(testlan::pumpUntil([&] { return received.size() >= 2; }, 3000));
    std::sort(received.begin(), received.end(), [](const auto &x, const auto &y) { return x.peer < y.peer; });
    EXPECT_EQ(received[0].peer, QStringLiteral("10.77.200.5"));
    EXPECT_EQ(received[0].port, 4444);
    EXPECT_EQ(received[0].data, QByteArray("A1.2.3.4.5.6/1001/N**M*/x/o/n"));
    EXPECT_EQ(received[1].peer, QStringLiteral("10.78.200.6"));
    EXPECT_EQ(received[1].port, 5555);
}

TEST_F(UdpCommsTest, HandlerSetBeforeOpeningReachesLaterEndpointsAndDatagramsAreCutAt8192)
{
    startAll(0);
    const int a = deviceSocket("10.77.200.7", 4000);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(nstest::SendTo(a, "10.77.0.1", 1010, QByteArray(9000, 'Z')));
    ASSERT_TRUE(nstest::SendTo(a, "10.77.0.1", 1010, "after"));
    ASSERT_TRUE(testlan::pumpUntil([&] { return received.size() >= 2; }, 3000));
    EXPECT_EQ(received[0].data.size(), 8192);
    EXPECT_EQ(received[1].data, QByteArray("after"));
    EXPECT_EQ(comms->TruncatedDatagrams(), 1u);
}

// Alone or read in one batch behind another, a datagram at the limit, one
// past it and an empty one arrive the same.
TEST_F(UdpCommsTest, DatagramsAtTheLimitAndEmptyOnesArriveTheSameThroughEitherRead)
{
    startAll(0);
    const int a = deviceSocket("10.77.200.9", 4002);
    ASSERT_GE(a, 0);
    const struct {
        qsizetype sent;
        qsizetype handed;
    } rows[] = {{8192, 8192}, {8193, 8192}, {0, 0}, {1, 1}};
    const auto check = [&](size_t at, qsizetype handed, const char *way) {
        ASSERT_GT(received.size(), at);
        EXPECT_EQ(received[at].data, QByteArray(handed, 'Q')) << way << ", datagram " << at;
    };
    // Alone, each is the first of its read.
    for (const auto &r : rows) {
        const size_t before = received.size();
        ASSERT_TRUE(nstest::SendTo(a, "10.77.0.1", 1010, QByteArray(r.sent, 'Q')));
        ASSERT_TRUE(testlan::pumpUntil([&] { return received.size() > before; }, 3000));
        check(before, r.handed, "alone");
    }
    // Behind a lead, sent before the event loop runs, they come in the batch.
    const size_t before = received.size();
    ASSERT_TRUE(nstest::SendTo(a, "10.77.0.1", 1010, "lead"));
    for (const auto &r : rows)
        ASSERT_TRUE(nstest::SendTo(a, "10.77.0.1", 1010, QByteArray(r.sent, 'Q')));
    ASSERT_TRUE(testlan::pumpUntil([&] { return received.size() >= before + 5; }, 3000));
    EXPECT_EQ(received[before].data, QByteArray("lead"));
    for (size_t i = 0; i < 4; ++i)
        check(before + 1 + i, rows[i].handed, "in a batch");
    EXPECT_EQ(comms->TruncatedDatagrams(), 2u);
}

TEST_F(UdpCommsTest, DefaultHandlerLogsWhatArrived)
{
    readAndBuild();
    comms->CheckConnection(255);
    comms->OpenServers();
    const int a = deviceSocket("10.77.200.8", 4001);
    ASSERT_GE(a, 0);
    messages.clear();
    ASSERT_TRUE(nstest::SendTo(a, "10.77.0.1", 1010, "hello"));
    ASSERT_TRUE(testlan::pumpUntil([&] { return !messages.isEmpty(); }, 3000));
    EXPECT_EQ(messages.first(), QStringLiteral("Received \"hello\" from 10.77.200.8 on port 4001"));
}

TEST_F(UdpCommsTest, SecondEndpointOnTheSameAddressFailsAtStepSixAndTheOthersStillOpen)
{
    SetAdapterProvider([] {
        std::vector<TAdapterRecord> v = PlatformAdapters();
        TAdapterRecord dup = v.front();
        dup.AdapterName = QStringLiteral("dup0");
        dup.Description = QStringLiteral("dup0 (veth)");
        v.insert(v.begin() + 1, dup);
        return v;
    });
    startAll();
    ASSERT_EQ(comms->Connections().size(), 3u);
    EXPECT_EQ(comms->ServerCount(), 3);
    EXPECT_EQ(comms->OpenServerCount(), 2);
    const QString expected = QStringLiteral("Hálózat indítási hiba: ") + parent.boxes[1]->Caption() + QStringLiteral(" ,6");
    EXPECT_TRUE(messages.contains(expected)) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(comms->FailedServers(), QStringList{expected});
    // The failed endpoint still counts as the box's endpoint for the dialog.
    for (int i = 0; i < 3; ++i)
        comms->SetChecked(i, false);
    comms->MarkOpenConnections();
    EXPECT_EQ(comms->CheckedCount(), 3);
}

TEST_F(UdpCommsTest, AnAddressGoneSinceTheSnapshotFailsAtStepSix)
{
    SetAdapterProvider([] {
        std::vector<TAdapterRecord> v = PlatformAdapters();
        v.front().IPAddresses.front().IPAddress = QStringLiteral("10.77.0.99"); // not configured any more
        return v;
    });
    startAll();
    EXPECT_EQ(comms->OpenServerCount(), 1);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString &m) {
        return m.startsWith(QStringLiteral("Hálózat indítási hiba: ")) && m.endsWith(QStringLiteral(" ,6"));
    }));
    // Sending through it quietly tries again and skips it; the other endpoint still sends.
    const int seg1 = deviceSocket("0.0.0.0", 65535, "dev1");
    comms->BroadcastText("X", 65535);
    EXPECT_EQ(nstest::ReceiveAll(seg1, 300).size(), 1u);
}

TEST_F(UdpCommsTest, PortTakenByAnotherProgramIsReportedAndTheOtherAddressWorks)
{
    QUdpSocket squatter;
    ASSERT_TRUE(squatter.bind(QHostAddress(QStringLiteral("10.78.0.1")), 1010, QAbstractSocket::DontShareAddress));
    startAll();
    EXPECT_EQ(comms->OpenServerCount(), 1);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString &m) {
        return m.startsWith(QStringLiteral("Hálózat indítási hiba: ")) && m.contains(QStringLiteral("10.78.0.1"))
               && m.endsWith(QStringLiteral(" ,6"));
    }));
    const int a = deviceSocket("10.77.200.9", 4002);
    ASSERT_TRUE(nstest::SendTo(a, "10.77.0.1", 1010, "ok"));
    ASSERT_TRUE(testlan::pumpUntil([&] { return !received.empty(); }, 3000));
    EXPECT_EQ(received[0].data, QByteArray("ok"));
}

TEST_F(UdpCommsTest, CloseServersEmptiesTheList)
{
    startAll();
    comms->CloseServers();
    EXPECT_EQ(comms->ServerCount(), 0);
    // The port is free again for the next opening.
    QUdpSocket probe;
    EXPECT_TRUE(probe.bind(QHostAddress(QStringLiteral("10.77.0.1")), 1010, QAbstractSocket::DontShareAddress));
}
