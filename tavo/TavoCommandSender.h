// Sends a list of TAVO commands to one device, one at a time, resending a
// command whose reply does not come within 250 ms.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace ardel {

class TDueTimer;

class TDatagramSender;
class TTAVOProtocol;

struct TSendCommand {
    QByteArray Command; // five-letter word and payload
    int Tag = 0;        // 0 nothing special, 1 device name, 2 owner, 3 device password
};

// The packet numbers the senders of one program share. A list's numbers
// follow the previous list's, whichever sender sent it, so that an answer
// to an earlier list (a late password answer) never carries a number of the
// current one; per device it keeps the numbers of the list before the
// current one, and whether the device is known not to return the numbers.
class TTavoNumbering {
public:
    // Numbers 2..250: the codec sends a number above 250 as 1, and 1 is what
    // requests carried before, so a device that answers every request with 1
    // is not taken for one that returns the numbers.
    static int Number(int first, qsizetype index) { return int((first - 2 + index) % 249 + 2); }
    // The first number of a new list of count commands to ip.
    int Take(const QString &ip, qsizetype count);
    // number belongs to the list to ip before the current one.
    bool OfEarlierList(const QString &ip, int number) const;
    bool IgnoresNumbers(const QString &ip) const;
    void SetIgnoresNumbers(const QString &ip);

private:
    struct TDevice {
        int First = -1;
        qsizetype Count = 0;
        int EarlierFirst = -1;
        qsizetype EarlierCount = 0;
        bool IgnoresNumbers = false;
    };
    int m_next = 2;
    QHash<QString, TDevice> m_devices;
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
    // Shares the packet numbers with the program's other senders (each has
    // its own until then).
    void SetNumbering(std::shared_ptr<TTavoNumbering> numbering) { m_numbering = std::move(numbering); }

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

    // Off: a request carries the packet number the codec holds, and any
    // answer with the expected word is taken. On: command i of a list goes
    // out with its own number (CsomagSorszam), and an answer that carries the
    // number of an earlier command of the list, or of the device's list
    // before it, is a late copy of an earlier answer and is not taken, the
    // first command included: two reads in a row are both answered "ASYRE",
    // and a password read's late answer must not pass for the name. A device
    // that answers with a number that is none of these does not return the
    // numbers; it is matched by the word alone from then on.
    void SetOwnNumbers(bool on) { m_ownNumbers = on; }
    // The packet number command index of the current list goes out with
    // (known once the list has sent its first command).
    quint8 NumberOf(qsizetype index) const;
    // An answer from the target carrying replyNumber belongs to an earlier
    // command or list (only with own numbers).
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
    std::shared_ptr<TTavoNumbering> m_numbering;
    // The first command's number, taken from the numbering when the list
    // sends its first command.
    int m_firstNumber = 2;
    bool m_numbered = false;
    quint32 m_targetAddress = 0;
    QString m_targetIP;
};

} // namespace ardel
