#include "tests/common/LoopbackTransport.h"

#include "tests/common/ManualClock.h"

#include <algorithm>
#include <limits>

namespace ardel::test {

TLoopbackTransport::TLoopbackTransport(TManualClock &clock, QStringList localAddresses) : m_clock(clock), m_startNs(clock.NowNs())
{
    for (const QString &a : localAddresses)
        m_endpoints.push_back(Endpoint{a, {}, 0});
}

TLoopbackTransport::~TLoopbackTransport()
{
    for (TDueTimer *t : m_timers)
        t->ForgetGate();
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

void TLoopbackTransport::RemoveTimer(TDueTimer *timer)
{
    std::erase(m_timers, timer);
}

void TLoopbackTransport::BroadcastText(const QByteArray &text, quint16 port)
{
    for (Endpoint &ep : m_endpoints)
        send(ep, QStringLiteral("255.255.255.255"), text, port);
}

void TLoopbackTransport::SendText(const QString &host, const QByteArray &text, quint16 port)
{
    for (Endpoint &ep : m_endpoints)
        send(ep, host, text, port);
}

void TLoopbackTransport::send(Endpoint &ep, const QString &to, const QByteArray &text, quint16 port)
{
    const TSentDatagram d{ep.Address, to, port, text, m_clock.NowNs()};
    m_sent.push_back(d);
    const bool broadcast = to == QLatin1String("255.255.255.255");
    // A copy: a peer's answer must not disturb the walk.
    const std::vector<TLoopbackPeer *> peers = m_peers;
    for (TLoopbackPeer *p : peers)
        if (p->Segment() == ep.Address && (broadcast || p->Address() == to))
            p->Receive(d, *this);
}

void TLoopbackTransport::Arrive(const TDatagram &d)
{
    for (Endpoint &ep : m_endpoints) {
        if (ep.Address != d.LocalAddress)
            continue;
        // Kept in stamp order: answers given with different delays may be
        // queued out of their arrival order.
        auto at = std::upper_bound(ep.Queue.begin(), ep.Queue.end(), d.StampNs,
                                   [](qint64 stamp, const TDatagram &q) { return stamp < q.StampNs; });
        ep.Queue.insert(at, d);
        return;
    }
}

size_t TLoopbackTransport::Waiting() const
{
    size_t n = 0;
    for (const Endpoint &ep : m_endpoints)
        n += ep.Queue.size();
    return n;
}

qint64 TLoopbackTransport::overdueLimit(qint64 nowNs) const
{
    qint64 limit = std::numeric_limits<qint64>::max();
    for (const TDueTimer *t : m_timers)
        if (t->Overdue(nowNs) && t->DueNs() < limit)
            limit = t->DueNs();
    return limit;
}

TLoopbackTransport::Endpoint *TLoopbackTransport::oldest()
{
    Endpoint *next = nullptr;
    for (Endpoint &ep : m_endpoints) {
        if (ep.Held || ep.Queue.empty())
            continue;
        if (!next || ep.Queue.front().StampNs < next->Queue.front().StampNs)
            next = &ep;
    }
    return next;
}

void TLoopbackTransport::deliver(qint64 untilNs)
{
    for (;;) {
        const qint64 limit = std::min(untilNs, overdueLimit(m_clock.NowNs()));
        Endpoint *next = oldest();
        if (!next || next->Queue.front().StampNs > limit)
            return;
        const TDatagram d = next->Queue.front();
        next->Queue.pop_front();
        // The endpoints never change in a test: the pointer stays valid.
        ++next->Held;
        if (m_onDatagram)
            m_onDatagram(d);
        --next->Held;
    }
}

void TLoopbackTransport::HandleArrivedBefore(qint64 dueNs)
{
    deliver(dueNs);
}

void TLoopbackTransport::RunUntil(qint64 untilNs)
{
    for (;;) {
        const Endpoint *next = oldest();
        const qint64 arrival = next ? next->Queue.front().StampNs : -1;
        const qint64 due = m_clock.NextDueNs();
        if (arrival >= 0 && arrival <= untilNs && (due < 0 || arrival <= due)) {
            if (arrival > m_clock.NowNs())
                m_clock.SetNow(arrival);
            deliver(arrival);
            continue;
        }
        if (due >= 0 && due <= untilNs) {
            m_clock.FireNextDueBy(due);
            continue;
        }
        break;
    }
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
    while (m_clock.FireNextDueBy(until)) {}
    RunUntil(until);
}

} // namespace ardel::test
