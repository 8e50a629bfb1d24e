/*
 * Holds read datagrams per socket source and hands them to one handler, oldest stamp first. Append
 * fills a source's TRawQueue. Deliver repeatedly asks oldest for the front with the smallest stamp
 * at or before both its own limit and overdueLimit. Endpoints that m_held counts as having a
 * handler on the stack are skipped. The registered timers supply overdueLimit, and WaitingBefore
 * answers their question with the same pick.
 */
#include "net/Delivery.h"

#include "net/Datagram.h"
#include "net/DueTimer.h"

#include <algorithm>
#include <limits>

namespace ardel {

qint64 TRawQueue::bytes() const
{
    // Only the first batch starts at m_first: with batches of 3 and 2 and m_first 1, this counts 2
    // plus 2 datagrams.
    qint64 n = 0;
    for (size_t b = 0; b < m_batches.size(); ++b)
        for (size_t i = b ? 0 : m_first; i < m_batches[b].size(); ++i)
            n += m_batches[b][i].Data.size();
    return n;
}

TDelivery::TDelivery() : m_clock(TimerClock())
{
}

TDelivery::~TDelivery()
{
    // Timers would otherwise call RemoveTimer on a destroyed unit.
    ForgetTimers();
}

void TDelivery::AddSource(int endpoint, int source)
{
    m_sources.push_back(Source{endpoint, source, {}});
    // try_emplace keeps the count of an endpoint that already has a socket, or whose handler is
    // running.
    m_held.try_emplace(endpoint, 0);
}

TDelivery::TDropped TDelivery::RemoveEndpoint(int endpoint)
{
    TDropped dropped;
    std::erase_if(m_sources, [&](const Source &s) {
        if (s.Endpoint != endpoint)
            return false;
        dropped.Bytes += s.Queue.bytes();
        dropped.Count += s.Queue.size();
        return true;
    });
    m_held.erase(endpoint);
    return dropped;
}

bool TDelivery::Append(int source, std::vector<TRawDatagram> &&batch)
{
    for (Source &s : m_sources) {
        if (s.Id == source) {
            s.Queue.append(std::move(batch));
            return true;
        }
    }
    return false;
}

void TDelivery::AddTimer(TDueTimer *timer)
{
    m_timers.push_back(timer);
}

void TDelivery::RemoveTimer(TDueTimer *timer)
{
    std::erase(m_timers, timer);
}

void TDelivery::ForgetTimers()
{
    for (TDueTimer *t : m_timers)
        t->ForgetGate();
    m_timers.clear();
}

qint64 TDelivery::overdueLimit() const
{
    // No overdue timer means nothing is held back. With timers due at 100 and 250 and now 300, the
    // limit is 100, so a datagram stamped 101 waits.
    qint64 limit = std::numeric_limits<qint64>::max();
    if (m_timers.empty())
        return limit;
    const qint64 now = m_clock ? m_clock->NowNs() : SteadyNowNs();
    for (const TDueTimer *t : m_timers)
        if (t->Overdue(now) && t->DueNs() < limit)
            limit = t->DueNs();
    return limit;
}

const TDelivery::Source *TDelivery::oldest(qint64 limit) const
{
    const Source *next = nullptr;
    for (const Source &s : m_sources) {
        if (s.Queue.empty() || s.Queue.front().StampNs > limit)
            continue;
        // On equal stamps the source added first wins.
        if (next && next->Queue.front().StampNs <= s.Queue.front().StampNs)
            continue;
        const auto held = m_held.find(s.Endpoint);
        if (held != m_held.end() && held->second > 0)
            continue;
        next = &s;
    }
    return next;
}

TDelivery::Source *TDelivery::oldest(qint64 limit)
{
    return const_cast<Source *>(std::as_const(*this).oldest(limit));
}

bool TDelivery::WaitingBefore(qint64 dueNs) const
{
    return oldest(dueNs) != nullptr;
}

bool TDelivery::Deliverable() const
{
    return oldest(overdueLimit()) != nullptr;
}

bool TDelivery::Deliver(qint64 untilNs, const std::function<bool()> &goOn)
{
    for (;;) {
        // A handler may close endpoints, restart or delete a timer, or run a
        // loop that delivers too: nothing is kept across it.
        Source *next = oldest(std::min(untilNs, overdueLimit()));
        if (!next)
            return true;
        if (goOn && !goOn())
            return false;
        // The datagram is taken off the queue before the handler runs, so a nested Deliver cannot
        // hand it on twice.
        TRawDatagram raw = std::move(next->Queue.front());
        next->Queue.pop_front();
        const int endpoint = next->Endpoint;
        // A nested Deliver inside the handler skips this endpoint while the count is above zero.
        ++m_held[endpoint];
        if (m_handler)
            m_handler(endpoint, std::move(raw));
        // Gone while its handler ran: nothing to let go.
        if (const auto it = m_held.find(endpoint); it != m_held.end())
            --it->second;
    }
}

size_t TDelivery::Size() const
{
    size_t n = 0;
    for (const Source &s : m_sources)
        n += s.Queue.size();
    return n;
}

} // namespace ardel
