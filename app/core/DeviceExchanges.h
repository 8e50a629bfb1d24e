// Every exchange with the devices, on one set of shared objects: what the
// main window and the command-line client both run. The caller owns the
// endpoints (it decides which local addresses to open) and hands them over.
#pragma once

#include "app/core/DeviceSettings.h"
#include "app/core/DiscoveryExchange.h"
#include "app/core/Exchanges.h"
#include "app/core/InfoPass.h"
#include "app/core/MacWriter.h"
#include "app/core/TavoMessages.h"
#include "tavo/TavoCommandSender.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace ardel {

class TArrivalGate;
class TDatagramTransport;
struct TDatagram;

class TDeviceExchanges : public QObject {
    Q_OBJECT
public:
    // senderLines receives the command sender's own stamped lines (the
    // window shows them in its message pane only); it may be empty.
    TDeviceExchanges(TExchangeHost &host, TDeviceTableModel &table, TTAVOProtocol &codec, QObject *parent = nullptr);
    ~TDeviceExchanges() override;

    // Takes the opened endpoints: their datagrams come here, and the command
    // sender is created on them.
    void AttachComms(TDatagramTransport *comms, std::function<void(const QString &line)> senderLines);
    // Before the endpoints go: nothing is sent or received through them any more.
    void DetachComms();

    // Every datagram the endpoints receive: logged, then by the sender's port
    // to the discovery exchange or the TAVO messages.
    void OnDatagram(const TDatagram &datagram);
    // The same for a datagram whose local address does not matter.
    void OnDatagram(const QByteArray &data, const QString &peerIP, quint16 peerPort);

    // No exchange runs: no reply window, no broadcast gap or info pass, no
    // TCP connection, the command sender idle.
    bool IsIdle() const;

    // The local addresses a datagram arrived on since ClearHeard (the
    // session tells an endpoint that heard nothing in a refresh).
    const QSet<QString> &HeardOn() const { return m_heard; }
    void ClearHeard()
    {
        m_heard.clear();
        m_lastHeard.clear();
    }

    TDiscoveryExchange &Discovery() { return *m_discovery; }
    const TDiscoveryExchange &Discovery() const { return *m_discovery; }
    TInfoPass &InfoPass() { return *m_infoPass; }
    const TInfoPass &InfoPass() const { return *m_infoPass; }
    TTavoMessages &TavoMessages() { return *m_tavo; }
    const TTavoMessages &TavoMessages() const { return *m_tavo; }
    TDeviceSettings &Settings() { return m_settings; }
    TMacWriter &MacWriter() { return *m_macWriter; }
    const TMacWriter &MacWriter() const { return *m_macWriter; }

    TDatagramTransport *Comms() const { return m_comms; }
    TTavoCommandSender *Sender() const { return m_sender.get(); }
    TTAVOProtocol *Codec() const { return m_context.Codec; }
    TDeviceTableModel *Table() const { return m_context.Table; }
    TExchangeHost *Host() const { return m_context.Host; }

signals:
    // The command sender took a step (a command answered, resent or given up).
    void senderStepped();

private:
    TExchangeContext m_context;
    void setGate(TArrivalGate *gate);

    TDatagramTransport *m_comms = nullptr;
    std::unique_ptr<TTavoCommandSender> m_sender;
    std::shared_ptr<TTavoNumbering> m_numbering = std::make_shared<TTavoNumbering>();
    std::function<void(const QString &line)> m_senderLines;
    TDiscoveryExchange *m_discovery = nullptr;
    TInfoPass *m_infoPass = nullptr;
    TTavoMessages *m_tavo = nullptr;
    TDeviceSettings m_settings;
    TMacWriter *m_macWriter = nullptr;
    QSet<QString> m_heard;
    QString m_lastHeard; // the last address added to m_heard
};

} // namespace ardel
