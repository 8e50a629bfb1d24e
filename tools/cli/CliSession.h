// The device exchanges run without a window: the command-line client's side
// of what the main window does with its buttons. Each operation runs its
// exchange to the end in a local event loop and says how it ended.
#pragma once

#include "app/core/ApplyPlanFlow.h"
#include "app/core/DeviceTable.h"
#include "app/core/Flows.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ardel {

class TArdelSession;

class TCliSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Local addresses to open; empty: every up IPv4 address.
        QStringList Addresses;
        // Log file; empty: no log.
        QString LogFile;
        // Each message line as the log gets it (for --verbose and tests).
        std::function<void(const QString &line)> OnMessage;
        // What runs now, for a progress line.
        std::function<void(const QString &phase)> OnPhase;
        // A refresh heard nothing on an open endpoint: the hint line (once
        // per address).
        std::function<void(const QString &line)> OnNoReply;
        // The log file was refused: the line saying so.
        std::function<void(const QString &line)> OnLogRefused;
    };

    enum class SetIpResult {
        Moved,            // accepted, and the device answers at its new address
        NotMoved,         // accepted, but the refresh does not list it there
        PasswordRequired, // "D" and no password to give
        WrongPassword,    // "D" again after the password
        NoAnswer,
    };
    enum class TavoResult {
        Done,
        Unchanged, // the device has every value already: nothing was sent after the password read
        WrongPassword,
        NoAnswer,
        NotTavo,
    };
    enum class MacResult {
        Written,     // confirmed, and the refresh after it has run
        WriteFailed, // the device refused the write
        NoAnswer,    // no connection, or no answer on it
    };

    explicit TCliSession(Options options, QObject *parent = nullptr);
    ~TCliSession() override;

    // Lists the local addresses as the window does at start and opens the
    // endpoints. False, with the messages that explain it, when none opens.
    bool Open(QStringList *errors);

    // The "Frissítés" refresh: X, V, X, V with their reply windows.
    void Refresh();
    // The "Tavow frissítés" pass; parallel: devices asked at once (1: one
    // after the other, as the window asks).
    void TavoPass(int parallel = 1);

    // Ends the wait of the operation that runs (a signal asked to stop); it
    // and every later one return at once. The exchange itself is not
    // finished: the session is to be closed.
    void Interrupt();
    bool Interrupted() const { return m_interrupted; }
    // A line in the log (and for --verbose), as the window's message operation writes it.
    void WriteMessage(const QString &text);

    const TDeviceTableModel &Table() const;
    // Row of the device with this MAC (see ardel::RowOfMac) or IP; -1 when none.
    int RowOfMac(const QString &mac, const QString &ip = QString()) const;
    int RowOfIp(const QString &ip) const;
    bool IsInOwnSubnet(const QString &ip) const;
    int OpenEndpoints() const;

    // Set-IP of the device with mac, as the window's "IP cím csere" with its
    // password step: without an answer "D" a password is not sent. refresh:
    // run the refresh that follows an accepted command (else: Moved means
    // only accepted).
    // askPassword: asked once when the device wants a password and none is
    // given (the client's prompt); none: the device is not answered.
    SetIpResult SetIp(const QString &mac, const QString &newIp, const QString &password, bool refresh,
                      std::function<std::optional<QString>()> askPassword = {});
    // The plan's rows one after the other, then the verifying refresh (see
    // TApplyPlanFlow); progress gets each row as it starts.
    QList<TPlanRowResult> ApplyPlan(const QList<TPlanRow> &rows, const std::function<void(int index, int count)> &progress);
    // Settings or restart of the TAVO device at ip, after its password is read
    // and compared as the window does. Only the wanted values that differ from
    // what the device's row shows are sent, as the window's settings dialog
    // sends only its changed fields.
    TavoResult SaveSettings(const QString &ip, const QString &password, const TSettingsChanges &wanted);
    TavoResult Restart(const QString &ip, const QString &password);
    // EEPROM write of a new MAC over TCP port 1001; a confirmed write is
    // followed by the refresh the window runs.
    MacResult WriteMac(const QString &ip, const QByteArray &mac);

private:
    class Answers;

    void phase(const QString &text);
    // Runs the event loop until signal of sender has come (and done() holds).
    template <class Sender, class Signal> void waitFor(const Sender *sender, Signal signal, const std::function<bool()> &done);
    TavoResult runTavoFlow(const QString &ip, const QString &password, const TSettingsAnswer &answer);

    Options m_options;
    TArdelSession *m_session = nullptr;
    std::unique_ptr<Answers> m_answers;
    bool m_interrupted = false;
    QEventLoop *m_waiting = nullptr; // the loop of waitFor, while it runs
};

} // namespace ardel
