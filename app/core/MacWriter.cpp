/*
 * Writes a new MAC into one device over a short TCP connection. Open connects and starts a 2 s
 * timer, Connected sends the "CSYWE" write in a TAVOW frame, and reads go through the stream
 * framer to HandleFrame, which records whether the "ASYWE" answer reported success. The result is
 * reported only when the timer runs out: TimeUp closes the connection and emits finished, with
 * written true only if the confirmation came and the socket was still connected. DottedMacBytes
 * turns dotted decimal MAC text into the six bytes Open takes.
 */
#include "app/core/MacWriter.h"

#include "net/DueTimer.h"
#include "base/TextUtil.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoCommands.h"
#include "tavo/TavoWire.h"

#include <QTcpSocket>

namespace ardel {

QByteArray DottedMacBytes(const QString &dottedMac)
{
    const QStringList parts = SplitText(dottedMac, QLatin1Char('.'));
    QByteArray out(6, '\0');
    // Only the first six parts are used. A part ParseDecimal rejects, or a missing part, leaves
    // its byte 0, and only the low eight bits of a parsed value are kept.
    for (int i = 0; i < 6 && i < parts.size(); ++i) {
        qint64 v = 0;
        if (ParseDecimal(parts.at(i), v))
            out[i] = static_cast<char>(v & 0xFF);
    }
    return out;
}

TMacWriter::TMacWriter(TExchangeContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_socket(new QTcpSocket(this)), m_timer(new TDueTimer(this))
{
    m_socket->setObjectName(QStringLiteral("TAVOSocket1"));
    // A peer that streams without pause is read in bounded chunks.
    m_socket->setReadBufferSize(kReadBuffer);
    connect(m_socket, &QTcpSocket::connected, this, &TMacWriter::Connected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TMacWriter::ReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TMacWriter::SocketError);
    m_timer->setObjectName(QStringLiteral("TcpTimer1"));
    // This interval is the whole life of one change, from Open to finished, whether or not the
    // device answers.
    m_timer->setInterval(kConnectionMs);
    connect(m_timer, &TDueTimer::timeout, this, &TMacWriter::TimeUp);
}

TMacWriter::~TMacWriter() = default;

void TMacWriter::Reset()
{
    // Leaves m_connected and m_answered to Prepare.
    m_framer.Reset();
    m_writeOk = false;
}

void TMacWriter::Abort()
{
    // Ends the attempt without running TimeUp, so finished is not emitted and busy is not cleared
    // here.
    m_timer->stop();
    m_socket->abort();
}

bool TMacWriter::TimerRunning() const
{
    return m_timer->isActive();
}

int TMacWriter::TimerInterval() const
{
    return m_timer->interval();
}

int TMacWriter::SocketState() const
{
    return m_socket->state();
}

void TMacWriter::Prepare(const QString &ip, const QByteArray &mac)
{
    m_remote = ip;
    m_mac = mac;
    // m_writeOk is not cleared here; Connected clears it for each new connection.
    m_connected = false;
    m_answered = false;
}

void TMacWriter::Open(const QString &ip, const QByteArray &mac)
{
    Prepare(ip, mac);
    m_context.Host->WriteMessage(QStringLiteral("TCP kapcsolat megnyitása: ") + m_remote);
    // A connection still running from an earlier change is abandoned first, so
    // its late events cannot mix with this one.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(m_remote, wire::kTcpPort);
    // The timer starts before the connection is known, so a device that never connects still ends
    // in TimeUp.
    m_timer->start();
    m_context.Host->SetBusy(true);
}

void TMacWriter::Connected()
{
    TTAVOProtocol &codec = *m_context.Codec;
    m_connected = true;
    m_context.Host->WriteMessage(QStringLiteral("A kapcsolat létrejött!"));
    // Each write takes the next sequence number, wrapping past 200 to 1: 5 gives 6, and 200 gives
    // 1.
    quint8 seq = static_cast<quint8>(codec.CsomagSorszam + 1);
    if (seq > 200)
        seq = 1;
    codec.CsomagSorszam = seq;
    wire::ResetAddresses(codec);
    QByteArray command = QByteArrayLiteral("CSYWE");
    command.append(static_cast<char>(0xD3));
    command.append('\0');
    command.append(static_cast<char>(0x06));
    // The payload is the command text, three fixed bytes, then the m_mac bytes.
    command.append(m_mac);
    QByteArray packet;
    codec.EncodeTAVOW(command, packet);
    SendFrame(packet);
    // Cleared after the send. The answer can only arrive through a later readyRead, so HandleFrame
    // sets it afterwards.
    m_writeOk = false;
}

void TMacWriter::SendFrame(const QByteArray &packet)
{
    TExchangeHost &host = *m_context.Host;
    host.WriteMessage(QStringLiteral("TAVO parancsküldés: ") + m_remote);
    host.WriteMessage(QStringLiteral("TAVO csomagsorszám: ") + QString::number(m_context.Codec->CsomagSorszam));
    host.WriteMessage(QStringLiteral("TAVO csomag: ") + BytesToDecimalText(packet));
    m_socket->write(packet);
}

void TMacWriter::ReadyRead()
{
    ReadChunk(m_socket->readAll());
}

void TMacWriter::ReadChunk(const QByteArray &chunk)
{
    // HandleFrame runs for each frame the framer yields from this chunk, before the raw chunk is
    // logged.
    m_framer.Feed(chunk, [this](const QByteArray &frame) { HandleFrame(frame); });
    m_context.Host->WriteMessage(QStringLiteral("TAVO be: ") + FromCp1250(chunk));
}

void TMacWriter::HandleFrame(const QByteArray &frame)
{
    TExchangeHost &host = *m_context.Host;
    try {
        QByteArray data;
        m_context.Codec->DecodeTAVOW(frame, data);
        host.WriteMessage(QStringLiteral("TAVO data: ") + FromCp1250(data));
        // Only a six-byte payload is examined, and its last byte is the result. "ASYWE" with 0 is
        // a refused write and with any other value a confirmed one; both count as answered.
        if (data.size() == 6) {
            const quint8 result = static_cast<quint8>(data.at(5));
            host.WriteMessage(QStringLiteral("TAVO data: ") + QString::number(result));
            if (data.startsWith("ASYWE")) {
                m_answered = true;
                if (result == 0) {
                    host.WriteMessage(QStringLiteral("EEPROM írási hiba!"));
                } else {
                    host.WriteMessage(QStringLiteral("Az EEPROM írás sikeres."));
                    m_writeOk = true;
                }
            }
        }
    } catch (const std::exception &) {
        // A frame that fails to decode is only logged, and the answer state stays as it was.
        host.WriteMessage(QStringLiteral("TAVO dekódolási hiba!"));
    }
}

void TMacWriter::SocketError()
{
    // Deliberately silent: a failed attempt shows as the missing
    // "A kapcsolat létrejött!" line, and the timer ends the flow.
}

void TMacWriter::TimeUp()
{
    m_timer->stop();
    bool written = false;
    // A confirmation counts only on a connection still open at the deadline. If the connection
    // closed first, written stays false.
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->disconnectFromHost();
        written = m_writeOk;
    }
    // Aborted after the graceful close, so the socket is unconnected before the next Open.
    m_socket->abort();
    m_context.Host->WriteMessage(QStringLiteral("TCP timer"));
    m_context.Host->SetBusy(false);
    emit finished(written);
}

} // namespace ardel
