/*
 * Handles each TAVO datagram in one pass: it is counted, dropped if the echo filter takes it for a
 * copy arriving on another local address, then decoded by the shared codec and dispatched on its
 * first five bytes into the table, a signal or a message line. Afterwards the command sender for
 * that address takes its next step. What an "ASYRE" answer means comes from that sender's current
 * tag.
 */
#include "app/core/TavoMessages.h"

#include "app/core/DeviceReplies.h"
#include "app/core/DeviceTable.h"
#include "app/core/PasswordMask.h"
#include "base/TextUtil.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoCommandSender.h"
#include "tavo/TavoCommands.h"

namespace ardel {

TTavoMessages::TTavoMessages(TExchangeContext &context, QObject *parent) : QObject(parent), m_context(context)
{
}

TTavoMessages::~TTavoMessages() = default;

void TTavoMessages::OnTavoDatagram(const QString &peerIP, const QByteArray &datagram, const QString &localAddress)
{
    ++m_tavoHandled;
    if (!IsEchoFromAnotherEndpoint(peerIP, datagram, localAddress))
        ProcessTavoPacket(peerIP, datagram);
}

bool TTavoMessages::IsEchoFromAnotherEndpoint(const QString &peerIP, const QByteArray &datagram, const QString &localAddress)
{
    // The clock starts with the first datagram, and the filter compares times on it from then on.
    if (!m_clock.isValid())
        m_clock.start();
    return m_echoFilter.IsEcho(peerIP, datagram, localAddress, m_clock.elapsed());
}

TTavoCommandSender *TTavoMessages::senderFor(const QString &peerIP) const
{
    if (m_senderLookup)
        if (TTavoCommandSender *own = m_senderLookup(peerIP))
            return own;
    return m_context.Sender;
}

int TTavoMessages::tagFor(const QString &peerIP, int replyNumber) const
{
    const TTavoCommandSender *sender = senderFor(peerIP);
    return sender && sender->TargetIP() == peerIP && !sender->IsLateCopy(replyNumber) ? sender->CurrentTag() : -1;
}

bool TTavoMessages::showsReadText(const QString &peerIP, int replyNumber) const
{
    const int tag = tagFor(peerIP, replyNumber);
    return tag == 1 || tag == 2;
}

bool TTavoMessages::MayCarryPassword(const QString &peerIP, const QByteArray &datagram)
{
    // Only the mode is copied; CsomagSorszam, read below, is then the peek codec's own, taken from
    // this datagram.
    m_peekCodec.TAVOMode = m_context.Codec->TAVOMode;
    QByteArray data;
    m_peekCodec.Decode(datagram, data);
    return data.startsWith("ASYRE") && !showsReadText(peerIP, m_peekCodec.CsomagSorszam);
}

void TTavoMessages::ProcessTavoPacket(const QString &peerIP, const QByteArray &datagram)
{
    TExchangeHost &host = *m_context.Host;
    TDeviceTableModel &table = *m_context.Table;
    TTAVOProtocol &codec = *m_context.Codec;
    QByteArray data;
    codec.Decode(datagram, data);
    // The sender line is written before the length check. A packet of five bytes or fewer leaves
    // only this line and never reaches the sender's Step.
    host.WriteMessage(QStringLiteral("Feladó: ") + QString::number(codec.Felado));
    if (data.size() <= 5)
        return;
    const QString felado = QString::number(codec.Felado);
    const int row = table.FindDeviceRow(peerIP, QString(), felado);
    const QByteArray word = data.left(5);
    const int number = codec.CsomagSorszam;

    if (word == "AETEI") {
        if (const std::optional<DeviceRow> r = ParseAeteiReply(data, codec.Felado))
            table.MergeDeviceRow(*r);
    } else if (word == "ASYRE") {
        // The tag tells what the sender's own target was asked; a late answer
        // of another device must not be read as that.
        const int tag = tagFor(peerIP, number);
        host.WriteMessage(QStringLiteral("ASYRE adatok: ")
                          + (showsReadText(peerIP, number) ? FromCp1250(data) : FromCp1250(word) + kPasswordMask));
        // The payload runs to its first zero byte and is cut to 255 bytes; it serves as name,
        // owner or password alike.
        const QByteArray text = TextUntilZero(data.mid(5)).left(255);
        if (tag == 1 && row >= 0)
            table.SetCell(row, ColDeviceName, FromCp1250(text));
        else if (tag == 2 && row >= 0)
            table.SetCell(row, ColOwner, FromCp1250(text));
        else if (tag == 3)
            emit devicePasswordRead(text);
    } else if (word == "ASYSI") {
        if (row >= 0 && row < table.RowCount())
            table.SetCell(row, ColVersion, FromCp1250(FormatProgramVersion(data)));
    }
    host.WriteMessage(QStringLiteral("Jött TAVO csomag: ") + peerIP);
    // The handler above may have closed the endpoints (a dialog's event loop).
    if (TTavoCommandSender *sender = senderFor(peerIP))
        sender->Step(peerIP, QString::fromLatin1(word), number);
}

} // namespace ardel
