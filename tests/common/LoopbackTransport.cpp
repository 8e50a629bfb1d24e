/*
 * Models the program's UDP endpoints in memory. A send fans out through each endpoint to the peers
 * on that endpoint's segment. Their answers wait in m_inFlight by stamp, and admit moves the due
 * ones into the program's delivery unit for their endpoint. RunUntil interleaves delivery, moves
 * the clock to the next arrival, and fires due timers. handle turns each delivered raw datagram
 * back into a TDatagram for the exchanges' handler.
 */
#include "tests/common/LoopbackTransport.h"

#include "tests/common/ManualClock.h"

#include "base/TextUtil.h"

#include <QHostAddress>

#include <limits>

namespace ardel::test {

TLoopbackTransport::TLoopbackTransport(TManualClock &clock, QStringList localAddresses) : m_clock(clock), m_startNs(clock.NowNs())
{
    int id = 0;
    for (const QString &a : localAddresses) {
        // Endpoint ids are indices into m_endpoints; handle relies on this to find the local
        // address.
        m_endpoints.push_back(Endpoint{a, id});
        // One socket per endpoint: the delivery's own tests cover groups.
        m_delivery.AddSource(id, id);
        ++id;
    }
    m_delivery.SetHandler([this](int endpoint, TRawDatagram &&raw) { handle(endpoint, std::move(raw)); });
}

TLoopbackTransport::~TLoopbackTransport()
{
    m_delivery.ForgetTimers();
}

qint64 TLoopbackTransport::NowNs() const
{
    return m_clock.NowNs();
}

QStringList TLoopbackTransport::LocalAddresses() const
{
    QStringList out;
    for (const Endpoint &ep : m_endpoints)
        out.append(ep.Address);
    return out;
}

void TLoopbackTransport::BroadcastText(const QByteArray &text, quint16 port)
{
    for (const Endpoint &ep : m_endpoints)
        send(ep, QStringLiteral("255.255.255.255"), text, port);
}

void TLoopbackTransport::SendText(const QString &host, const QByteArray &text, quint16 port)
{
    for (const Endpoint &ep : m_endpoints)
        send(ep, host, text, port);
}

void TLoopbackTransport::send(const Endpoint &ep, const QString &to, const QByteArray &text, quint16 port)
{
    const TSentDatagram d{ep.Address, to, port, text, m_clock.NowNs()};
    m_sent.push_back(d);
    // Only this literal text counts as a broadcast.
    const bool broadcast = to == QLatin1String("255.255.255.255");
    // A copy: a peer's answer must not disturb the walk.
    const std::vector<TLoopbackPeer *> peers = m_peers;
    for (TLoopbackPeer *p : peers)
        if (p->Segment() == ep.Address && (broadcast || p->Address() == to))
            p->Receive(d, *this);
}

void TLoopbackTransport::Arrive(const TDatagram &d)
{
    // Answers given with different delays may be sent out of their arrival
    // order: the wire keeps them by stamp, as time would.
    m_inFlight.emplace(d.StampNs, d);
}

void TLoopbackTransport::admit(qint64 nowNs)
{
    // Datagrams with equal stamps leave in the order they arrived. One whose LocalAddress matches
    // no endpoint is dropped.
    while (!m_inFlight.empty() && m_inFlight.begin()->first <= nowNs) {
        const TDatagram d = m_inFlight.begin()->second;
        m_inFlight.erase(m_inFlight.begin());
        for (const Endpoint &ep : m_endpoints) {
            if (ep.Address != d.LocalAddress)
                continue;
            TRawDatagram raw;
            raw.Data = d.Data;
            raw.PeerV4 = QHostAddress(d.Peer).toIPv4Address();
            raw.PeerPort = d.PeerPort;
            raw.StampNs = d.StampNs;
            std::vector<TRawDatagram> batch;
            batch.push_back(std::move(raw));
            m_delivery.Append(ep.Id, std::move(batch));
            break;
        }
    }
}

void TLoopbackTransport::handle(int endpoint, TRawDatagram &&raw)
{
    TDatagram d;
    d.Data = std::move(raw.Data);
    d.Peer = Ipv4Text(raw.PeerV4);
    d.PeerPort = raw.PeerPort;
    d.LocalAddress = m_endpoints[size_t(endpoint)].Address;
    d.StampNs = raw.StampNs;
    // With no handler set, the datagram is dropped.
    if (m_onDatagram)
        m_onDatagram(d);
}

size_t TLoopbackTransport::Waiting() const
{
    // Counts both what is still on the wire and what waits in the delivery unit.
    return m_inFlight.size() + m_delivery.Size();
}

bool TLoopbackTransport::WaitingBefore(qint64 dueNs)
{
    admit(m_clock.NowNs());
    // The event loop hands it on (RunUntil) before the timer is woken again.
    return m_delivery.WaitingBefore(dueNs);
}

void TLoopbackTransport::RunUntil(qint64 untilNs)
{
    for (;;) {
        // The main thread's turn: what has arrived is handed on first, as the
        // wake-up's notification comes before the timers in a turn.
        admit(m_clock.NowNs());
        if (m_delivery.Deliverable()) {
            // No due limit: everything deliverable is handed on before any timer fires or the
            // clock moves.
            m_delivery.Deliver(std::numeric_limits<qint64>::max());
            continue;
        }
        const qint64 arrival = m_inFlight.empty() ? -1 : m_inFlight.begin()->first;
        const qint64 due = m_clock.NextDueNs();
        // An arrival wins a tie with a timer. For example, an arrival at 5 ms and a timer due at 5
        // ms: the clock goes to 5 ms, the next pass delivers, and only then does the timer fire.
        if (arrival >= 0 && arrival <= untilNs && (due < 0 || arrival <= due)) {
            if (arrival > m_clock.NowNs())
                m_clock.SetNow(arrival);
            continue;
        }
        if (due >= 0 && due <= untilNs) {
            m_clock.FireNextDueBy(due);
            continue;
        }
        break;
    }
    // The clock ends at untilNs even when nothing happened, and it never moves back.
    if (untilNs > m_clock.NowNs())
        m_clock.SetNow(untilNs);
}

void TLoopbackTransport::RunFor(int ms)
{
    RunUntil(m_clock.NowNs() + qint64(ms) * kNsPerMs);
}

void TLoopbackTransport::Stall(int ms)
{
    const qint64 until = m_clock.NowNs() + qint64(ms) * kNsPerMs;
    m_clock.SetNow(until);
    // Due timers fire before RunUntil admits the arrivals of the stalled time.
    m_clock.FireEachDueBy(until);
    RunUntil(until);
}

} // namespace ardel::test
