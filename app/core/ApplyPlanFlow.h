// A commissioning plan sent to the devices: each row through the set-IP flow
// in turn, then one refresh that verifies where the devices answer. The
// client's `apply` and the window's address assignment host this one flow.
#pragma once

#include "app/core/CommissionPlan.h"
#include "app/core/Flows.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ardel {

class TArdelSession;
class TDeviceTableModel;

// Row of the device with this MAC (any form of six numbers), compared by
// value: the table keeps the MAC as the device wrote it, "026" for 26 too.
// With ip, only a row at that address counts. -1 when none.
int RowOfMac(const TDeviceTableModel &table, const QString &mac, const QString &ip = QString());
// The MAC text of a set-IP command: the "MAC cím" text of the device's row,
// unchanged, as the window sends it (the device knows itself by that text);
// mac itself only for a device the refresh did not find.
QString SetIpMacText(const TDeviceTableModel &table, const QString &mac);
// The devices of the table as a plan compares them: MACs normalised.
QList<TPlannedDevice> TableDevices(const TDeviceTableModel &table);

// The set-IP questions answered for one device named by its MAC and one
// address given beforehand. A collision is not asked about (the address was
// chosen on purpose). The password goes once: a second "D" means it is wrong.
class TMacSetIpAsker final : public TSetIpAsker {
public:
    // password empty: ask is asked instead, once (none: the device is not answered).
    TMacSetIpAsker(const TDeviceTableModel &table, QString mac, QString newIp, QString password,
                   std::function<std::optional<QString>()> ask = {});
    int DeviceRow() override;
    QString DeviceMac(int row) override;
    QString AskNewAddress(const QString &current) override;
    bool ConfirmCollision(const QString &address) override;
    std::optional<QString> AskPassword() override;

private:
    const TDeviceTableModel &m_table;
    QString m_mac;
    QString m_newIp;
    QString m_password;
    std::function<std::optional<QString>()> m_ask;
    bool m_passwordGiven = false;
};

class TApplyPlanFlow : public QObject {
    Q_OBJECT
public:
    explicit TApplyPlanFlow(TArdelSession &session, QObject *parent = nullptr);
    ~TApplyPlanFlow() override;

    // Sends the rows one at a time. password: given to a device that answers
    // "D" when its row names none. Starts once no exchange runs.
    void Start(const QList<TPlanRow> &rows, const QString &password = QString());
    // No further device is sent to; the verifying refresh still runs.
    void Cancel();

    bool Running() const { return m_phase != Phase::None; }
    bool Cancelled() const { return m_cancelled; }
    // The rows done so far, in plan order.
    const QList<TPlanRowResult> &Results() const { return m_results; }

signals:
    // Row index of count is sent now.
    void rowStarted(int index, int count);
    // Its outcome before the verifying refresh (Moved: the device accepted).
    void rowFinished(int index, const ardel::TPlanRowResult &result);
    void verifying();
    // Every row done (or the rest cancelled), and verified: a Moved row whose
    // device does not answer at its new address became NotFound.
    void finished(const QList<ardel::TPlanRowResult> &results);

private:
    enum class Phase { None, Rows, Verifying };
    void next();
    void queueNext();
    void setIpEnded(const TSetIpOutcome &outcome);
    void sessionIdle();
    void verified();

    TArdelSession &m_session;
    QList<TPlanRow> m_rows;
    QString m_password;
    QList<TPlanRowResult> m_results;
    std::unique_ptr<TMacSetIpAsker> m_asker;
    TSetIpAsker *m_hostAsker = nullptr;
    Phase m_phase = Phase::None;
    bool m_sending = false;
    bool m_cancelled = false;
};

} // namespace ardel
