// An in-memory stand-in for the program's UDP endpoints: what the exchanges
// send goes to in-process device doubles, their answers are on the wire until
// their arrival stamps, and the test decides when the main thread gets to
// them. The waiting and handing on is the program's own delivery unit: only
// the wire (when a datagram arrives) is modelled here. No sockets.
#pragma once

#include "net/Datagram.h"
#include "net/Delivery.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace ardel::test {

class TManualClock;
class TLoopbackTransport;

inline constexpr qint64 kNsPerMs = 1'000'000;

// One datagram the exchanges sent, as it left one endpoint.
struct TSentDatagram {
    QString From; // the endpoint's local address
    QString To;   // "255.255.255.255" for a broadcast
    quint16 Port = 0;
    QByteArray Data;
    qint64 AtNs = 0;
};

// Whatever sits on the wire behind an endpoint (a device double).
class TLoopbackPeer {
public:
    virtual ~TLoopbackPeer() = default;
    virtual QString Address() const = 0;
    // The endpoint (local address) whose segment the peer is on.
    virtual QString Segment() const = 0;
    // A datagram that reached the peer; answers go back through Arrive.
    virtual void Receive(const TSentDatagram &datagram, TLoopbackTransport &wire) = 0;
};

class TLoopbackTransport : public TDatagramTransport {
public:
    TLoopbackTransport(TManualClock &clock, QStringList localAddresses);
    ~TLoopbackTransport() override;

    void AddPeer(TLoopbackPeer *peer) { m_peers.push_back(peer); }

    // TDatagramSender: through every endpoint, like the real ones.
    void BroadcastText(const QByteArray &text, quint16 port) override;
    void SendText(const QString &host, const QByteArray &text, quint16 port) override;

    // TDatagramTransport / TArrivalGate
    void SetOnDatagram(TDatagramEvent handler) override { m_onDatagram = std::move(handler); }
    bool WaitingBefore(qint64 dueNs) override;
    void AddTimer(TDueTimer *timer) override { m_delivery.AddTimer(timer); }
    void RemoveTimer(TDueTimer *timer) override { m_delivery.RemoveTimer(timer); }
    void TimerActed() override {}

    // A datagram arrives at the endpoint d.LocalAddress at d.StampNs: it is
    // on the wire until then, and waits after it until the main thread
    // (RunUntil, Stall) hands it over.
    void Arrive(const TDatagram &d);

    // The main thread is free until untilNs: arrivals and due timers are
    // handled in the order of their times, an arrival before a timer due at
    // the same time. A handler may call it again, as a dialog's loop runs.
    void RunUntil(qint64 untilNs);
    void RunFor(int ms);
    // The main thread is busy for ms: nothing is handled meanwhile. Then
    // every timer that fell due is woken once first, as the event loop may
    // well do, and only after them the rest of what arrived: the gate alone
    // must keep the timers from acting before the arrivals they followed.
    void Stall(int ms);

    qint64 NowNs() const;
    qint64 MsSinceStart(qint64 ns) const { return (ns - m_startNs) / kNsPerMs; }
    qint64 StartNs() const { return m_startNs; }
    const std::vector<TSentDatagram> &Sent() const { return m_sent; }
    size_t Waiting() const;
    QStringList LocalAddresses() const;

private:
    struct Endpoint {
        QString Address;
        int Id = 0;
    };

    void send(const Endpoint &ep, const QString &to, const QByteArray &text, quint16 port);
    // What is on the wire arrives, up to nowNs: the reader thread reads it
    // at once.
    void admit(qint64 nowNs);
    void handle(int endpoint, TRawDatagram &&raw);

    TManualClock &m_clock;
    qint64 m_startNs;
    std::vector<Endpoint> m_endpoints;
    std::vector<TLoopbackPeer *> m_peers;
    // On the wire, by arrival stamp.
    std::multimap<qint64, TDatagram> m_inFlight;
    TDelivery m_delivery;
    std::vector<TSentDatagram> m_sent;
    TDatagramEvent m_onDatagram;
};

} // namespace ardel::test
