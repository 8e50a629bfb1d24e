// What every host of Ardel runs on: the log, the device table, the
// endpoints opened on a list of local addresses, the exchanges with the
// devices and the busy state. The main window and the command-line client are
// thin hosts over one session each: they answer its flows' questions (a
// dialog, or what the command line gave) and show what it reports.
#pragma once

#include "app/core/CommissionPlan.h"
#include "app/core/DeviceExchanges.h"
#include "app/core/Exchanges.h"
#include "base/ClockStamp.h"
#include "base/TurnEnd.h"
#include "net/IPInfo.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace ardel {

class TDeviceTableModel;
class TNaploComponent;
class TSettingsFlow;
class TSetIpFlow;
class TMacFlow;
class TApplyPlanFlow;
class TTAVOProtocol;
class TUDPComms;

// What went wrong at start-up, by kind; the text is the line the log got.
struct TStartProblem {
    enum class Kind {
        AdapterList,     // the up adapters could not be listed
        AddressNotFound, // no up adapter has an address the host asked for
        EndpointFailed,  // an endpoint could not be opened
    };
    Kind What;
    QString Text;
};

class TArdelSession : public QObject, public TExchangeHost {
    Q_OBJECT
public:
    // logFile: the log component's file name (the log is on unless the host
    // switches it off).
    explicit TArdelSession(const QString &logFile, QObject *parent = nullptr);
    ~TArdelSession() override;

    // One stamped message line: the log file, and messageWritten for the host.
    void WriteMessage(const QString &text) override;

    // Start-up, first half: the own addresses ("Saját IP címek") and the own
    // subnet. Problems are kept for StartProblems.
    void ReadOwnAddresses();
    // Its adapter part: each adapter's addresses and MAC, and the own subnet.
    void ListOwnAddresses();
    // Start-up, second half: the adapters' addresses are read and endpoints
    // opened on those named (empty: every one). lines receives the endpoints'
    // and the command sender's own lines (the window's pane only).
    void OpenEndpoints(const QStringList &addresses, std::function<void(const QString &line)> lines);
    // The endpoints opened again on the address list's current selection.
    void ReopenEndpoints();
    // Nothing is sent or received any more (the window's closing).
    void CloseEndpoints();
    const QList<TStartProblem> &StartProblems() const { return m_problems; }
    int OpenEndpointCount() const;

    const QStringList &HostAddresses() const { return m_hostAddresses; }
    const TOwnSubnet &Own() const { return m_own; }
    bool IsInOwnSubnet(const QString &ip) const;

    // An exchange with the devices runs (set by the exchanges themselves).
    bool IsBusy() const { return m_busy; }
    // Not busy, and no exchange has anything left to do.
    bool IsIdle() const;

    TNaploComponent &Log() const { return *m_log; }
    TTAVOProtocol &Codec() const { return *m_codec; }
    TDeviceTableModel &Table() const { return *m_table; }
    TDeviceExchanges &Exchanges() const { return *m_ex; }
    // The endpoints and their address list; null before OpenEndpoints.
    TUDPComms *Comms() const { return m_comms.get(); }

    TSetIpFlow &SetIpFlow() const { return *m_setIp; }
    TSettingsFlow &SettingsFlow() const { return *m_settings; }
    TMacFlow &MacFlow() const { return *m_mac; }
    TApplyPlanFlow &ApplyPlanFlow() const { return *m_applyPlan; }
    // The adapters' address/mask pairs (none before OpenEndpoints).
    QList<TOwnNetwork> OwnNetworks() const;

    // TExchangeHost: the exchanges set these; tests and hosts may too.
    void SetBusy(bool busy) override;
    void SetIndicator(bool busy) override;

signals:
    // A message line was written (stamp and text, as the log got them).
    void messageWritten(const TClockStamp &stamp, const QString &text);
    void busyChanged(bool busy);
    // The communication indicator: a step of an exchange runs or not.
    void indicatorChanged(bool busy);
    // Every exchange has ended (emitted after the change that ended it).
    void idle();
    // A refresh ended without one datagram on the open endpoint of
    // localAddress (reported once per address and run); text is the line
    // the log got.
    void noReplyHint(const QString &localAddress, const QString &text);
    // The log file was refused (a symlink, another user's file): the line
    // the pane got; the program goes on without a file log.
    void logFileRefused(const QString &text);

private:
    // Something may have ended: idle is looked at once the handler is done.
    void queueIdleCheck();
    void problem(TStartProblem::Kind kind, const QString &text);
    // At the end of a refresh: the open endpoints that heard nothing.
    void reportSilentEndpoints();

    TNaploComponent *m_log = nullptr;
    TTAVOProtocol *m_codec = nullptr;
    TDeviceTableModel *m_table = nullptr;
    TDeviceExchanges *m_ex = nullptr;
    std::unique_ptr<TUDPComms> m_comms;
    TSetIpFlow *m_setIp = nullptr;
    TSettingsFlow *m_settings = nullptr;
    TMacFlow *m_mac = nullptr;
    TApplyPlanFlow *m_applyPlan = nullptr;
    QStringList m_hostAddresses;
    TOwnSubnet m_own;
    QList<TStartProblem> m_problems;
    bool m_busy = false;
    // After the current pass: a flow that ends in a handler has finished its
    // steps by then.
    TTurnEndCall m_idleCheck{[this] {
        if (IsIdle())
            emit idle();
    }};
    bool m_wasIdle = true;
    bool m_refreshRunning = false;
    QSet<QString> m_silentReported;
};

} // namespace ardel
