// The endpoints' sockets and the one reader thread that reads them ahead of
// the handling, so the kernel's receive buffer (212,992 bytes on a stock
// desktop: a few hundred replies) is never what limits a burst. What it reads
// waits here, per socket and in arrival order, stamped with the kernel's
// receive time, until the main thread takes it. The platform-specific file is
// UdpReceiverPlatform.cpp.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace ardel {

// One datagram as read, before the main thread makes texts of it.
struct TRawDatagram {
    QByteArray Data;
    quint32 PeerV4 = 0;
    quint16 PeerPort = 0;
    qint64 StampNs = 0; // steady clock
};

// Datagrams taken from the reader, oldest first. The reader hands over whole
// batches, so taking them moves one vector, not every datagram.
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
    qint64 bytes() const
    {
        qint64 n = 0;
        for (size_t b = 0; b < m_batches.size(); ++b)
            for (size_t i = b ? 0 : m_first; i < m_batches[b].size(); ++i)
                n += m_batches[b][i].Data.size();
        return n;
    }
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

    // Starts reading the socket; the id names it in Take and Remove. Where
    // the socket's receive buffer is small, the receiver opens more sockets
    // for the same address (udpsocket::Open put it in a SO_REUSEPORT group)
    // and reads them as one: Take merges them by arrival.
    int Add(qintptr fd);
    // Stops reading it and forgets what it had waiting; when this returns the
    // reader no longer touches the socket, so the caller may close it.
    void Remove(int id);

    // Appends what was read for the socket, oldest first.
    void Take(int id, TRawQueue &out);
    // Reads, on the calling thread, what the kernel holds now for every
    // socket, up to the first datagram stamped after untilNs, at most
    // maxBatches batches per socket.
    void CatchUp(qint64 untilNs, int maxBatches = 1 << 20);

    // The descriptor that becomes readable when something was read; the main
    // thread watches it. AckWake before Take, so nothing read later is missed.
    qintptr WakeDescriptor() const;
    // The sockets read under the id: the one added and those of its group.
    // The main thread watches them while it waits and then reads by itself
    // (CatchUp).
    std::vector<qintptr> Sockets(int id) const;
    void AckWake();
    // Makes the wake descriptor readable again (there is more to hand over).
    void Wake();
    // Stops (and resumes) reading ahead, as a reader that cannot keep up
    // would: what arrives meanwhile waits in the kernel, which drops what does
    // not fit. For tests and benchmarks of the drop count.
    void SetPaused(bool paused);
    // The main thread is about to wait in its event loop (true) or has work
    // again (false). While it waits it reads a datagram itself as soon as it
    // comes, one thread hop sooner than through here, so the reader does not
    // even wake for it; from the moment it has work the reader reads ahead.
    void SetMainWaiting(bool waiting);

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
};

} // namespace ardel
