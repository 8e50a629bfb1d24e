// The program's only way onto UDP: one endpoint per selected local address,
// each bound to that address and port 1010.
#pragma once

#include "net/Datagram.h"
#include "net/Delivery.h"
#include "net/ReadPolicy.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace ardel {

struct TConnectionParam {
    QString MACAddress;
    QString IPAddress;
    QString IPMask;
    QString Description;
};

using TUDPReadEvent = std::function<void(const QByteArray &data, const QString &peerIP, quint16 peerPort)>;
using TMessageEvent = std::function<void(const QString &text)>;

class TUdpReceiver;

class TUDPComms : public QObject, public TDatagramTransport {
    Q_OBJECT
public:
    static constexpr quint16 kLocalPort = 1010;
    static constexpr qint64 kMaxDatagram = 8192;
    // SO_RCVBUF asked for every endpoint. The system caps it (rmem_max); the
    // reader thread keeps ahead of bursts either way.
    static constexpr int kReceiveBuffer = 16 * 1024 * 1024;
    // Longest stretch the handling keeps the main thread in one go; the rest
    // follows on the next turn, so painting and input go on during a burst.
    static constexpr qint64 kReadSliceMs = 20;
    // At most one line a second about lost datagrams.
    static constexpr qint64 kDropReportGapMs = 1000;

    // memo: appends one line to the message pane; used when no OnMessage is set.
    explicit TUDPComms(TMessageEvent memo = {}, QObject *parent = nullptr);
    ~TUDPComms() override;

    void SetOnMessage(TMessageEvent handler) { OnMessage = std::move(handler); }
    void SetOnUDPRead(TUDPReadEvent handler);
    // The whole datagram with its local address and arrival time; takes the
    // place of OnUDPRead while set.
    void SetOnDatagram(TDatagramEvent handler) override;

    // The up adapters' IPv4 addresses, none of them selected yet.
    void ReadConnections();
    // Selects the address at index for the next OpenServers (255: every one).
    void CheckConnection(int index);
    bool IsChecked(int index) const;
    void SetChecked(int index, bool checked);
    int CheckedCount() const;
    // The selection becomes what is open now.
    void MarkOpenConnections();
    // "Description - address - mask - MAC", as the selection dialog lists it.
    QString ConnectionCaption(int index) const;
    // Opens an endpoint on every selected address (closing the others).
    void OpenServers();
    // The lines the last OpenServers wrote for the addresses it could not open.
    const QStringList &FailedServers() const { return m_failedServers; }
    void CloseServers();
    void BroadcastText(const QByteArray &text, quint16 port) override;
    void SendText(const QString &host, const QByteArray &text, quint16 port) override;
    void LogMessage(const QString &text);
    bool WaitingBefore(qint64 dueNs) override;
    void AddTimer(TDueTimer *timer) override;
    void RemoveTimer(TDueTimer *timer) override;
    void TimerActed() override;

    const std::vector<TConnectionParam> &Connections() const { return m_connections; }
    int ServerCount() const { return static_cast<int>(m_servers.size()); }
    int OpenServerCount() const;
    // The local addresses of the open endpoints, in endpoint order.
    QStringList OpenServerAddresses() const;
    // Datagrams cut to the 8192-byte read size so far.
    quint64 TruncatedDatagrams() const;
    // Datagrams read but not yet handed to the handler.
    size_t QueuedDatagrams() const;
    // Datagrams lost before the handler: dropped by the kernel (its buffer
    // was full), and dropped because too much waited read ahead.
    quint64 KernelDrops() const;
    quint64 MemoryDrops() const;
    // Whether an endpoint's socket may send to broadcast addresses right now
    // (-1: no such open endpoint).
    int EndpointBroadcastOption(int index) const;
    // Reading stops (and resumes) but for a due timer's catch-up, as if
    // nobody kept up.
    void SetReadAheadPaused(bool paused);

private:
    struct Endpoint;

    bool openEndpoint(Endpoint &ep);
    void closeEndpoint(Endpoint &ep);
    void onWake();
    void onSocketReadable();
    // Moves what was read into the delivery and hands it on, for at most
    // kReadSliceMs.
    void deliverSliced();
    // Moves what the reader has read into the delivery.
    void take();
    // A read found a full batch waiting since the policy last heard.
    void noteBacklog();
    void handle(int endpoint, TRawDatagram &&raw);
    Endpoint *findEndpoint(int serial) const;
    void reportDrops();
    void defaultUDPRead(const QByteArray &data, const QString &peer, quint16 port);

    TMessageEvent MessageMemo;
    TMessageEvent OnMessage;
    TUDPReadEvent OnUDPRead;
    TDatagramEvent m_onDatagram;
    std::vector<TConnectionParam> m_connections;
    // Which of m_connections the next OpenServers opens.
    std::vector<bool> m_checked;
    QStringList m_failedServers;
    std::vector<std::unique_ptr<Endpoint>> m_servers;
    std::unique_ptr<TUdpReceiver> m_receiver;
    QSocketNotifier *m_wakeNotifier = nullptr;
    // What was read and waits for the handler, and the rules it waits by.
    TDelivery m_delivery;
    TReadPolicy m_readPolicy;
    bool m_readAheadPaused = false;
    int m_nextSerial = 1;
    quint64 m_reportedKernelDrops = 0;
    quint64 m_reportedMemoryDrops = 0;
    qint64 m_lastDropReportNs = 0;
    // Writes a report held back by the one-a-second rule once its second is
    // over, whether or not anything arrives by then.
    QTimer *m_dropReport = nullptr;
};

} // namespace ardel
