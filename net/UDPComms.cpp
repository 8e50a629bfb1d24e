#include "net/UDPComms.h"

#include "net/DueTimer.h"
#include "net/IPInfo.h"
#include "net/SocketBroadcast.h"
#include "base/TextUtil.h"
#include "net/UdpReceiver.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <limits>
#include <utility>

namespace ardel {

struct TUDPComms::Endpoint {
    QString Name;
    int Tag = -1;
    QString Address;
    quint16 Port = kLocalPort;
    qintptr Fd = -1;
    int ReaderId = -1;
    QString LocalAddress;
    // Names it in the delivery and across a handler, which may close the
    // endpoints.
    int Serial = 0;
    // The main thread's own watch on its sockets (see TReadPolicy).
    std::vector<QSocketNotifier *> Readable;
};

TUDPComms::TUDPComms(TMessageEvent memo, QObject *parent)
    : QObject(parent)
    , MessageMemo(std::move(memo))
    , m_receiver(std::make_unique<TUdpReceiver>())
    , m_readPolicy([this](bool watch) { m_receiver->SetWatching(watch); })
{
    OnUDPRead = [this](const QByteArray &d, const QString &p, quint16 port) { defaultUDPRead(d, p, port); };
    // Socket notifications come before due timers in a turn of the event
    // loop, so what the reader has read is handled ahead of a timer falling
    // due in the same turn.
    m_wakeNotifier = new QSocketNotifier(m_receiver->WakeDescriptor(), QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, &TUDPComms::onWake);
    m_delivery.SetHandler([this](int endpoint, TRawDatagram &&raw) { handle(endpoint, std::move(raw)); });
    m_dropReport = new QTimer(this);
    m_dropReport->setSingleShot(true);
    connect(m_dropReport, &QTimer::timeout, this, &TUDPComms::reportDrops);
    // Without a loop to watch the reader thread keeps reading.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_readPolicy.MainWaiting(); });
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            noteBacklog();
            m_readPolicy.MainBusy(SteadyNowNs());
        });
    }
}

void TUDPComms::noteBacklog()
{
    if (const qint64 at = m_receiver->LastFullBatchNs())
        m_readPolicy.BurstSign(at);
}

TUDPComms::~TUDPComms()
{
    m_connections.clear();
    m_checked.clear();
    CloseServers();
    OnMessage = nullptr;
    m_delivery.ForgetTimers();
}

void TUDPComms::AddTimer(TDueTimer *timer)
{
    m_delivery.AddTimer(timer);
}

void TUDPComms::RemoveTimer(TDueTimer *timer)
{
    m_delivery.RemoveTimer(timer);
}

void TUDPComms::TimerActed()
{
    // What it held back may follow, from the next turn.
    if (m_delivery.Deliverable())
        m_receiver->Wake();
}

void TUDPComms::SetOnUDPRead(TUDPReadEvent handler)
{
    // Endpoints call through this member, so existing ones follow at once.
    OnUDPRead = std::move(handler);
}

void TUDPComms::SetOnDatagram(TDatagramEvent handler)
{
    m_onDatagram = std::move(handler);
}

void TUDPComms::LogMessage(const QString &text)
{
    if (OnMessage)
        OnMessage(text);
    else if (MessageMemo)
        MessageMemo(text);
}

void TUDPComms::defaultUDPRead(const QByteArray &data, const QString &peer, quint16 port)
{
    LogMessage(QStringLiteral("Received \"") + FromCp1250(data) + QStringLiteral("\" from ") + peer + QStringLiteral(" on port ")
               + QString::number(port));
}

void TUDPComms::ReadConnections()
{
    TIPInfo info;
    m_connections.clear();
    for (const auto &adapter : info.Adapters) {
        for (const TInfoIPAddress &pair : adapter->IPAddresses) {
            const QStringList pieces = SplitText(pair.AsText(), QLatin1Char('/'));
            TConnectionParam c;
            c.MACAddress = adapter->MACAddress;
            c.IPAddress = pieces.value(0);
            c.IPMask = pieces.value(1);
            c.Description = adapter->Description;
            m_connections.push_back(c);
            LogMessage(c.MACAddress + QStringLiteral(" : ") + c.IPAddress);
            LogMessage(c.IPMask);
            LogMessage(c.Description);
        }
    }
    m_checked.assign(m_connections.size(), false);
}

void TUDPComms::CheckConnection(int index)
{
    if (index == 255) {
        std::fill(m_checked.begin(), m_checked.end(), true);
        return;
    }
    SetChecked(index, true);
}

bool TUDPComms::IsChecked(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_checked.size() && m_checked[static_cast<size_t>(index)];
}

void TUDPComms::SetChecked(int index, bool checked)
{
    if (index >= 0 && static_cast<size_t>(index) < m_checked.size())
        m_checked[static_cast<size_t>(index)] = checked;
}

int TUDPComms::CheckedCount() const
{
    return static_cast<int>(std::count(m_checked.begin(), m_checked.end(), true));
}

void TUDPComms::MarkOpenConnections()
{
    std::fill(m_checked.begin(), m_checked.end(), false);
    for (const auto &ep : m_servers)
        SetChecked(ep->Tag, true);
}

QString TUDPComms::ConnectionCaption(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_connections.size())
        return QString();
    const TConnectionParam &c = m_connections[static_cast<size_t>(index)];
    return c.Description + QStringLiteral(" - ") + c.IPAddress + QStringLiteral(" - ") + c.IPMask + QStringLiteral(" - ")
           + c.MACAddress;
}

QStringList TUDPComms::OpenServerAddresses() const
{
    QStringList out;
    for (const auto &ep : m_servers)
        if (ep->Fd >= 0)
            out.append(ep->LocalAddress);
    return out;
}

int TUDPComms::OpenServerCount() const
{
    int n = 0;
    for (const auto &ep : m_servers)
        if (ep->Fd >= 0)
            ++n;
    return n;
}

bool TUDPComms::openEndpoint(Endpoint &ep)
{
    closeEndpoint(ep);
    const QHostAddress addr(ep.Address);
    if (addr.isNull() || addr.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    int err = 0;
    const qintptr fd = udpsocket::Open(addr.toIPv4Address(), ep.Port, kReceiveBuffer, &err);
    if (fd < 0)
        return false;
    ep.Fd = fd;
    ep.ReaderId = m_receiver->Add(fd);
    for (const int slot : m_receiver->Slots(ep.ReaderId))
        m_delivery.AddSource(ep.Serial, slot);
    // Every socket of the group: a reply may come to any of them.
    for (const qintptr s : m_receiver->Sockets(ep.ReaderId)) {
        auto *readable = new QSocketNotifier(s, QSocketNotifier::Read, this);
        readable->setEnabled(!m_readAheadPaused);
        connect(readable, &QSocketNotifier::activated, this, &TUDPComms::onSocketReadable);
        ep.Readable.push_back(readable);
    }
    ep.LocalAddress = Ipv4Text(udpsocket::LocalAddress(fd));
    return true;
}

void TUDPComms::closeEndpoint(Endpoint &ep)
{
    if (ep.Fd < 0)
        return;
    for (QSocketNotifier *readable : ep.Readable) {
        readable->setEnabled(false);
        // It may be the notifier whose signal is being handled right now.
        readable->deleteLater();
    }
    ep.Readable.clear();
    m_receiver->Remove(ep.ReaderId);
    udpsocket::Close(ep.Fd);
    ep.Fd = -1;
    ep.ReaderId = -1;
    // What it had received goes with it.
    const TDelivery::TDropped dropped = m_delivery.RemoveEndpoint(ep.Serial);
    m_receiver->Release(dropped.Bytes, dropped.Count);
}

size_t TUDPComms::QueuedDatagrams() const
{
    return m_receiver->Waiting() + m_delivery.Size();
}

quint64 TUDPComms::TruncatedDatagrams() const
{
    return m_receiver->Truncated();
}

quint64 TUDPComms::KernelDrops() const
{
    return m_receiver->KernelDrops();
}

quint64 TUDPComms::MemoryDrops() const
{
    return m_receiver->MemoryDrops();
}

void TUDPComms::SetReadAheadPaused(bool paused)
{
    m_receiver->SetPaused(paused);
    // Nor does the main thread read by itself meanwhile.
    m_readAheadPaused = paused;
    for (const auto &ep : m_servers)
        for (QSocketNotifier *readable : ep->Readable)
            readable->setEnabled(!paused);
}

void TUDPComms::take()
{
    m_receiver->Take([this](int slot, std::vector<TRawDatagram> &&batch) {
        if (m_delivery.Append(slot, std::move(batch)))
            return;
        // Its endpoint was closed since the read; the batch is left as it was.
        qint64 bytes = 0;
        for (const TRawDatagram &d : batch)
            bytes += d.Data.size();
        m_receiver->Release(bytes, batch.size());
    });
}

void TUDPComms::onWake()
{
    // Busy from here on: Qt says "awake" only at the start of a turn.
    m_readPolicy.MainBusy(SteadyNowNs());
    m_receiver->AckWake();
    deliverSliced();
}

void TUDPComms::onSocketReadable()
{
    m_readPolicy.MainBusy(SteadyNowNs());
    // One batch at most: under a flood the reader thread does the rest.
    m_receiver->CatchUp(std::numeric_limits<qint64>::max(), 1);
    noteBacklog();
    deliverSliced();
}

void TUDPComms::deliverSliced()
{
    take();
    reportDrops();
    QElapsedTimer slice;
    slice.start();
    unsigned handled = 0;
    // The clock is read every 16 datagrams: a datagram takes microseconds.
    const bool done = m_delivery.Deliver(std::numeric_limits<qint64>::max(),
                                         [&] { return (++handled & 15) != 0 || slice.elapsed() < kReadSliceMs; });
    // The user, painting and the other sockets get their turn; the rest
    // follows on the next one.
    if (!done)
        m_receiver->Wake();
}

bool TUDPComms::WaitingBefore(qint64 dueNs)
{
    m_readPolicy.MainBusy(SteadyNowNs());
    // What the kernel holds and the reader has not got to yet counts too.
    m_receiver->CatchUp(dueNs);
    take();
    if (!m_delivery.WaitingBefore(dueNs))
        return false;
    m_receiver->Wake();
    return true;
}

TUDPComms::Endpoint *TUDPComms::findEndpoint(int serial) const
{
    for (const auto &ep : m_servers)
        if (ep->Serial == serial)
            return ep.get();
    return nullptr;
}

void TUDPComms::handle(int endpoint, TRawDatagram &&raw)
{
    m_receiver->Release(raw.Data.size());
    const Endpoint *ep = findEndpoint(endpoint);
    if (!ep)
        return;
    TDatagram d;
    d.Data = std::move(raw.Data);
    d.Peer = Ipv4Text(raw.PeerV4);
    d.PeerPort = raw.PeerPort;
    d.LocalAddress = ep->LocalAddress;
    d.StampNs = raw.StampNs;
    if (m_onDatagram)
        m_onDatagram(d);
    else if (OnUDPRead)
        OnUDPRead(d.Data, d.Peer, d.PeerPort);
}

void TUDPComms::reportDrops()
{
    const quint64 kernel = m_receiver->KernelDrops();
    const quint64 memory = m_receiver->MemoryDrops();
    if (kernel == m_reportedKernelDrops && memory == m_reportedMemoryDrops)
        return;
    // One line a second at most: under a flood the count goes up with every
    // batch. What is held back is written when the second is over, by the
    // timer, so it does not wait for the next datagram, which may never come.
    const qint64 now = SteadyNowNs();
    const qint64 sinceMs = (now - m_lastDropReportNs) / 1000000;
    if (m_lastDropReportNs && sinceMs < kDropReportGapMs) {
        if (!m_dropReport->isActive())
            m_dropReport->start(int(kDropReportGapMs - sinceMs));
        return;
    }
    m_lastDropReportNs = now;
    if (kernel != m_reportedKernelDrops) {
        LogMessage(QStringLiteral("Elveszett fogadott csomagok: %1 (megtelt a rendszer fogadási puffere; "
                                  "nagyobb puffer: sysctl -w net.core.rmem_max=16777216)")
                       .arg(kernel - m_reportedKernelDrops));
        m_reportedKernelDrops = kernel;
    }
    if (memory != m_reportedMemoryDrops) {
        LogMessage(QStringLiteral("Elveszett fogadott csomagok: %1 (a feldolgozásra váró csomagok elérték a %2 MB-ot)")
                       .arg(memory - m_reportedMemoryDrops)
                       .arg(TUdpReceiver::kMaxQueuedBytes / (1024 * 1024)));
        m_reportedMemoryDrops = memory;
    }
}

void TUDPComms::OpenServers()
{
    CloseServers();
    m_failedServers.clear();
    QString stepMark;
    for (size_t i = 0; i < m_checked.size(); ++i) {
        if (!m_checked[i])
            continue;
        stepMark = QStringLiteral("1");
        auto ep = std::make_unique<Endpoint>();
        ep->Serial = m_nextSerial++;
        const int n = static_cast<int>(m_servers.size());
        ep->Name = QStringLiteral("UDPServer_%1_%2").arg(i).arg(n);
        Endpoint &ref = *ep;
        m_servers.push_back(std::move(ep));
        stepMark = QStringLiteral("2"); // the receive callback is this manager's OnUDPRead
        stepMark = QStringLiteral("3");
        stepMark = QStringLiteral("4");
        ref.Address = i < m_connections.size() ? m_connections[i].IPAddress : QString();
        stepMark = QStringLiteral("5");
        ref.Port = kLocalPort;
        stepMark = QStringLiteral("6");
        ref.Tag = static_cast<int>(i);
        LogMessage(QStringLiteral("Host: ") + QHostInfo::localHostName());
        if (!openEndpoint(ref)) {
            m_failedServers.append(QStringLiteral("Hálózat indítási hiba: ") + ConnectionCaption(static_cast<int>(i))
                                   + QStringLiteral(" ,") + stepMark);
            LogMessage(m_failedServers.last());
            continue;
        }
        LogMessage(QStringLiteral("Local address: ") + ref.LocalAddress);
    }
}

void TUDPComms::CloseServers()
{
    for (auto &ep : m_servers)
        closeEndpoint(*ep);
    m_servers.clear();
}

int TUDPComms::EndpointBroadcastOption(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_servers.size() || m_servers[static_cast<size_t>(index)]->Fd < 0)
        return -1;
    return SocketBroadcastEnabled(m_servers[static_cast<size_t>(index)]->Fd) ? 1 : 0;
}

void TUDPComms::BroadcastText(const QByteArray &text, quint16 port)
{
    // Bound to one local address, the datagram leaves through the interface
    // that carries it, default route or not. Every device may answer at once.
    m_readPolicy.BurstSign(SteadyNowNs());
    for (auto &ep : m_servers) {
        if (ep->Fd < 0 && !openEndpoint(*ep))
            continue;
        SetSocketBroadcast(ep->Fd, true);
        udpsocket::SendTo(ep->Fd, text, 0xFFFFFFFFu, port);
        SetSocketBroadcast(ep->Fd, false);
    }
}

void TUDPComms::SendText(const QString &host, const QByteArray &text, quint16 port)
{
    const QHostAddress dest(host);
    if (dest.isNull() || dest.protocol() != QAbstractSocket::IPv4Protocol)
        return;
    const quint32 to = dest.toIPv4Address();
    for (auto &ep : m_servers) {
        if (ep->Fd < 0 && !openEndpoint(*ep))
            continue;
        udpsocket::SendTo(ep->Fd, text, to, port);
    }
}

} // namespace ardel
