// TAVO messages from the devices' port 65500: network data ("AETEI") into the
// table, the answers to the command sender's reads ("ASYRE": name, owner or
// device password, by what was asked), the program version ("ASYSI"), and the
// sender's next step.
#pragma once

#include "app/core/Exchanges.h"
#include "net/EchoFilter.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoWire.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

namespace ardel {

class TTavoCommandSender;

class TTavoMessages : public QObject {
    Q_OBJECT
public:
    explicit TTavoMessages(TExchangeContext &context, QObject *parent = nullptr);
    ~TTavoMessages() override;

    // A datagram from a device's port 65500, received on localAddress.
    void OnTavoDatagram(const QString &peerIP, const QByteArray &datagram, const QString &localAddress);
    // A request goes out through every endpoint, so a device reachable from
    // two local addresses answers it twice; the second copy, arriving on
    // another endpoint, would be taken as the answer to the next request.
    bool IsEchoFromAnotherEndpoint(const QString &peerIP, const QByteArray &datagram, const QString &localAddress);
    void ProcessTavoPacket(const QString &peerIP, const QByteArray &datagram);
    // The datagram is an "ASYRE" answer that may hold a device password: any
    // but the answer of the sender's target to a name or owner read. A late
    // copy of a password answer, or one from another device, is not told by
    // anything it carries, so its text is masked in the message lines.
    bool MayCarryPassword(const QString &peerIP, const QByteArray &datagram);

    quint64 TavoDatagramsHandled() const { return m_tavoHandled; }

    // The command sender asking the device at an address, when it is not the
    // shared one (a pass asking several devices at once); null: the shared one.
    void SetSenderLookup(std::function<TTavoCommandSender *(const QString &ip)> lookup) { m_senderLookup = std::move(lookup); }

signals:
    // The device password the sender read (its answer to a tag-3 read).
    void devicePasswordRead(const QByteArray &password);

private:
    bool showsReadText(const QString &peerIP, int replyNumber) const;
    // The sender an answer from peerIP goes to.
    TTavoCommandSender *senderFor(const QString &peerIP) const;
    // The tag of what the sender asks peerIP for now; -1: not this answer's.
    int tagFor(const QString &peerIP, int replyNumber) const;

    TExchangeContext &m_context;
    // Decodes for MayCarryPassword: the shared codec's header properties are
    // what the next request sends, so only the real handling may decode there.
    TTAVOProtocol m_peekCodec;
    TEchoFilter m_echoFilter{wire::kMaxPacket};
    QElapsedTimer m_clock;
    quint64 m_tavoHandled = 0;
    std::function<TTavoCommandSender *(const QString &ip)> m_senderLookup;
};

} // namespace ardel
