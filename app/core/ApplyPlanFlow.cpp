/*
 * Applies a commissioning plan one row at a time through the session's set-IP flow, then checks
 * the outcome with a single refresh. Start swaps the set-IP flow's asker for a per-row
 * TMacSetIpAsker that answers the flow's questions from the plan instead of the user. next starts
 * each row, setIpEnded records its outcome, and the session's idle signal brings next back once an
 * exchange is over. After the last row or a cancel, the host's asker is put back and a refresh
 * runs. verified then marks moved rows missing at their new address before finished reports every
 * result.
 */
#include "app/core/ApplyPlanFlow.h"

#include "app/core/AddressText.h"
#include "app/core/ArdelSession.h"
#include "app/core/DeviceTable.h"
#include "app/core/MacWriter.h"

namespace ardel {

int RowOfMac(const TDeviceTableModel &table, const QString &mac, const QString &ip)
{
    // MACs are compared as bytes, not as text, so the table's form and a plan's form of the same
    // MAC match. An empty ip matches any row; the first match wins, and the result is -1 when
    // there is none.
    const QByteArray wanted = DottedMacBytes(mac);
    for (int r = 0; r < table.RowCount(); ++r)
        if ((ip.isEmpty() || table.Cell(r, ColIp) == ip) && DottedMacBytes(table.Cell(r, ColMac)) == wanted)
            return r;
    return -1;
}

QString SetIpMacText(const TDeviceTableModel &table, const QString &mac)
{
    const int r = RowOfMac(table, mac);
    // The table's own text for the MAC when the device is listed, otherwise the text as given.
    return r >= 0 ? table.Cell(r, ColMac) : mac;
}

QList<TPlannedDevice> TableDevices(const TDeviceTableModel &table)
{
    QList<TPlannedDevice> out;
    for (int r = 0; r < table.RowCount(); ++r)
        out.append({MacText(DottedMacBytes(table.Cell(r, ColMac))), table.Cell(r, ColIp)});
    return out;
}

// --- the questions of one device's set-IP

TMacSetIpAsker::TMacSetIpAsker(const TDeviceTableModel &table, QString mac, QString newIp, QString password,
                               std::function<std::optional<QString>()> ask)
    : m_table(table), m_mac(std::move(mac)), m_newIp(std::move(newIp)), m_password(std::move(password)), m_ask(std::move(ask))
{
}

int TMacSetIpAsker::DeviceRow()
{
    return RowOfMac(m_table, m_mac);
}

QString TMacSetIpAsker::DeviceMac(int)
{
    return SetIpMacText(m_table, m_mac);
}

QString TMacSetIpAsker::AskNewAddress(const QString &)
{
    return m_newIp;
}

bool TMacSetIpAsker::ConfirmCollision(const QString &)
{
    return true;
}

std::optional<QString> TMacSetIpAsker::AskPassword()
{
    // The password is offered only once per row: any later ask from the same set-IP run gets no
    // answer.
    if (m_passwordGiven)
        return std::nullopt;
    m_passwordGiven = true;
    // Without a password, the ask callback is used if there is one, otherwise there is no answer.
    if (m_password.isEmpty())
        return m_ask ? m_ask() : std::nullopt;
    return m_password;
}

// --- the plan

TApplyPlanFlow::TApplyPlanFlow(TArdelSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    connect(&session.SetIpFlow(), &TSetIpFlow::finished, this, &TApplyPlanFlow::setIpEnded);
    connect(&session, &TArdelSession::idle, this, &TApplyPlanFlow::sessionIdle);
}

TApplyPlanFlow::~TApplyPlanFlow() = default;

void TApplyPlanFlow::Start(const QList<TPlanRow> &rows, const QString &password)
{
    // A Start while a plan is still running is ignored.
    if (Running())
        return;
    m_rows = rows;
    m_password = password;
    m_results.clear();
    m_cancelled = false;
    m_sending = false;
    m_phase = Phase::Rows;
    // The host's own answers come back when the plan has ended.
    m_hostAsker = m_session.SetIpFlow().Asker();
    queueNext();
}

void TApplyPlanFlow::Cancel()
{
    // A cancel only takes effect between rows: the row being sent finishes, then next goes on to
    // verifying. During verifying it does nothing.
    if (m_phase == Phase::Rows)
        m_cancelled = true;
}

void TApplyPlanFlow::queueNext()
{
    // Each row starts from the event loop, not from inside the signal that
    // ended the one before it.
    QMetaObject::invokeMethod(this, &TApplyPlanFlow::next, Qt::QueuedConnection);
}

void TApplyPlanFlow::next()
{
    if (m_phase != Phase::Rows || m_sending || !m_session.IsIdle())
        return; // an exchange still runs: its end (idle) brings us back
    // The next row's index is the number of results so far, so each row is recorded once before
    // the next one starts.
    const qsizetype index = m_results.size();
    if (m_cancelled || index >= m_rows.size()) {
        TSetIpFlow &setIp = m_session.SetIpFlow();
        setIp.SetAsker(m_hostAsker);
        // Refresh after a set-IP is switched back on for the host's later runs, since the plan
        // switched it off for each row.
        setIp.SetRefreshAfter(true);
        m_asker.reset();
        m_phase = Phase::Verifying;
        emit verifying();
        m_session.Exchanges().Discovery().StartRefresh();
        if (m_session.IsIdle()) // no endpoint: nothing went out
            verified();
        return;
    }
    const TPlanRow &row = m_rows.at(index);
    emit rowStarted(int(index), int(m_rows.size()));
    // Unchanged rows send nothing and are recorded at once; the next row is still queued rather
    // than called directly.
    if (row.Unchanged()) {
        m_results.append({row, TPlanOutcome::Unchanged});
        emit rowFinished(int(index), m_results.last());
        queueNext();
        return;
    }
    m_asker = std::make_unique<TMacSetIpAsker>(m_session.Table(), row.Mac, row.NewIp,
                                               row.Password.isEmpty() ? m_password : row.Password);
    TSetIpFlow &setIp = m_session.SetIpFlow();
    setIp.SetAsker(m_asker.get());
    // One refresh verifies every row at the end.
    setIp.SetRefreshAfter(false);
    m_sending = true;
    setIp.Start(row.NewIp);
}

void TApplyPlanFlow::setIpEnded(const TSetIpOutcome &o)
{
    // A finished signal is ignored unless one of the plan's rows is being sent.
    if (m_phase != Phase::Rows || !m_sending)
        return;
    m_sending = false;
    TPlanRowResult result{m_rows.at(m_results.size()), TPlanOutcome::NoAnswer};
    // Any accepted reply makes the row Moved, even if others refused. Otherwise a stop or a
    // refusal gives Refused, and silence gives NoAnswer.
    if (o.Accepted > 0)
        result.Outcome = TPlanOutcome::Moved; // verified at the end
    else if (o.Stopped || o.Refused > 0)
        result.Outcome = TPlanOutcome::Refused;
    m_results.append(result);
    emit rowFinished(int(m_results.size() - 1), result);
    queueNext();
}

void TApplyPlanFlow::sessionIdle()
{
    if (m_phase == Phase::Rows)
        next();
    else if (m_phase == Phase::Verifying)
        verified();
}

void TApplyPlanFlow::verified()
{
    // The check waits until the verifying refresh has ended; the idle signal calls it again then.
    if (m_phase != Phase::Verifying || !m_session.IsIdle())
        return;
    m_phase = Phase::None;
    // After the refresh, a moved row becomes NotFound when no table row holds its MAC at its new
    // address.
    for (TPlanRowResult &r : m_results)
        if (r.Outcome == TPlanOutcome::Moved && RowOfMac(m_session.Table(), r.Row.Mac, r.Row.NewIp) < 0)
            r.Outcome = TPlanOutcome::NotFound;
    emit finished(m_results);
}

} // namespace ardel
