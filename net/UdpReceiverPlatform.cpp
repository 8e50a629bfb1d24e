// Linux: one thread waits on every endpoint socket with epoll and reads
// batches with recvmmsg; the kernel stamps each datagram (SO_TIMESTAMPNS) and
// counts what it had to drop (SO_RXQ_OVFL). An eventfd wakes the main thread.
// A Windows build replaces this file.
#include "net/UdpReceiver.h"
#include "base/CrashHandler.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ardel {

namespace {

// The reader must run within a millisecond or two of a burst's first
// datagram: at Debian's default rmem_max a socket holds about 500 small
// datagrams. Ask the fair scheduler for a short slice, so that a waking
// reader preempts a busy main thread at once instead of after its slice.
// Unprivileged; kernels before 6.12 take the call and ignore the value.
void RequestShortSlice()
{
    struct SchedAttr {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime;
        uint64_t deadline;
        uint64_t period;
    } attr{};
    attr.size = sizeof attr;
    attr.policy = 0; // SCHED_OTHER
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0); // this thread's, on Linux
    attr.nice = errno == 0 ? nice : 0;
    attr.runtime = 100'000; // ns: the shortest slice the kernel grants
    ::syscall(SYS_sched_setattr, 0, &attr, 0u);
}

} // namespace

namespace udpsocket {

namespace {

// The lock that keeps an address:port to one endpoint, by the socket's
// descriptor (see Open).
std::mutex g_locksMutex;
std::map<int, int> g_locks;

// A bound UDP socket in the address's receive group, or -1 (errno set).
int OpenMember(const sockaddr_in &sa, int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    const int zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &zero, sizeof zero);
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
    return fd;
}

} // namespace

qintptr Open(quint32 address, quint16 port, int receiveBuffer, int *err)
{
    // The socket joins a SO_REUSEPORT group, so that the receiver may add
    // sockets of its own (TUdpReceiver::Add). Anyone else who bound the
    // address without the option still makes the bind fail; another copy of
    // this program is kept out by a lock named after the address, an
    // abstract local socket (per network namespace, gone with the process).
    // Without it a second program would silently take a share of the replies.
    const int lock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (lock < 0) {
        *err = errno;
        return -1;
    }
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    const int len =
        std::snprintf(un.sun_path + 1, sizeof un.sun_path - 1, "ardel-udp-%08x:%u", unsigned(address), unsigned(port));
    if (::bind(lock, reinterpret_cast<sockaddr *>(&un), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + len)) != 0) {
        *err = errno;
        ::close(lock);
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    const int fd = OpenMember(sa, receiveBuffer);
    if (fd < 0) {
        *err = errno;
        ::close(lock);
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(g_locksMutex);
        g_locks[fd] = lock;
    }
    *err = 0;
    return fd;
}

void Close(qintptr fd)
{
    if (fd < 0)
        return;
    int lock = -1;
    {
        // Out of the table before the descriptor is free for another Open.
        std::lock_guard<std::mutex> g(g_locksMutex);
        const auto it = g_locks.find(int(fd));
        if (it != g_locks.end()) {
            lock = it->second;
            g_locks.erase(it);
        }
    }
    ::close(int(fd));
    if (lock >= 0)
        ::close(lock);
}

bool SendTo(qintptr fd, const QByteArray &data, quint32 address, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    for (;;) {
        const ssize_t n =
            ::sendto(int(fd), data.constData(), size_t(data.size()), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        if (n >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

quint32 LocalAddress(qintptr fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohl(sa.sin_addr.s_addr);
}

} // namespace udpsocket

namespace {

constexpr int kBatch = 64;
// Batches read from one socket before the others get their turn.
constexpr int kBatchesPerTurn = 16;
// See run(): the pause after a turn that emptied the queues. At a million
// datagrams a second 100 datagrams arrive meanwhile, well below the ~1,000
// an endpoint's sockets hold at Debian's default rmem_max.
constexpr long kGatherNs = 100'000;
constexpr uint64_t kStopKey = ~uint64_t(0);
constexpr uint64_t kSocketsKey = ~uint64_t(0) - 1;
// Below this receive buffer (as the kernel reports it: twice rmem_max at
// most) an endpoint gets more sockets in its SO_REUSEPORT group. The kernel
// spreads the senders over them by address and port, so one device's
// datagrams stay in one queue, in order, and the group holds this many
// times what one socket holds: at Debian's default rmem_max one socket
// takes about 500 small datagrams, 2 ms of a burst of 65,000 devices.
constexpr int kGroupBelowBytes = 4 * 1024 * 1024;
constexpr int kGroupSockets = 4;

// Sockets per endpoint for a socket given `buffer` bytes (as the kernel
// reports it): ARDEL_RECEIVE_SOCKETS (1-8) overrides, for tests.
int GroupSize(int buffer)
{
    static const int forced = [] {
        const char *v = std::getenv("ARDEL_RECEIVE_SOCKETS");
        return v ? std::atoi(v) : 0;
    }();
    if (forced > 0)
        return forced < 8 ? forced : 8;
    return buffer < kGroupBelowBytes ? kGroupSockets : 1;
}

qint64 clockNs(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

struct TUdpReceiver::Impl {
    struct Slot {
        int Fd = -1;
        // The endpoint's id (TUdpReceiver::Add); a socket the receiver added
        // to the endpoint's group is its own to close.
        int Group = -1;
        bool Own = false;
        uint32_t LastOverflow = 0;
        std::vector<TRawDatagram> Incoming;
    };

    TUdpReceiver *Owner = nullptr;
    // The reader waits on Epoll: the stop descriptor and Sockets, the epoll
    // set of the sockets, which a catch-up asks which sockets hold something.
    int Epoll = -1;
    int Sockets = -1;
    int WakeFd = -1;
    int StopFd = -1;
    std::atomic<bool> WakePending{false};
    int NextId = 0;
    // Set by the main thread only: the policy's wish and the tests' pause.
    bool Watching = true;
    bool Paused = false;

    // Held while a socket is read, by either thread, and while the set of
    // sockets changes: one socket is never read by two threads at once, so
    // what it gives keeps its order.
    std::mutex ReadLock;
    std::map<int, Slot> Slots;
    // Guards every Slot::Incoming: the hand-over to the main thread.
    mutable std::mutex QueueLock;

    // Read buffers, used under ReadLock only.
    std::vector<char> Buffers = std::vector<char>(size_t(kBatch) * size_t(kMaxDatagram));
    mmsghdr Msgs[kBatch]{};
    iovec Iov[kBatch]{};
    sockaddr_in Addrs[kBatch]{};
    alignas(cmsghdr) char Control[kBatch][CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(uint32_t))]{};

    std::thread Thread;

    // Reads one socket (ReadLock held); how many were queued. *later: a
    // datagram stamped after untilNs was read (the caller may stop there).
    int readSocket(Slot &slot, int maxBatches, qint64 untilNs, bool *later);
    void noteDrops(Slot &slot, uint32_t drops);
    void run();
    void wake();
    void applyWatch();
};

int TUdpReceiver::Impl::readSocket(Slot &slot, int maxBatches, qint64 untilNs, bool *later)
{
    int queued = 0;
    int errorsLeft = 16;
    bool fullBatch = false;
    for (int b = 0; b < maxBatches; ++b) {
        for (int i = 0; i < kBatch; ++i) {
            Iov[i].iov_base = Buffers.data() + size_t(i) * size_t(kMaxDatagram);
            Iov[i].iov_len = size_t(kMaxDatagram);
            msghdr &h = Msgs[i].msg_hdr;
            h.msg_name = &Addrs[i];
            h.msg_namelen = sizeof Addrs[i];
            h.msg_iov = &Iov[i];
            h.msg_iovlen = 1;
            h.msg_control = Control[i];
            h.msg_controllen = sizeof Control[i];
            h.msg_flags = 0;
            Msgs[i].msg_len = 0;
        }
        const int n = ::recvmmsg(slot.Fd, Msgs, kBatch, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            // An error queued by the network (a port unreachable for an
            // earlier send, say) is consumed by this call; read on.
            if (errno == EINTR || --errorsLeft > 0)
                continue;
            break;
        }
        if (n == kBatch && !fullBatch) {
            fullBatch = true;
            Owner->m_lastFullBatchNs.store(clockNs(CLOCK_MONOTONIC), std::memory_order_relaxed);
        }
        // Kernel stamps are wall-clock; the timers run on the steady clock.
        const qint64 offset = clockNs(CLOCK_MONOTONIC) - clockNs(CLOCK_REALTIME);
        const qint64 readAt = clockNs(CLOCK_MONOTONIC);
        std::vector<TRawDatagram> got;
        got.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            msghdr &h = Msgs[i].msg_hdr;
            TRawDatagram d;
            d.StampNs = readAt;
            for (cmsghdr *c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
                if (c->cmsg_level != SOL_SOCKET)
                    continue;
                if (c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts{};
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    const qint64 stamp = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec + offset;
                    // Never later than the read itself.
                    d.StampNs = stamp < readAt ? stamp : readAt;
                } else if (c->cmsg_type == SO_RXQ_OVFL) {
                    uint32_t drops = 0;
                    std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
                    noteDrops(slot, drops);
                }
            }
            if (h.msg_flags & MSG_TRUNC)
                Owner->m_truncated.fetch_add(1, std::memory_order_relaxed);
            const qint64 size = qint64(Msgs[i].msg_len);
            if (Owner->m_queuedBytes.fetch_add(size + kOverhead, std::memory_order_relaxed) + size + kOverhead
                > kMaxQueuedBytes) {
                Owner->m_queuedBytes.fetch_sub(size + kOverhead, std::memory_order_relaxed);
                Owner->m_memoryDrops.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            d.Data = QByteArray(static_cast<const char *>(Iov[i].iov_base), qsizetype(size));
            d.PeerV4 = ntohl(Addrs[i].sin_addr.s_addr);
            d.PeerPort = ntohs(Addrs[i].sin_port);
            if (d.StampNs > untilNs)
                *later = true;
            got.push_back(std::move(d));
        }
        queued += int(got.size());
        if (!got.empty()) {
            std::lock_guard<std::mutex> q(QueueLock);
            if (slot.Incoming.empty())
                slot.Incoming = std::move(got);
            else
                for (TRawDatagram &d : got)
                    slot.Incoming.push_back(std::move(d));
        }
        if (*later || n < kBatch)
            break;
    }
    // A datagram carries the drop count as it was when it was queued, so
    // drops after the last one queued show only here. The kernel drops only
    // when the socket's buffer is full, which a full batch shows: a read that
    // never filled one needs no extra call.
    if (fullBatch) {
        uint32_t info[SK_MEMINFO_VARS]{};
        socklen_t len = sizeof info;
        if (::getsockopt(slot.Fd, SOL_SOCKET, SO_MEMINFO, info, &len) == 0 && len > SK_MEMINFO_DROPS * sizeof(uint32_t))
            noteDrops(slot, info[SK_MEMINFO_DROPS]);
    }
    return queued;
}

void TUdpReceiver::Impl::noteDrops(Slot &slot, uint32_t drops)
{
    if (drops > slot.LastOverflow) {
        Owner->m_kernelDrops.fetch_add(drops - slot.LastOverflow, std::memory_order_relaxed);
        slot.LastOverflow = drops;
    }
}

void TUdpReceiver::Impl::wake()
{
    if (WakePending.exchange(true))
        return;
    const uint64_t one = 1;
    while (::write(WakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
}

void TUdpReceiver::Impl::run()
{
    epoll_event events[2];
    epoll_event ready[32];
    for (;;) {
        const int n = ::epoll_wait(Epoll, events, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bool sockets = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kStopKey)
                return;
            sockets = true;
        }
        if (!sockets)
            continue;
        const int m = ::epoll_wait(Sockets, ready, 32, 0);
        int read = 0;
        for (int i = 0; i < m; ++i) {
            std::lock_guard<std::mutex> lock(ReadLock);
            const auto it = Slots.find(int(ready[i].data.u64));
            if (it == Slots.end())
                continue;
            bool later = false;
            read += readSocket(it->second, kBatchesPerTurn, std::numeric_limits<qint64>::max(), &later);
        }
        if (read > 0)
            wake();
        // Under a flood a reader that wakes at once finds a datagram or two
        // each time, and pays a wake-up and three system calls for each: as
        // much CPU as the handling, taken from the sender and the main thread
        // on a small machine. A short pause after a turn that emptied the
        // queues lets the next batch gather; it is far shorter than what the
        // kernel holds at its smallest buffer, and the reader reads only
        // during a burst (the main thread reads an awaited answer).
        if (read > 0 && read < kBatch) {
            const timespec pause{0, kGatherNs};
            ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
        }
    }
}

void TUdpReceiver::Impl::applyWatch()
{
    epoll_event ev{};
    ev.events = Watching && !Paused ? uint32_t(EPOLLIN) : 0u;
    ev.data.u64 = kSocketsKey;
    ::epoll_ctl(Epoll, EPOLL_CTL_MOD, Sockets, &ev);
}

TUdpReceiver::TUdpReceiver() : m_impl(std::make_unique<Impl>())
{
    Impl &d = *m_impl;
    d.Owner = this;
    d.Epoll = ::epoll_create1(EPOLL_CLOEXEC);
    d.Sockets = ::epoll_create1(EPOLL_CLOEXEC);
    d.WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d.StopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kStopKey;
    ::epoll_ctl(d.Epoll, EPOLL_CTL_ADD, d.StopFd, &ev);
    ev.data.u64 = kSocketsKey;
    ::epoll_ctl(d.Epoll, EPOLL_CTL_ADD, d.Sockets, &ev);
    d.Thread = std::thread([&d] {
        // Named, so that a profile or `top -H` tells it from the main thread.
        ::pthread_setname_np(::pthread_self(), "ardel-udp-read");
        // A stack overflow here still reaches the fault handler.
        crash::ProtectThread();
        RequestShortSlice();
        d.run();
    });
}

TUdpReceiver::~TUdpReceiver()
{
    Impl &d = *m_impl;
    const uint64_t one = 1;
    while (::write(d.StopFd, &one, sizeof one) < 0 && errno == EINTR) {}
    if (d.Thread.joinable())
        d.Thread.join();
    ::close(d.Epoll);
    ::close(d.Sockets);
    ::close(d.WakeFd);
    ::close(d.StopFd);
}

int TUdpReceiver::Add(qintptr fd)
{
    Impl &d = *m_impl;
    // More sockets for the same address, when one socket's buffer is small.
    std::vector<int> more;
    int buffer = 0;
    socklen_t blen = sizeof buffer;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_RCVBUF, &buffer, &blen) == 0
        && ::getsockname(int(fd), reinterpret_cast<sockaddr *>(&sa), &len) == 0) {
        for (int i = GroupSize(buffer); i > 1; --i) {
            // What the first one got (the kernel reports it doubled).
            const int s = udpsocket::OpenMember(sa, buffer / 2);
            if (s < 0)
                break; // one socket still works
            more.push_back(s);
        }
    }
    std::lock_guard<std::mutex> lock(d.ReadLock);
    const int id = d.NextId++;
    const auto add = [&d, id](int socket, bool own) {
        const int slot = own ? d.NextId++ : id;
        Impl::Slot &s = d.Slots[slot];
        s.Fd = socket;
        s.Group = id;
        s.Own = own;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = uint64_t(slot);
        ::epoll_ctl(d.Sockets, EPOLL_CTL_ADD, socket, &ev);
    };
    add(int(fd), false);
    for (const int s : more)
        add(s, true);
    return id;
}

void TUdpReceiver::Remove(int id)
{
    Impl &d = *m_impl;
    std::lock_guard<std::mutex> lock(d.ReadLock);
    qint64 bytes = 0;
    for (auto it = d.Slots.begin(); it != d.Slots.end();) {
        if (it->second.Group != id) {
            ++it;
            continue;
        }
        ::epoll_ctl(d.Sockets, EPOLL_CTL_DEL, it->second.Fd, nullptr);
        if (it->second.Own)
            ::close(it->second.Fd);
        std::lock_guard<std::mutex> q(d.QueueLock);
        for (const TRawDatagram &r : it->second.Incoming)
            bytes += r.Data.size() + kOverhead;
        it = d.Slots.erase(it);
    }
    m_queuedBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

std::vector<int> TUdpReceiver::Slots(int id) const
{
    Impl &d = *m_impl;
    std::lock_guard<std::mutex> lock(d.ReadLock);
    std::vector<int> ids;
    for (const auto &[slotId, slot] : d.Slots)
        if (slot.Group == id)
            ids.push_back(slotId);
    return ids;
}

void TUdpReceiver::Take(const std::function<void(int slot, std::vector<TRawDatagram> &&batch)> &take)
{
    Impl &d = *m_impl;
    std::vector<std::pair<int, std::vector<TRawDatagram>>> parts;
    {
        std::lock_guard<std::mutex> q(d.QueueLock);
        for (auto &[slotId, slot] : d.Slots) {
            if (!slot.Incoming.empty()) {
                parts.emplace_back(slotId, std::vector<TRawDatagram>());
                parts.back().second.swap(slot.Incoming);
            }
        }
    }
    // Outside the lock: the reader hands over its next batches meanwhile.
    for (auto &[slotId, batch] : parts)
        take(slotId, std::move(batch));
}

void TUdpReceiver::CatchUp(qint64 untilNs, int maxBatches)
{
    Impl &d = *m_impl;
    std::lock_guard<std::mutex> lock(d.ReadLock);
    // Only the sockets that hold something: one call for all of them.
    epoll_event ready[32];
    const int n = ::epoll_wait(d.Sockets, ready, 32, 0);
    if (n < 0 || n == 32) {
        // Not known, or as many as there are: read them all. A timer's
        // catch-up must not miss a datagram that arrived before it.
        for (auto &entry : d.Slots) {
            bool later = false;
            d.readSocket(entry.second, maxBatches, untilNs, &later);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const auto it = d.Slots.find(int(ready[i].data.u64));
        if (it == d.Slots.end())
            continue;
        bool later = false;
        d.readSocket(it->second, maxBatches, untilNs, &later);
    }
}

size_t TUdpReceiver::Waiting() const
{
    std::lock_guard<std::mutex> q(m_impl->QueueLock);
    size_t n = 0;
    for (const auto &[id, slot] : m_impl->Slots)
        n += slot.Incoming.size();
    return n;
}

qintptr TUdpReceiver::WakeDescriptor() const
{
    return m_impl->WakeFd;
}

void TUdpReceiver::AckWake()
{
    uint64_t v = 0;
    while (::read(m_impl->WakeFd, &v, sizeof v) < 0 && errno == EINTR) {}
    m_impl->WakePending.store(false);
}

void TUdpReceiver::Wake()
{
    m_impl->wake();
}

void TUdpReceiver::SetWatching(bool watching)
{
    // Only the main thread calls this; a change costs one system call.
    m_impl->Watching = watching;
    m_impl->applyWatch();
}

void TUdpReceiver::SetPaused(bool paused)
{
    // The reader stops watching the set of sockets; the set itself stays
    // armed, so a catch-up still finds what they hold.
    m_impl->Paused = paused;
    m_impl->applyWatch();
}

std::vector<qintptr> TUdpReceiver::Sockets(int id) const
{
    Impl &d = *m_impl;
    std::lock_guard<std::mutex> lock(d.ReadLock);
    std::vector<qintptr> fds;
    for (const auto &[slotId, slot] : d.Slots)
        if (slot.Group == id)
            fds.push_back(slot.Fd);
    return fds;
}

} // namespace ardel
