/*
 * Sends a list of TAVO commands to one device, one at a time. It moves to the next command when
 * the device answers with the expected word, and otherwise resends on a single-shot retry timer.
 * Step serves both replies and the timer: TimerTick calls it with an empty source and word, which
 * it treats as a timeout. When the sender numbers its own packets, TTavoNumbering gives each list
 * a block of packet numbers per device IP. That lets a reply carrying an earlier command's or
 * earlier list's number be recognised as a late copy and ignored. OnStep runs after every step.
 */
#include "tavo/TavoCommandSender.h"

#include "base/ClockStamp.h"
#include "net/DatagramSender.h"
#include "net/DueTimer.h"
#include "base/TextUtil.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoWire.h"

namespace ardel {

int TTavoNumbering::Take(const QString &ip, qsizetype count)
{
    const int first = m_next;
    // At least one number is taken, so even an empty list moves the counter on.
    m_next = Number(first, qMax<qsizetype>(count, 1));
    TDevice &d = m_devices[ip];
    // The previous block for this IP becomes the earlier one that OfEarlierList checks.
    d.EarlierFirst = d.First;
    d.EarlierCount = d.Count;
    d.First = first;
    d.Count = count;
    return first;
}

bool TTavoNumbering::OfEarlierList(const QString &ip, int number) const
{
    const auto it = m_devices.constFind(ip);
    // False for an unknown IP, for an IP with no earlier block, or for a number outside 2..250.
    if (it == m_devices.cend() || it->EarlierFirst < 0 || number < 2 || number > 250)
        return false;
    // Numbers wrap over 249 values. With EarlierFirst 248 and EarlierCount 5, number 3 gives
    // (3-248+249)%249 = 4 < 5, so true; number 4 gives 5, so false.
    return (number - it->EarlierFirst + 249) % 249 < it->EarlierCount;
}

bool TTavoNumbering::IgnoresNumbers(const QString &ip) const
{
    const auto it = m_devices.constFind(ip);
    return it != m_devices.cend() && it->IgnoresNumbers;
}

void TTavoNumbering::SetIgnoresNumbers(const QString &ip)
{
    // Once set, IsLateCopy never again discards a reply from this IP.
    m_devices[ip].IgnoresNumbers = true;
}

TTavoCommandSender::TTavoCommandSender(LineSink memo, QObject *parent)
    : QObject(parent), m_memo(std::move(memo)), m_timer(new TDueTimer(this)), m_numbering(std::make_shared<TTavoNumbering>())
{
    m_timer->setInterval(kRetryMs);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &TDueTimer::timeout, this, &TTavoCommandSender::TimerTick);
}

// With comms and protocol cleared, any Step that still runs returns at once.
TTavoCommandSender::~TTavoCommandSender()
{
    m_timer->stop();
    m_commands.clear();
    m_comms = nullptr;
    m_protocol = nullptr;
    OnStep = nullptr;
}

void TTavoCommandSender::SetTarget(const QString &ip, quint32 address)
{
    // A new target starts at index 0 and takes a fresh number block.
    ClearList();
    m_targetIP = ip;
    m_targetAddress = address;
}

void TTavoCommandSender::ClearList()
{
    m_commands.clear();
    m_index = 0;
    m_errorCount = 0;
    // Cleared so the next SendCurrent takes a new number block for the new list.
    m_numbered = false;
}

quint8 TTavoCommandSender::NumberOf(qsizetype index) const
{
    return quint8(TTavoNumbering::Number(m_firstNumber, index));
}

void TTavoCommandSender::AddCommand(const QByteArray &command, int tag)
{
    m_commands.append(TSendCommand{command, tag});
}

bool TTavoCommandSender::IsLateCopy(int replyNumber) const
{
    // Only a reply with the expected word is checked: own numbering must be on, a block taken, the
    // number valid, a command current, the number different from the current one, and the device
    // not flagged.
    if (!m_ownNumbers || !m_numbered || replyNumber < 0 || m_index >= m_commands.size() || replyNumber == NumberOf(m_index)
        || m_numbering->IgnoresNumbers(m_targetIP))
        return false;
    // The number of a command already answered in this list.
    for (qsizetype i = 0; i < m_index; ++i)
        if (replyNumber == NumberOf(i))
            return true;
    return m_numbering->OfEarlierList(m_targetIP, replyNumber);
}

int TTavoCommandSender::CurrentTag() const
{
    // -1 when the list is empty, finished or abandoned.
    return m_index < m_commands.size() ? m_commands.at(m_index).Tag : -1;
}

void TTavoCommandSender::Step(const QString &sourceIP, const QString &word, int replyNumber)
{
    // Without protocol or comms nothing happens, not even OnStep.
    if (!m_protocol || !m_comms)
        return;

    if (!m_commands.isEmpty()) {
        if (sourceIP == m_targetIP) {
            if (m_index < m_commands.size()) {
                // The expected answer is 'A' followed by bytes 1 to 4 of the command, so command
                // "XABCD..." expects "AABCD".
                const QString expected = QLatin1Char('A') + FromCp1250(m_commands.at(m_index).Command.mid(1, 4));
                // Taken as no answer: the timer goes on and resends.
                const bool lateCopy = word == expected && IsLateCopy(replyNumber);
                if (lateCopy)
                    Log(QStringLiteral("Korábbi kérés válasza, sorszám: ") + QString::number(replyNumber));
                else if (word == expected && m_ownNumbers && m_numbered && replyNumber >= 0 && replyNumber != NumberOf(m_index))
                    m_numbering->SetIgnoresNumbers(m_targetIP);
                if (word == expected && !lateCopy) {
                    // After the last answer the index equals the size and nothing more is sent.
                    ++m_index;
                    if (m_index < m_commands.size()) {
                        m_errorCount = 0;
                        SendCurrent(QStringLiteral("TAVOW parancsküldés: "));
                    }
                }
            }
        } else {
            Log(QStringLiteral("Nem jó az IP (src, dest): ") + sourceIP + QStringLiteral(", ") + m_targetIP);
            // Empty source and word is the timer's tick; a real reply from another IP is only
            // logged.
            if (sourceIP.isEmpty() && word.isEmpty()) {
                m_protocol->Cimzett = m_targetAddress;
                if (m_errorCount >= kMaxSends) {
                    Log(QStringLiteral("Túl sok TAVOW hiba"));
                    m_errorCount = 0;
                    // Past the end abandons the list, and the index then differs from the value a
                    // completed list leaves.
                    m_index = m_commands.size() + 1;
                } else {
                    // Reset to zero each time a command is answered, so kMaxSends counts resends
                    // of one command.
                    ++m_errorCount;
                    if (m_index < m_commands.size())
                        SendCurrent(QStringLiteral("TAVOW parancsújraküldés: "));
                }
            }
        }
    }

    // Last action: the callback may replace the list and re-enter Step.
    if (OnStep) {
        // A copy, so the callback may reassign OnStep while it runs.
        const std::function<void()> callback = OnStep;
        callback();
    }
}

void TTavoCommandSender::TimerTick()
{
    m_timer->stop();
    Step(QString(), QString());
}

void TTavoCommandSender::SendCurrent(const QString &message)
{
    // A copy: the log sink is outside code and must not pull the list from under us.
    const QByteArray command = m_commands.at(m_index).Command;
    const QString target = m_targetIP;
    m_protocol->Cimzett = m_targetAddress;
    if (m_ownNumbers) {
        if (!m_numbered) {
            // The whole list's block is taken on its first send, so every resend of command i
            // carries the same number, NumberOf(i).
            m_firstNumber = m_numbering->Take(m_targetIP, m_commands.size());
            m_numbered = true;
        }
        m_protocol->CsomagSorszam = NumberOf(m_index);
    }
    Log(message + FromCp1250(command.left(5)));
    QByteArray packet;
    m_protocol->Encode(command, packet);
    m_comms->SendText(target, packet, wire::kTavoPort);
    // Stop, then start: the retry countdown restarts from this send.
    m_timer->stop();
    m_timer->start();
}

void TTavoCommandSender::Log(const QString &text) const
{
    if (!m_memo)
        return;
    // Each log line is prefixed with the current clock stamp.
    m_memo(PaneStamp(CurrentClockStamp()) + text);
}

} // namespace ardel
