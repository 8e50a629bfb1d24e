/*
 * Drives the asynchronous TArdelSession step by step for the command line. Each operation starts a
 * flow or pass, then waitFor runs a nested event loop until the flow's signal arrives and its
 * completion test holds. The flows' questions are answered from the given values through asker
 * objects that are set for one run and cleared after it. Interrupt quits the waiting loop and
 * makes every later wait return at once. The session's messages and hints are forwarded to the
 * callbacks in Options.
 */
#include "tools/cli/CliSession.h"

#include "app/core/ArdelSession.h"
#include "app/core/MacWriter.h"
#include "log/NaploComponent.h"

#include <QEventLoop>

#include <optional>
#include <utility>

namespace ardel {

// What the flows ask, answered from the command line.
class TCliSession::Answers {
public:
    // Answers TSettingsFlow from fixed values: the target row by IP, the given password, and the
    // wanted action with its changes passed through ChangedSettings against the device's own
    // values.
    class Settings final : public TSettingsAsker {
    public:
        Settings(const TDeviceTableModel &table, QString ip, QString password, TSettingsAnswer answer)
            : m_table(table), m_ip(std::move(ip)), m_password(std::move(password)), m_answer(std::move(answer))
        {
        }
        int DeviceRow() override { return m_table.FindDeviceRow(m_ip); }
        // Gives the same password on every ask, including an empty one.
        std::optional<QString> AskPassword() override { return m_password; }
        // Against the values the window's settings dialog would start from.
        TSettingsAnswer AskSettings(const TDeviceNetSettings &own) override
        {
            TSettingsAnswer answer = m_answer;
            answer.Changes = ChangedSettings(own, m_answer.Changes);
            return answer;
        }

    private:
        const TDeviceTableModel &m_table;
        QString m_ip;
        QString m_password;
        TSettingsAnswer m_answer;
    };
};

TCliSession::TCliSession(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // Owned through the Qt parent; the destructor only closes its endpoints.
    m_session = new TArdelSession(m_options.LogFile, this);
    // File logging is on only when a log file name is given.
    m_session->Log().SetLogging(!m_options.LogFile.isEmpty());
    connect(m_session, &TArdelSession::messageWritten, this, [this](const TClockStamp &stamp, const QString &text) {
        if (m_options.OnMessage)
            m_options.OnMessage(stamp.hms + QStringLiteral(": ") + text);
    });
    connect(m_session, &TArdelSession::noReplyHint, this, [this](const QString &, const QString &text) {
        if (m_options.OnNoReply)
            m_options.OnNoReply(text);
    });
    connect(m_session, &TArdelSession::logFileRefused, this, [this](const QString &text) {
        if (m_options.OnLogRefused)
            m_options.OnLogRefused(text);
    });
}

TCliSession::~TCliSession()
{
    m_session->CloseEndpoints();
}

// The completion test runs before the loop starts and again on each signal, so a flow that has
// already finished never blocks. m_waiting is saved and restored, so Interrupt always quits the
// innermost running loop.
template <class Sender, class Signal>
void TCliSession::waitFor(const Sender *sender, Signal signal, const std::function<bool()> &done)
{
    // After an interrupt no wait starts at all, and callers read whatever state the flow has
    // reached.
    if (m_interrupted || done())
        return;
    QEventLoop loop;
    const QMetaObject::Connection c = connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QEventLoop *outer = std::exchange(m_waiting, &loop);
    loop.exec();
    m_waiting = outer;
    disconnect(c);
}

void TCliSession::Interrupt()
{
    m_interrupted = true;
    if (m_waiting)
        m_waiting->quit();
}

void TCliSession::WriteMessage(const QString &text)
{
    m_session->WriteMessage(text);
}

void TCliSession::phase(const QString &text)
{
    if (m_options.OnPhase)
        m_options.OnPhase(text);
}

const TDeviceTableModel &TCliSession::Table() const
{
    return m_session->Table();
}

bool TCliSession::IsInOwnSubnet(const QString &ip) const
{
    return m_session->IsInOwnSubnet(ip);
}

int TCliSession::OpenEndpoints() const
{
    return m_session->OpenEndpointCount();
}

bool TCliSession::Open(QStringList *errors)
{
    m_session->ReadOwnAddresses();
    m_session->OpenEndpoints(m_options.Addresses, {});
    m_session->ReopenEndpoints();
    QStringList problems;
    for (const TStartProblem &p : m_session->StartProblems())
        problems.append(p.What == TStartProblem::Kind::AddressNotFound ? QStringLiteral("no up adapter has the address ") + p.Text
                                                                       : p.Text);
    // Success needs at least one open endpoint and, when explicit addresses were given, no start
    // problem at all.
    if (m_session->OpenEndpointCount() > 0 && (m_options.Addresses.isEmpty() || problems.isEmpty()))
        return true;
    // When no problem was reported but no endpoint opened, a fixed adapter message is used as the
    // error.
    if (problems.isEmpty())
        problems.append(QStringLiteral("Hálózati adapter hiba: nincs IPv4 címmel rendelkező hálózati adapter"));
    if (errors)
        *errors = problems;
    return false;
}

void TCliSession::Refresh()
{
    phase(QStringLiteral("refresh"));
    m_session->Exchanges().Discovery().StartRefresh();
    // The idle signal ends the wait only while IsIdle also holds.
    waitFor(m_session, &TArdelSession::idle, [this] { return m_session->IsIdle(); });
}

void TCliSession::TavoPass(int parallel)
{
    phase(QStringLiteral("TAVOW pass"));
    TInfoPass &pass = m_session->Exchanges().InfoPass();
    pass.SetParallel(parallel);
    pass.Start();
    waitFor(m_session, &TArdelSession::idle, [this] { return m_session->IsIdle(); });
    // Parallelism goes back to 1, so later passes do not inherit this call's value.
    pass.SetParallel(1);
}

int TCliSession::RowOfMac(const QString &mac, const QString &ip) const
{
    return ardel::RowOfMac(m_session->Table(), mac, ip);
}

int TCliSession::RowOfIp(const QString &ip) const
{
    return m_session->Table().FindDeviceRow(ip);
}

TCliSession::SetIpResult TCliSession::SetIp(const QString &mac, const QString &newIp, const QString &password, bool refresh,
                                            std::function<std::optional<QString>()> askPassword)
{
    phase(QStringLiteral("set-IP ") + mac);
    TMacSetIpAsker answers(m_session->Table(), mac, newIp, password, std::move(askPassword));
    TSetIpFlow &flow = m_session->SetIpFlow();
    flow.SetAsker(&answers);
    flow.SetRefreshAfter(refresh);
    flow.Start(newIp);
    waitFor(&flow, &TSetIpFlow::finished, [&] { return !flow.Running(); });
    // The asker is cleared because answers lives only inside this call; refresh-after goes back to
    // true.
    flow.SetAsker(nullptr);
    flow.SetRefreshAfter(true);

    const TSetIpOutcome &o = flow.Outcome();
    // An accepted command without a refresh counts as moved unchecked. With a refresh, the table
    // must show the MAC at newIp. A stop or refusal counts as a wrong password when one was sent,
    // and as password required otherwise.
    if (o.Accepted > 0 && !refresh)
        return SetIpResult::Moved;
    if (o.Accepted > 0) // the refresh after the accepted command has run
        return RowOfMac(mac, newIp) >= 0 ? SetIpResult::Moved : SetIpResult::NotMoved;
    if (o.Stopped || o.Refused > 0)
        return o.PasswordSent ? SetIpResult::WrongPassword : SetIpResult::PasswordRequired;
    return SetIpResult::NoAnswer;
}

QList<TPlanRowResult> TCliSession::ApplyPlan(const QList<TPlanRow> &rows,
                                             const std::function<void(int index, int count)> &progress)
{
    TApplyPlanFlow &flow = m_session->ApplyPlanFlow();
    const QMetaObject::Connection c = connect(&flow, &TApplyPlanFlow::rowStarted, this, [&](int index, int count) {
        if (progress)
            progress(index, count);
    });
    const QMetaObject::Connection v =
        connect(&flow, &TApplyPlanFlow::verifying, this, [this] { phase(QStringLiteral("verifying")); });
    flow.Start(rows);
    waitFor(&flow, &TApplyPlanFlow::finished, [&] { return !flow.Running(); });
    // Both connections capture locals by reference, so they are removed before the call returns.
    disconnect(c);
    disconnect(v);
    return flow.Results();
}

TCliSession::TavoResult TCliSession::runTavoFlow(const QString &ip, const QString &password, const TSettingsAnswer &answer)
{
    const int r = RowOfIp(ip);
    // Nothing is sent unless a row exists at ip with a non-empty TAVOW cell.
    if (r < 0 || m_session->Table().Cell(r, ColTavow).isEmpty())
        return TavoResult::NotTavo;
    phase(QStringLiteral("password read"));
    Answers::Settings answers(m_session->Table(), ip, password, answer);
    TSettingsFlow &flow = m_session->SettingsFlow();
    flow.SetAsker(&answers);
    std::optional<TSettingsOutcome> outcome;
    const QMetaObject::Connection c = connect(&flow, &TSettingsFlow::finished, this, [&](TSettingsOutcome o) { outcome = o; });
    flow.Start();
    waitFor(&flow, &TSettingsFlow::finished, [&] { return !flow.Running(); });
    disconnect(c);
    flow.SetAsker(nullptr);
    // The outcome comes from the finished signal. A missing one, for example after an interrupt,
    // counts as NoAnswer, and so does Cancelled.
    switch (outcome.value_or(TSettingsOutcome::NoAnswer)) {
    case TSettingsOutcome::Done:
        return TavoResult::Done;
    case TSettingsOutcome::Unchanged:
        return TavoResult::Unchanged;
    case TSettingsOutcome::WrongPassword:
        return TavoResult::WrongPassword;
    case TSettingsOutcome::Cancelled:
    case TSettingsOutcome::NoAnswer:
        break;
    }
    return TavoResult::NoAnswer;
}

TCliSession::TavoResult TCliSession::SaveSettings(const QString &ip, const QString &password, const TSettingsChanges &wanted)
{
    return runTavoFlow(ip, password, TSettingsAnswer{TSettingsAnswer::Action::Save, wanted});
}

TCliSession::TavoResult TCliSession::Restart(const QString &ip, const QString &password)
{
    return runTavoFlow(ip, password, TSettingsAnswer{TSettingsAnswer::Action::Restart, {}});
}

TCliSession::MacResult TCliSession::WriteMac(const QString &ip, const QByteArray &mac)
{
    phase(QStringLiteral("EEPROM write"));
    TMacFlow &flow = m_session->MacFlow();
    std::optional<TMacOutcome> outcome;
    const QMetaObject::Connection c = connect(&flow, &TMacFlow::finished, this, [&](TMacOutcome o) { outcome = o; });
    flow.Write(ip, mac);
    waitFor(&flow, &TMacFlow::finished, [&] { return !flow.Running(); });
    disconnect(c);
    // Cancelled, or no finished signal at all, maps to NoAnswer.
    switch (outcome.value_or(TMacOutcome::NoAnswer)) {
    case TMacOutcome::Written:
        return MacResult::Written;
    case TMacOutcome::WriteFailed:
        return MacResult::WriteFailed;
    case TMacOutcome::NoAnswer:
    case TMacOutcome::Cancelled:
        break;
    }
    return MacResult::NoAnswer;
}

} // namespace ardel
