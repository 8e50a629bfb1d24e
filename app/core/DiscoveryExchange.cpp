/*
 * Runs the plain-text exchange as a chain of reply windows. Each send opens a 500 ms window, and
 * every datagram received restarts it. Replies are read against the last command sent, and a reply
 * can queue m_pending, the step ReplyWindowEnded runs when the window closes. A refresh sends "X",
 * then "V"; the first "AV" answer queues another "X", whose window queues another "V". A window
 * that closes with nothing queued drops the rows still "üres" and emits finished.
 */
#include "app/core/DiscoveryExchange.h"

#include "app/core/DeviceReplies.h"
#include "app/core/DeviceTable.h"
#include "app/core/PasswordMask.h"
#include "net/DatagramSender.h"
#include "net/DueTimer.h"
#include "base/TextUtil.h"
#include "tavo/TavoWire.h"

namespace ardel {

TDiscoveryExchange::TDiscoveryExchange(TExchangeContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_replyTimer(new TDueTimer(this))
{
    m_replyTimer->setObjectName(QStringLiteral("UdpTimer"));
    m_replyTimer->setInterval(kReplyWindowMs);
    connect(m_replyTimer, &TDueTimer::timeout, this, &TDiscoveryExchange::ReplyWindowEnded);
}

TDiscoveryExchange::~TDiscoveryExchange() = default;

void TDiscoveryExchange::Reset()
{
    m_pending = Step::None;
    m_lastCommand.clear();
    m_versionPassDone = false;
}

bool TDiscoveryExchange::ReplyWindowOpen() const
{
    return m_replyTimer->isActive();
}

int TDiscoveryExchange::ReplyWindowInterval() const
{
    return m_replyTimer->interval();
}

void TDiscoveryExchange::StopReplyWindow()
{
    m_replyTimer->stop();
}

QString TDiscoveryExchange::StepName(Step step)
{
    switch (step) {
    case Step::SendVersionRequest:
        return QStringLiteral("SendVersionRequest");
    case Step::SendDiscovery:
        return QStringLiteral("SendDiscovery");
    case Step::AskPassword:
        return QStringLiteral("AskPassword");
    case Step::StartRefresh:
        return QStringLiteral("StartRefresh");
    case Step::None:
        break;
    }
    // Step::None has no name: an empty string.
    return QString();
}

void TDiscoveryExchange::SendCommand(const QString &command, const QString &destination)
{
    // Only an idle timer is started: a send inside an open window leaves it running on its
    // remaining time.
    if (!m_replyTimer->isActive())
        m_replyTimer->start();
    m_context.Host->SetBusy(true);
    m_lastCommand = command;
    // Without a communications object nothing goes out, but the window still runs and ends, so the
    // chain of steps still closes.
    if (!m_context.Comms)
        return;
    const QByteArray bytes = ToCp1250(command);
    if (destination == QLatin1String("255.255.255.255"))
        m_context.Comms->BroadcastText(bytes, wire::kPlainPort);
    else
        m_context.Comms->SendText(destination, bytes, wire::kPlainPort);
}

void TDiscoveryExchange::OnPlainDatagram(const QString &peerIP, const QByteArray &datagram)
{
    OnPlainText(peerIP, FromCp1250(datagram));
}

void TDiscoveryExchange::OnPlainText(const QString &peerIP, const QString &text)
{
    ++m_plainHandled;
    // Starts the window over (a running timer restarts).
    m_replyTimer->start();
    HandlePlainText(peerIP, text);
}

void TDiscoveryExchange::HandlePlainReply(const QString &peerIP, const QByteArray &datagram)
{
    // Unlike OnPlainText, this neither counts the datagram nor touches the reply window.
    HandlePlainText(peerIP, FromCp1250(datagram));
}

void TDiscoveryExchange::HandlePlainText(const QString &peerIP, const QString &text)
{
    TDeviceTableModel &table = *m_context.Table;
    // The three checks are separate and read only m_lastCommand, so a late reply is judged by
    // whatever command went out last; a malformed discovery reply gives no row and is dropped.
    if (m_lastCommand == QLatin1String("X")) {
        if (const std::optional<DeviceRowView> row = ParseDiscoveryReplyView(text, peerIP))
            table.MergeDeviceFields(*row);
    }
    if (m_lastCommand == QLatin1String("V") && text.left(2) == QLatin1String("AV")) {
        // Empty MAC and TAVOW match any row, so the first row holding the sender's address takes
        // the whole answer text as its version; an unknown sender changes no cell but still counts
        // as the first answer.
        const int r = table.FindDeviceRow(peerIP, QString(), QString());
        if (r >= 0)
            table.SetCell(r, ColVersion, text);
        if (!m_versionPassDone) {
            m_versionPassDone = true;
            m_pending = Step::SendDiscovery;
        }
    }
    // Of the commands sent here, only the set-IP command begins with "A"; an answer starting with
    // neither "D" nor "A" queues nothing.
    if (m_lastCommand.startsWith(QLatin1Char('A'))) {
        if (text.startsWith(QLatin1Char('D'))) {
            m_pending = Step::AskPassword;
            emit setIpAnswered(false);
        } else if (text.startsWith(QLatin1Char('A'))) {
            m_pending = Step::StartRefresh;
            emit setIpAnswered(true);
        }
    }
}

void TDiscoveryExchange::ReplyWindowEnded()
{
    m_replyTimer->stop();
    // The indicator turns green, but the buttons stay disabled while a follow-up step runs.
    m_context.Host->SetIndicator(false);
    if (m_pending != Step::None) {
        const Step step = m_pending;
        // Cleared before the step runs, so the step can queue the next one (SendDiscovery queues
        // SendVersionRequest).
        m_pending = Step::None;
        runStep(step);
        return;
    }
    // Reached only when a window closes with nothing queued: the end of a refresh, or a set-IP
    // command without a usable answer.
    m_context.Table->DropEmptyRows();
    m_context.Host->SetBusy(false);
    emit finished();
}

void TDiscoveryExchange::runStep(Step step)
{
    switch (step) {
    case Step::SendVersionRequest:
        SendVersionRequest();
        break;
    case Step::SendDiscovery:
        SendDiscovery();
        break;
    case Step::AskPassword:
        emit passwordRequired();
        break;
    case Step::StartRefresh:
        StartRefresh();
        break;
    case Step::None:
        break;
    }
}

void TDiscoveryExchange::StartRefresh()
{
    m_context.Table->MarkRowsEmpty();
    m_versionPassDone = false;
    emit refreshStarted();
    SendDiscovery();
}

void TDiscoveryExchange::SendDiscovery()
{
    // Queued first, so the version request follows this window; replies to "X" never change it.
    m_pending = Step::SendVersionRequest;
    SendCommand(QStringLiteral("X"), QStringLiteral("255.255.255.255"));
}

void TDiscoveryExchange::SendVersionRequest()
{
    m_context.Table->Resort();
    emit versionRequestSent(m_context.Table->RowCount());
    m_context.Host->WriteMessage(QStringLiteral("Verzió lekérés"));
    SendCommand(QStringLiteral("V"), QStringLiteral("255.255.255.255"));
}

QString TDiscoveryExchange::SetIpCommand(const QString &mac, const QString &password, const QString &newAddress)
{
    return QStringLiteral("A") + mac + QLatin1Char('/') + password + QLatin1Char('/') + newAddress + QStringLiteral("|2a");
}

void TDiscoveryExchange::SendSetIp(const QString &mac, const QString &password, const QString &newAddress)
{
    m_context.Host->WriteMessage(QStringLiteral("Setip: ") + newAddress);
    // The line shows the command as sent, only the password masked.
    m_context.Host->WriteMessage(QStringLiteral("Parancs: ") + SetIpCommand(mac, kPasswordMask, newAddress));
    SendCommand(SetIpCommand(mac, password, newAddress), QStringLiteral("255.255.255.255"));
    // Only the reply's meaning needs the last command: the password does not
    // stay in it once it has gone out.
    m_lastCommand = SetIpCommand(mac, password.isEmpty() ? QString() : kPasswordMask, newAddress);
}

} // namespace ardel
