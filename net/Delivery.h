// Datagrams read but not yet handled, and the three rules by which they reach
// the handler: oldest first across every socket of every endpoint; an
// endpoint whose handler is still on the stack (a dialog's loop) waits, the
// others go on; and nothing that arrived after an overdue timer's due time is
// handed on before that timer has acted. No sockets and no widgets: the UDP
// endpoints and the tests' loopback wire both deliver through this unit.
#pragma once

#include <QByteArray>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace ardel {

class TDueTimer;
class TTimerClock;

// One datagram as read, before the main thread makes texts of it.
struct TRawDatagram {
    QByteArray Data;
    quint32 PeerV4 = 0;
    quint16 PeerPort = 0;
    qint64 StampNs = 0; // steady clock (the due timers' clock)
};

// One socket's datagrams in the order the socket received them. The reader
// hands over whole batches, so taking them moves one vector, not every
// datagram.
class TRawQueue {
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    TRawDatagram &front() { return m_batches.front()[m_first]; }
    const TRawDatagram &front() const { return m_batches.front()[m_first]; }
    void pop_front()
    {
        --m_count;
        if (++m_first == m_batches.front().size()) {
            m_batches.pop_front();
            m_first = 0;
        }
    }
    void append(std::vector<TRawDatagram> &&batch)
    {
        if (batch.empty())
            return;
        m_count += batch.size();
        m_batches.push_back(std::move(batch));
    }
    // Every waiting datagram's size in bytes, summed.
    qint64 bytes() const;
    void clear()
    {
        m_batches.clear();
        m_first = 0;
        m_count = 0;
    }

private:
    std::deque<std::vector<TRawDatagram>> m_batches;
    size_t m_first = 0; // in the first batch
    size_t m_count = 0;
};

class TDelivery {
public:
    using THandler = std::function<void(int endpoint, TRawDatagram &&datagram)>;

    // The timers' clock: the one set when the unit is made (see
    // SetTimerClock), as for every due timer.
    TDelivery();
    ~TDelivery();
    TDelivery(const TDelivery &) = delete;
    TDelivery &operator=(const TDelivery &) = delete;

    void SetHandler(THandler handler) { m_handler = std::move(handler); }

    // A socket of an endpoint. A socket's datagrams come in its own order;
    // the sockets of one endpoint (a SO_REUSEPORT group) and of different
    // endpoints are merged by arrival stamp when they are handed on, however
    // late each was read.
    void AddSource(int endpoint, int source);
    // Forgets the endpoint, its sources and what waits there. A handler of
    // the endpoint that is still running is not disturbed.
    struct TDropped {
        qint64 Bytes = 0;
        size_t Count = 0;
    };
    TDropped RemoveEndpoint(int endpoint);
    // Datagrams of one source, in the order it received them. False (and
    // the batch left untouched) when the source is unknown: its endpoint has
    // gone.
    bool Append(int source, std::vector<TRawDatagram> &&batch);

    // The timers whose due times hold back later datagrams.
    void AddTimer(TDueTimer *timer);
    void RemoveTimer(TDueTimer *timer);
    // Every timer forgets this unit (it is going away).
    void ForgetTimers();

    // A datagram stamped at or before dueNs waits at an endpoint whose
    // handler is not running: a timer due then must let it go first.
    bool WaitingBefore(qint64 dueNs) const;
    // Deliver would hand something on now.
    bool Deliverable() const;
    // Hands on, oldest first, every datagram stamped at or before untilNs
    // and not held back. goOn is asked before each one; false stops the
    // delivery (the caller lets the event loop run and comes back). True when
    // nothing deliverable is left.
    bool Deliver(qint64 untilNs, const std::function<bool()> &goOn = {});

    size_t Size() const;

private:
    struct Source {
        int Endpoint = -1;
        int Id = -1;
        TRawQueue Queue;
    };

    // The earliest due time of a timer that is overdue now: what arrived
    // after it waits for it.
    qint64 overdueLimit() const;
    // The source whose front is the oldest not held and at or before limit.
    Source *oldest(qint64 limit);
    const Source *oldest(qint64 limit) const;

    TTimerClock *m_clock;
    THandler m_handler;
    std::vector<Source> m_sources;
    // Endpoint -> how many of its handlers are on the stack.
    std::map<int, int> m_held;
    std::vector<TDueTimer *> m_timers;
};

} // namespace ardel
