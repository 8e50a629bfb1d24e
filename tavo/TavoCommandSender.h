// Sends a list of TAVO commands to one device, one at a time, resending a
// command whose reply does not come within 250 ms.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace ardel {

class TDueTimer;

class TDatagramSender;
class TTAVOProtocol;

struct TSendCommand {
    QByteArray Command; // five-letter word and payload
    int Tag = 0;        // 0 nothing special, 1 device name, 2 owner, 3 device password
};

class TTavoCommandSender : public QObject {
    Q_OBJECT
public:
    using LineSink = std::function<void(const QString &line)>;

    static constexpr int kRetryMs = 250;
    // Sends of one command by start or timeout steps before the list is given up.
    static constexpr int kMaxSends = 3;

    // memo receives the time-stamped log lines; it may be empty.
    explicit TTavoCommandSender(LineSink memo, QObject *parent = nullptr);
    ~TTavoCommandSender() override;

    void SetComms(TDatagramSender *comms) { m_comms = comms; }
    void SetProtocol(TTAVOProtocol *protocol) { m_protocol = protocol; }

    // Called as the last action of every Step; may start a new list.
    std::function<void()> OnStep;

    // Drops the current list (without stopping the timer) and names the device.
    void SetTarget(const QString &ip, quint32 address);
    void ClearList();
    void AddCommand(const QByteArray &command, int tag);

    // Empty texts start the list or take a timeout step; otherwise a reply's
    // source address and command word, and the packet number it carried
    // (-1: unknown).
    void Step(const QString &sourceIP, const QString &word, int replyNumber = -1);

    // Off (the window's way): a request carries the packet number the codec
    // holds, and any answer with the expected word is taken. On: command i of
    // a list goes out with its own number (CsomagSorszam), and once the
    // device has answered the first command with its number, an answer that
    // carries another number is a late copy of an earlier answer and is not
    // taken: two reads in a row are both answered "ASYRE". A device that does
    // not return the numbers is matched by the word alone.
    void SetOwnNumbers(bool on) { m_ownNumbers = on; }
    // The packet number command index of the current list goes out with.
    quint8 NumberOf(qsizetype index) const;
    // An answer from the target carrying replyNumber belongs to an earlier
    // command of the list (only with own numbers the device returns).
    bool IsLateCopy(int replyNumber) const;

    int CurrentTag() const;
    bool Finished() const { return m_index >= m_commands.size(); }
    // The list was given up after too many sends without the answer.
    bool GaveUp() const { return m_index > m_commands.size(); }
    int CommandCount() const { return int(m_commands.size()); }
    int ErrorCount() const { return m_errorCount; }
    QString TargetIP() const { return m_targetIP; }
    quint32 TargetAddress() const { return m_targetAddress; }

    TDueTimer *Timer() const { return m_timer; }

private:
    void TimerTick();
    void SendCurrent(const QString &message);
    void Log(const QString &text) const;

    LineSink m_memo;
    TDueTimer *m_timer = nullptr;
    TDatagramSender *m_comms = nullptr;
    TTAVOProtocol *m_protocol = nullptr;
    QList<TSendCommand> m_commands;
    qsizetype m_index = 0;
    int m_errorCount = 0;
    bool m_ownNumbers = false;
    // The first command's number; moves on with every list, so that the
    // next device's numbers differ from the last one's.
    int m_firstNumber = 2;
    bool m_numbersReturned = false;
    quint32 m_targetAddress = 0;
    QString m_targetIP;
};

} // namespace ardel
