#include "app/core/Flows.h"

#include "app/core/ArdelSession.h"
#include "app/core/DeviceTable.h"
#include "app/core/MacWriter.h"
#include "base/CrashContext.h"
#include "base/TextUtil.h"
#include "tavo/TavoCommandSender.h"

namespace ardel {

namespace {

// The running flow and its device for a crash report (empty: none runs).
void CrashContext(const char *flow, const QString &device = QString())
{
    crash::SetContext(crash::SlotFlow, flow);
    crash::SetContext(crash::SlotDevice, device.isEmpty() ? std::string() : "Device: " + device.toStdString());
}

} // namespace

// --- set IP

TSetIpFlow::TSetIpFlow(TArdelSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    TDiscoveryExchange &discovery = session.Exchanges().Discovery();
    connect(&discovery, &TDiscoveryExchange::setIpAnswered, this, [this](bool accepted) {
        if (!m_running)
            return;
        ++(accepted ? m_outcome.Accepted : m_outcome.Refused);
        if (accepted && !m_refreshAfter)
            m_session.Exchanges().Discovery().ClearPendingStep();
    });
    // A "D" is answered also after the flow counts as ended: the device may
    // answer late, and the user still gets the password dialog.
    connect(&discovery, &TDiscoveryExchange::passwordRequired, this, &TSetIpFlow::AskPassword);
    connect(&session, &TArdelSession::idle, this, &TSetIpFlow::sessionIdle);
}

void TSetIpFlow::Start(const QString &newAddress)
{
    m_outcome = TSetIpOutcome();
    m_address.clear();
    m_running = true;
    Step(QString(), newAddress);
    if (m_running && m_session.IsIdle())
        finish();
}

void TSetIpFlow::Step(const QString &password, const QString &newAddress)
{
    if (!m_asker)
        return;
    TDeviceTableModel &table = m_session.Table();
    const int r = m_asker->DeviceRow();
    m_session.WriteMessage(QStringLiteral("Sor: ") + QString::number(r));
    const QString mac = m_asker->DeviceMac(r);
    if (mac.isEmpty()) {
        m_outcome.Cancelled = true;
        // The password step has left the exchange waiting: end it.
        if (!newAddress.isEmpty())
            m_session.Exchanges().Host()->SetBusy(false);
        return;
    }
    QString address = newAddress;
    if (address.isEmpty()) {
        address = m_asker->AskNewAddress(table.Cell(r, ColIp));
        if (!address.isEmpty() && table.FindDeviceRow(address, QString(), QString()) >= 0 && !m_asker->ConfirmCollision(address))
            address.clear();
    }
    if (address.isEmpty()) {
        m_outcome.Cancelled = true;
        return;
    }
    m_address = address;
    CrashContext("Flow: set IP", mac + QStringLiteral(" -> ") + address);
    m_session.Exchanges().Discovery().SendSetIp(mac, password, address);
}

void TSetIpFlow::AskPassword()
{
    m_session.WriteMessage(QStringLiteral("Jelszó bekérés"));
    const std::optional<QString> password = m_asker ? m_asker->AskPassword() : std::nullopt;
    if (!password) {
        m_outcome.Stopped = true;
        m_session.Exchanges().Host()->SetBusy(false);
        return;
    }
    m_outcome.PasswordSent = true;
    m_outcome.Refused = 0;
    Step(*password, m_address);
}

void TSetIpFlow::sessionIdle()
{
    if (m_running)
        finish();
}

void TSetIpFlow::finish()
{
    CrashContext("");
    m_running = false;
    emit finished(m_outcome);
}

// --- settings and restart

TSettingsFlow::TSettingsFlow(TArdelSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    connect(&session.Exchanges().TavoMessages(), &TTavoMessages::devicePasswordRead, this, &TSettingsFlow::DevicePasswordRead);
    connect(&session, &TArdelSession::idle, this, &TSettingsFlow::sessionIdle);
}

void TSettingsFlow::Start()
{
    if (!m_asker)
        return;
    const int r = m_asker->DeviceRow();
    if (r < 0)
        return;
    const TDeviceTableModel &table = m_session.Table();
    m_running = true;
    m_phase = Phase::ReadingPassword;
    CrashContext("Flow: settings", table.Cell(r, ColIp));
    m_session.Exchanges().Settings().ReadDevicePassword(table.Cell(r, ColIp), table.Cell(r, ColTavow));
    if (m_session.IsIdle()) // no endpoints: nothing went out
        finish(TSettingsOutcome::NoAnswer);
}

void TSettingsFlow::DevicePasswordRead(const QByteArray &devicePassword)
{
    // The sender resends the password read while the user types, so the same
    // answer can arrive again while this flow's questions are open: it must
    // not ask them a second time nor refill the fields under the user.
    if (m_asking || !m_asker)
        return;
    QByteArray typed;
    if (!devicePassword.isEmpty()) {
        m_asking = true;
        const std::optional<QString> given = m_asker->AskPassword();
        m_asking = false;
        if (!given) {
            finish(TSettingsOutcome::Cancelled);
            return;
        }
        typed = ToCp1250(*given);
    }
    if (!TDeviceSettings::PasswordMatches(devicePassword, typed)) {
        finish(TSettingsOutcome::WrongPassword);
        return;
    }
    ShowSettings();
}

void TSettingsFlow::ShowSettings()
{
    const int r = m_asker ? m_asker->DeviceRow() : -1;
    if (r < 0) {
        finish(TSettingsOutcome::Cancelled);
        return;
    }
    const TDeviceTableModel &table = m_session.Table();
    // The start values the answer's changes are taken against.
    const TDeviceNetSettings own = RowNetSettings(table, r);
    m_asking = true;
    const TSettingsAnswer answer = m_asker->AskSettings(own);
    m_asking = false;
    const QString tavow = table.Cell(r, ColTavow);
    TDeviceSettings &settings = m_session.Exchanges().Settings();
    switch (answer.Do) {
    case TSettingsAnswer::Action::Save:
        m_session.WriteMessage(QStringLiteral("Beállítás mentés"));
        if (!settings.SaveSettings(own.IP, tavow, answer.Changes)) {
            finish(TSettingsOutcome::Unchanged);
            return;
        }
        break;
    case TSettingsAnswer::Action::Restart:
        m_session.WriteMessage(QStringLiteral("Újraindítás kértek"));
        settings.RestartDevice(own.IP, tavow);
        break;
    case TSettingsAnswer::Action::Cancel:
        finish(TSettingsOutcome::Cancelled);
        return;
    }
    m_phase = Phase::Sending;
}

void TSettingsFlow::sessionIdle()
{
    // Idle while a question is open only means the sender waits for it.
    if (!m_running || m_asking)
        return;
    const TTavoCommandSender *sender = m_session.Exchanges().Sender();
    if (m_phase == Phase::Sending && sender && !sender->GaveUp())
        finish(TSettingsOutcome::Done);
    else
        finish(TSettingsOutcome::NoAnswer);
}

void TSettingsFlow::finish(TSettingsOutcome outcome)
{
    const bool wasRunning = m_running;
    CrashContext("");
    m_running = false;
    m_phase = Phase::None;
    if (wasRunning)
        emit finished(outcome);
}

// --- MAC change

TMacFlow::TMacFlow(TArdelSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    connect(&session.Exchanges().MacWriter(), &TMacWriter::finished, this, &TMacFlow::writeEnded);
    connect(&session.Exchanges().Discovery(), &TDiscoveryExchange::finished, this, &TMacFlow::refreshEnded);
}

void TMacFlow::Start(int r)
{
    if (!m_asker || r < 0 || r >= m_session.Table().RowCount())
        return;
    const QByteArray mac = m_asker->AskNewMac(DottedMacBytes(m_session.Table().Cell(r, ColMac)));
    if (mac.isEmpty())
        return;
    // The row may have changed while the question was open; its address is read now.
    Write(m_session.Table().Cell(r, ColIp), mac);
}

void TMacFlow::Write(const QString &ip, const QByteArray &mac)
{
    m_running = true;
    m_refreshing = false;
    CrashContext("Flow: MAC change", ip);
    m_session.WriteMessage(QStringLiteral("Új MAC cím: ") + FromCp1250(mac));
    m_session.Exchanges().MacWriter().Open(ip, mac);
}

void TMacFlow::writeEnded(bool written)
{
    // A confirmed write is followed by a refresh, which starts after the
    // writer went idle, so that its own busy state is not switched off under it.
    if (written) {
        m_refreshing = m_running;
        m_session.Exchanges().Discovery().StartRefresh();
        return;
    }
    if (!m_running)
        return;
    m_running = false;
    CrashContext("");
    const TMacWriter &writer = m_session.Exchanges().MacWriter();
    emit finished(writer.WasConnected() && writer.Answered() ? TMacOutcome::WriteFailed : TMacOutcome::NoAnswer);
}

void TMacFlow::refreshEnded()
{
    if (!m_running || !m_refreshing)
        return;
    m_running = false;
    m_refreshing = false;
    CrashContext("");
    emit finished(TMacOutcome::Written);
}

} // namespace ardel
