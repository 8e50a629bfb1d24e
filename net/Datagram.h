// One datagram as the exchanges see it, and what they need from whatever
// carries datagrams: the UDP endpoints in the program, an in-memory loopback
// in tests.
#pragma once

#include "net/DatagramSender.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace ardel {

struct TDatagram {
    QByteArray Data;
    QString Peer; // dotted decimal
    quint16 PeerPort = 0;
    // The local address of the endpoint it arrived on.
    QString LocalAddress;
    // When it arrived, on the steady clock (ns): the kernel's receive time
    // where there is one.
    qint64 StampNs = 0;
};

using TDatagramEvent = std::function<void(const TDatagram &datagram)>;

class TDueTimer;

// Whoever hands over datagrams late (read ahead, queued) promises the timers
// of the exchanges the order of real time: a datagram that arrived before a
// timer fell due is handled before that timer acts, and one that arrived
// after it waits until the timer has acted.
class TArrivalGate {
public:
    virtual ~TArrivalGate() = default;
    // Called by a timer that has fallen due, before it acts. Reads what has
    // arrived by now, the kernel's share too. True: a datagram stamped at or
    // before dueNs waits at an endpoint whose handler is not running; the gate
    // has it handed on from the event loop, and the timer asks again after.
    // No handler runs inside this call, so a dialog that a datagram opens
    // never has a timer's own call on the stack beneath it.
    virtual bool WaitingBefore(qint64 dueNs) = 0;
    // The timers that rely on the gate (TDueTimer::SetGate keeps this up).
    virtual void AddTimer(TDueTimer *timer) = 0;
    virtual void RemoveTimer(TDueTimer *timer) = 0;
    // A timer has acted: datagrams held back for it may follow.
    virtual void TimerActed() = 0;
};

// The exchanges' view of the network: send, and one receive handler.
class TDatagramTransport : public TDatagramSender, public TArrivalGate {
public:
    virtual void SetOnDatagram(TDatagramEvent handler) = 0;
};

// The steady clock the stamps and the due times share, in ns.
qint64 SteadyNowNs();

} // namespace ardel
