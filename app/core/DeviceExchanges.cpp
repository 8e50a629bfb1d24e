#include "app/core/DeviceExchanges.h"

#include "app/core/PasswordMask.h"
#include "base/TextUtil.h"
#include "net/Datagram.h"
#include "net/DueTimer.h"
#include "tavo/TavoCommandSender.h"
#include "tavo/TavoWire.h"

namespace ardel {

namespace {

// The port's digits straight into the line, with no string of their own:
// a flood writes a line per datagram.
void AppendPort(QString &line, quint16 port)
{
    char16_t digits[5];
    int first = 5;
    do {
        digits[--first] = char16_t(u'0' + port % 10);
        port = quint16(port / 10);
    } while (port != 0);
    line.append(QStringView(digits + first, 5 - first));
}

} // namespace

TDeviceExchanges::TDeviceExchanges(TExchangeHost &host, TDeviceTableModel &table, TTAVOProtocol &codec, QObject *parent)
    : QObject(parent), m_settings(m_context)
{
    m_context.Host = &host;
    m_context.Table = &table;
    m_context.Codec = &codec;
    m_discovery = new TDiscoveryExchange(m_context, this);
    m_infoPass = new TInfoPass(m_context, this);
    m_tavo = new TTavoMessages(m_context, this);
    m_tavo->SetSenderLookup([this](const QString &ip) { return m_infoPass->SenderFor(ip); });
    m_macWriter = new TMacWriter(m_context, this);
}

TDeviceExchanges::~TDeviceExchanges()
{
    DetachComms();
}

void TDeviceExchanges::AttachComms(TDatagramTransport *comms, std::function<void(const QString &line)> senderLines)
{
    m_comms = comms;
    m_context.Comms = comms;
    if (!comms)
        return;
    comms->SetOnDatagram([this](const TDatagram &d) { OnDatagram(d); });
    m_senderLines = senderLines;
    m_sender = std::make_unique<TTavoCommandSender>(std::move(senderLines));
    m_sender->SetComms(comms);
    m_sender->SetProtocol(m_context.Codec);
    // Every sender numbers its requests from one sequence: an answer to one
    // list (a password read) is then told from the answers to the next (the
    // information pass's name read), whichever sender sent them.
    m_sender->SetOwnNumbers(true);
    m_sender->SetNumbering(m_numbering);
    m_sender->OnStep = [this] {
        m_infoPass->SenderStepped();
        emit senderStepped();
    };
    m_context.Sender = m_sender.get();
    setGate(comms);
    // The pass's senders for asking several devices at once: the same
    // endpoints, codec, lines and arrival gate as the shared one.
    m_infoPass->SetSenderFactory([this, lines = m_senderLines]() {
        auto sender = std::make_unique<TTavoCommandSender>(lines);
        sender->SetComms(m_comms);
        sender->SetProtocol(m_context.Codec);
        sender->SetNumbering(m_numbering);
        sender->Timer()->SetGate(m_comms);
        return sender;
    });
}

void TDeviceExchanges::setGate(TArrivalGate *gate)
{
    // Every timer of an exchange first hears what arrived before it fell due.
    m_discovery->ReplyTimer()->SetGate(gate);
    m_infoPass->ListerTimer()->SetGate(gate);
    m_macWriter->Timer()->SetGate(gate);
    if (m_sender)
        m_sender->Timer()->SetGate(gate);
}

void TDeviceExchanges::DetachComms()
{
    m_discovery->StopReplyWindow();
    m_infoPass->Stop();
    m_macWriter->Abort();
    m_infoPass->SetSenderFactory({});
    m_infoPass->DropSenders();
    setGate(nullptr);
    if (m_comms)
        m_comms->SetOnDatagram({});
    m_context.Sender = nullptr;
    m_sender.reset();
    m_context.Comms = nullptr;
    m_comms = nullptr;
}

void TDeviceExchanges::OnDatagram(const QByteArray &data, const QString &peerIP, quint16 peerPort)
{
    TDatagram d;
    d.Data = data;
    d.Peer = peerIP;
    d.PeerPort = peerPort;
    OnDatagram(d);
}

void TDeviceExchanges::OnDatagram(const TDatagram &d)
{
    // Most datagrams come through the endpoint heard last.
    if (!d.LocalAddress.isEmpty() && d.LocalAddress != m_lastHeard) {
        if (!m_heard.contains(d.LocalAddress))
            m_heard.insert(d.LocalAddress);
        m_lastHeard = d.LocalAddress;
    }
    const bool tavo = d.PeerPort == wire::kTavoPort;
    const QString decoded = FromCp1250(d.Data);
    // A set-IP command heard back, or a device's password answer, shows no password.
    const QString shown = tavo && m_tavo->MayCarryPassword(d.Peer, d.Data) ? QString(kPasswordMask) : MaskSetIpPassword(decoded);
    QString line;
    line.reserve(40 + shown.size() + d.Peer.size());
    line.append(QLatin1String("Received outer: \""))
        .append(shown)
        .append(QLatin1String("\" from "))
        .append(d.Peer)
        .append(QLatin1String(" on port "));
    AppendPort(line, d.PeerPort);
    m_context.Host->WriteMessage(line);
    if (tavo) {
        m_tavo->OnTavoDatagram(d.Peer, d.Data, d.LocalAddress);
        return;
    }
    m_discovery->OnPlainText(d.Peer, decoded);
}

bool TDeviceExchanges::IsIdle() const
{
    if (m_discovery->ReplyWindowOpen() || m_discovery->PendingStep() != TDiscoveryExchange::Step::None)
        return false;
    if (m_infoPass->BroadcastGapRunning() || m_infoPass->Running())
        return false;
    if (m_macWriter->TimerRunning())
        return false;
    return !(m_sender && m_sender->CommandCount() > 0 && !m_sender->Finished());
}

} // namespace ardel
