// The flows a user starts that need answers on the way: the set-IP command
// with its password step, the settings or restart of a TAVO device after its
// password check, and the MAC change. Each asks its host through a small
// interface (the window answers with dialogs, the client with what the
// command line gave) and signals when it has ended. The refresh and the TAVOW
// pass need no answers: they are TDiscoveryExchange and TInfoPass.
#pragma once

#include "app/core/DeviceSettings.h"

#include <QObject>
#include <QString>

#include <optional>

namespace ardel {

class TArdelSession;

// --- set IP

class TSetIpAsker {
public:
    virtual ~TSetIpAsker() = default;
    // The device's row now (-1: none); read again at each step, as the table
    // may change while a dialog is open.
    virtual int DeviceRow() = 0;
    // The MAC text the command names the device by; empty: the flow stops.
    virtual QString DeviceMac(int row) = 0;
    // The new address, the device's current one offered; empty: cancelled.
    virtual QString AskNewAddress(const QString &current) = 0;
    // Another row of the table has the new address already: go on anyway?
    virtual bool ConfirmCollision(const QString &address) = 0;
    // The device asked for its password; nothing: none to give, the flow ends.
    virtual std::optional<QString> AskPassword() = 0;
};

struct TSetIpOutcome {
    int Accepted = 0; // "A" answers
    int Refused = 0;  // "D" answers since the last password was sent
    bool PasswordSent = false;
    bool Stopped = false;   // asked for a password, none was given
    bool Cancelled = false; // no address chosen, or no device
};

class TSetIpFlow : public QObject {
    Q_OBJECT
public:
    explicit TSetIpFlow(TArdelSession &session, QObject *parent = nullptr);

    void SetAsker(TSetIpAsker *asker) { m_asker = asker; }
    TSetIpAsker *Asker() const { return m_asker; }
    // refreshAfter false: an accepted command is not followed by the refresh
    // (a caller that refreshes once after many commands).
    void SetRefreshAfter(bool refresh) { m_refreshAfter = refresh; }

    // Runs the flow: the address is asked unless given.
    void Start(const QString &newAddress = QString());
    // One set-IP step, as the password step repeats it: the row is read
    // again, and the address is asked when empty.
    void Step(const QString &password, const QString &newAddress);
    // The device's "D": the password is asked and the command sent again.
    void AskPassword();

    bool Running() const { return m_running; }
    const TSetIpOutcome &Outcome() const { return m_outcome; }

signals:
    void finished(const ardel::TSetIpOutcome &outcome);

private:
    void sessionIdle();
    void finish();

    TArdelSession &m_session;
    TSetIpAsker *m_asker = nullptr;
    TSetIpOutcome m_outcome;
    QString m_address;
    bool m_refreshAfter = true;
    bool m_running = false;
};

// --- settings and restart of a TAVO device

struct TSettingsAnswer {
    enum class Action { Cancel, Save, Restart };
    Action Do = Action::Cancel;
    TSettingsChanges Changes;
};

class TSettingsAsker {
public:
    virtual ~TSettingsAsker() = default;
    virtual int DeviceRow() = 0;
    // The device has a password: what the user gives; nothing: cancelled.
    virtual std::optional<QString> AskPassword() = 0;
    // The settings, from the device's row values: save what, or restart.
    virtual TSettingsAnswer AskSettings(const TDeviceNetSettings &own) = 0;
};

enum class TSettingsOutcome {
    Done,          // the commands were sent and answered
    Unchanged,     // nothing to save: nothing sent after the password read
    Cancelled,     // a question was not answered
    WrongPassword, // the given password is not the device's
    NoAnswer,      // the password read or a command was given up
};

class TSettingsFlow : public QObject {
    Q_OBJECT
public:
    explicit TSettingsFlow(TArdelSession &session, QObject *parent = nullptr);

    void SetAsker(TSettingsAsker *asker) { m_asker = asker; }
    // Reads the password of the device of the asker's row; the rest follows
    // its answer.
    void Start();
    // The device's password has been read: it is checked, then the settings asked.
    void DevicePasswordRead(const QByteArray &devicePassword);
    void ShowSettings();

    bool Running() const { return m_running; }
    // A question of the flow is open (its dialog's own loop runs).
    bool Asking() const { return m_asking; }

signals:
    void finished(ardel::TSettingsOutcome outcome);

private:
    enum class Phase { None, ReadingPassword, Sending };
    void sessionIdle();
    void finish(TSettingsOutcome outcome);

    TArdelSession &m_session;
    TSettingsAsker *m_asker = nullptr;
    Phase m_phase = Phase::None;
    bool m_running = false;
    bool m_asking = false;
};

// --- MAC change over TCP

class TMacAsker {
public:
    virtual ~TMacAsker() = default;
    // The new MAC (six bytes), the device's current one offered; empty: cancelled.
    virtual QByteArray AskNewMac(const QByteArray &current) = 0;
};

enum class TMacOutcome {
    Written,     // confirmed, and the refresh after it has run
    WriteFailed, // the device refused the write
    NoAnswer,    // no connection, or no answer on it
    Cancelled,
};

class TMacFlow : public QObject {
    Q_OBJECT
public:
    explicit TMacFlow(TArdelSession &session, QObject *parent = nullptr);

    void SetAsker(TMacAsker *asker) { m_asker = asker; }
    // The new MAC of the device in row is asked, then written.
    void Start(int row);
    // Writes mac into the device at ip; a confirmed write is followed by a refresh.
    void Write(const QString &ip, const QByteArray &mac);

    bool Running() const { return m_running; }

signals:
    void finished(ardel::TMacOutcome outcome);

private:
    void writeEnded(bool written);
    void refreshEnded();

    TArdelSession &m_session;
    TMacAsker *m_asker = nullptr;
    bool m_running = false;
    bool m_refreshing = false;
};

} // namespace ardel
