// The endpoints' sockets and the one reader thread that reads them during a
// burst while the main thread is busy, so the kernel's receive buffer
// (212,992 bytes on a stock desktop: a few hundred replies) is never what
// limits a burst. The main thread reads them itself while it waits (and in a
// due timer's catch-up); TReadPolicy decides. What is read waits here, per
// socket and in arrival order, stamped with the kernel's receive time, until
// the main thread takes it. The platform-specific file is
// UdpReceiverPlatform.cpp.
#pragma once

#include "net/Delivery.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ardel {

// Socket calls for the endpoints (the platform's, in the same file).
namespace udpsocket {
// A non-blocking IPv4 UDP socket bound to address:port with broadcast off,
// or -1 (error in *err: 0 bad address, else the system's code). A second
// Open of the same address:port fails with EADDRINUSE until Close.
qintptr Open(quint32 address, quint16 port, int receiveBuffer, int *err);
void Close(qintptr fd);
// Sends without blocking; false when the system refused it.
bool SendTo(qintptr fd, const QByteArray &data, quint32 address, quint16 port);
// The address the socket is bound to (host order).
quint32 LocalAddress(qintptr fd);
} // namespace udpsocket

class TUdpReceiver {
public:
    static constexpr qint64 kMaxDatagram = 8192;
    // What may wait read but not handled, over all sockets; past it a datagram
    // is dropped and counted.
    static constexpr qint64 kMaxQueuedBytes = 64 * 1024 * 1024;

    TUdpReceiver();
    ~TUdpReceiver();
    TUdpReceiver(const TUdpReceiver &) = delete;
    TUdpReceiver &operator=(const TUdpReceiver &) = delete;

    // Starts reading the socket; the id names it in Remove. Where the
    // socket's receive buffer is small, the receiver opens more sockets for
    // the same address (udpsocket::Open put it in a SO_REUSEPORT group) and
    // reads them too: each socket is a slot of its own.
    int Add(qintptr fd);
    // The slots read under the id: the socket added and those of its group.
    std::vector<int> Slots(int id) const;
    // Their descriptors, for the main thread's own watch.
    std::vector<qintptr> Sockets(int id) const;
    // Stops reading it and forgets what it had waiting; when this returns the
    // reader no longer touches the socket, so the caller may close it.
    void Remove(int id);

    // Hands every slot's read datagrams to take(slot, batch), each slot's
    // in the order its socket received them.
    void Take(const std::function<void(int slot, std::vector<TRawDatagram> &&batch)> &take);
    // Reads, on the calling thread, what the kernel holds now for every
    // socket, up to the first datagram stamped after untilNs, at most
    // maxBatches batches per socket: the main thread's own read, and a due
    // timer's catch-up for what arrived in time but nobody has read yet.
    void CatchUp(qint64 untilNs, int maxBatches = 1 << 20);
    // When a read last found a full batch waiting (steady clock, 0: never):
    // a backlog, the sign of a burst.
    qint64 LastFullBatchNs() const { return m_lastFullBatchNs.load(std::memory_order_relaxed); }

    // The descriptor that becomes readable when something was read; the main
    // thread watches it. AckWake before Take, so nothing read later is missed.
    qintptr WakeDescriptor() const;
    void AckWake();
    // Makes the wake descriptor readable again (there is more to hand over).
    void Wake();
    // Whether the reader thread reads the sockets (TReadPolicy decides).
    void SetWatching(bool watching);
    // Stops (and resumes) the reader thread whatever the policy, as a reader
    // that cannot keep up would: what arrives meanwhile waits in the kernel,
    // which drops what does not fit. For tests of the drop count.
    void SetPaused(bool paused);

    // What the main thread has handed on: frees room under kMaxQueuedBytes.
    void Release(qint64 bytes, size_t datagrams = 1)
    {
        m_queuedBytes.fetch_sub(bytes + qint64(datagrams) * kOverhead, std::memory_order_relaxed);
    }
    qint64 QueuedBytes() const { return m_queuedBytes.load(std::memory_order_relaxed); }
    quint64 KernelDrops() const { return m_kernelDrops.load(std::memory_order_relaxed); }
    quint64 MemoryDrops() const { return m_memoryDrops.load(std::memory_order_relaxed); }
    quint64 Truncated() const { return m_truncated.load(std::memory_order_relaxed); }
    // Waiting here, not yet taken.
    size_t Waiting() const;

    // Per datagram besides its bytes, for the memory bound.
    static constexpr qint64 kOverhead = 64;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::atomic<qint64> m_queuedBytes{0};
    std::atomic<quint64> m_kernelDrops{0};
    std::atomic<quint64> m_memoryDrops{0};
    std::atomic<quint64> m_truncated{0};
    std::atomic<qint64> m_lastFullBatchNs{0};
};

} // namespace ardel
