/*
 * Builds the session's parts and wires them together: the protocol codec, the log component, the
 * device table and the exchanges, then the four flows on top of them. Start-up runs in two halves:
 * ReadOwnAddresses reads the own addresses and subnet, then OpenEndpoints creates the UDP comms
 * and opens endpoints. Start-up failures are kept in m_problems and written to the log rather than
 * thrown on. Exchange steps and busy changes all end in queueIdleCheck, which tests for idle once
 * the current handler is done. A refresh's start and end bracket reportSilentEndpoints.
 */
#include "app/core/ArdelSession.h"

#include "app/core/ApplyPlanFlow.h"
#include "app/core/DeviceTable.h"
#include "app/core/FirewallHint.h"
#include "app/core/Flows.h"
#include "log/MessageLog.h"
#include "log/NaploComponent.h"
#include "net/UDPComms.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoWire.h"

#include <algorithm>

namespace ardel {

TArdelSession::TArdelSession(const QString &logFile, QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("session"));
    m_codec = new TTAVOProtocol(this);
    m_codec->setObjectName(QStringLiteral("TAVOProt1"));
    wire::SetProgramStartValues(*m_codec);

    // The component starts with its own file name; the program's values are
    // applied before anything is written.
    m_log = new TNaploComponent(this);
    m_log->setObjectName(QStringLiteral("Naplo1"));
    ApplyProgramLogSettings(*m_log, logFile);

    m_table = new TDeviceTableModel(this);
    // The table judges each row's address against m_own through this lambda, so RetestSubnets must
    // run whenever m_own changes.
    m_table->SetSubnetTest([this](const QString &ip) { return IsInOwnSubnet(ip); });
    connect(m_table, &TDeviceTableModel::rowLimitReached, this, [this] {
        WriteMessage(
            QStringLiteral("A táblázat elérte a %1 soros korlátot, további eszközök nem kerülnek bele").arg(kMaxDeviceRows));
    });
    // The exchanges own the reply window (UdpTimer), the TCP connection
    // (TAVOSocket1, TcpTimer1) and the TAVOW pass's timer (TavoListerTimer).
    m_ex = new TDeviceExchanges(*this, *m_table, *m_codec, this);
    // Any sender step or the end of a MAC write may have ended the last exchange, so each one asks
    // for an idle check.
    connect(m_ex, &TDeviceExchanges::senderStepped, this, &TArdelSession::queueIdleCheck);
    connect(&m_ex->MacWriter(), &TMacWriter::finished, this, &TArdelSession::queueIdleCheck);
    // Clearing the heard set and marking a run here means reportSilentEndpoints, at finished,
    // looks only at datagrams heard during this refresh.
    connect(&m_ex->Discovery(), &TDiscoveryExchange::refreshStarted, this, [this] {
        m_ex->ClearHeard();
        m_refreshRunning = true;
    });
    connect(&m_ex->Discovery(), &TDiscoveryExchange::finished, this, &TArdelSession::reportSilentEndpoints);

    // The flows are built last, after every part the session's accessors return already exists.
    m_setIp = new TSetIpFlow(*this, this);
    m_settings = new TSettingsFlow(*this, this);
    m_mac = new TMacFlow(*this, this);
    m_applyPlan = new TApplyPlanFlow(*this, this);
}

TArdelSession::~TArdelSession()
{
    // The exchanges let go of the comms before the comms object is destroyed.
    CloseEndpoints();
}

void TArdelSession::WriteMessage(const QString &text)
{
    // One stamp serves both the signal and the log line, so the pane and the file show the same
    // time.
    const TClockStamp now = CurrentClockStamp();
    emit messageWritten(now, text);
    WriteMessageLine(*m_log, now, text);
    // Said once, in the pane only: there is no file to write it to.
    if (const QString refusal = m_log->Naplo().TakeRefusal(); !refusal.isEmpty()) {
        emit messageWritten(now, refusal);
        emit logFileRefused(refusal);
    }
}

void TArdelSession::problem(TStartProblem::Kind kind, const QString &text)
{
    m_problems.append(TStartProblem{kind, text});
}

void TArdelSession::ReadOwnAddresses()
{
    m_ex->Discovery().Reset();
    m_hostAddresses = GetHostAddresses();
    WriteMessage(QStringLiteral("Saját IP címek"));
    for (const QString &a : std::as_const(m_hostAddresses))
        WriteMessage(a);
    // Fills m_own and writes each adapter's lines.
    ListOwnAddresses();
    m_ex->MacWriter().Reset();
    m_ex->InfoPass().Reset();
}

void TArdelSession::ListOwnAddresses()
{
    try {
        const TIPInfo info;
        ardel::ListOwnAddresses(
            info, m_hostAddresses, [this](const QString &t) { WriteMessage(t); }, m_own);
    } catch (const EOSError &e) {
        // The report ends here; the own subnet stays 0.0.0.0/0.0.0.0, so every
        // device counts as local.
        problem(TStartProblem::Kind::AdapterList, e.Message());
        WriteMessage(e.Message());
    }
    // Runs even after a failed listing, so the rows are judged again against whatever m_own holds.
    m_table->RetestSubnets();
}

void TArdelSession::OpenEndpoints(const QStringList &addresses, std::function<void(const QString &line)> lines)
{
    // A second call does nothing while comms exist; only CloseEndpoints clears m_comms.
    if (m_comms)
        return;
    m_comms = std::make_unique<TUDPComms>(lines);
    m_comms->SetOnMessage([this](const QString &text) { WriteMessage(text); });
    try {
        m_comms->ReadConnections();
    } catch (const EOSError &e) {
        // No connection to offer: start-up goes on with none open.
        problem(TStartProblem::Kind::AdapterList, e.Message());
        WriteMessage(e.Message());
    }
    // The command sender's lines go where the endpoints' own lines go.
    m_ex->AttachComms(m_comms.get(), std::move(lines));
    if (addresses.isEmpty()) {
        m_comms->CheckConnection(255);
    } else {
        const auto &connections = m_comms->Connections();
        // Each wanted address takes the index of a matching connection (the last one, if several
        // match). Addresses with no match become AddressNotFound problems and open nothing.
        for (const QString &wanted : addresses) {
            int found = -1;
            for (size_t i = 0; i < connections.size(); ++i)
                if (connections[i].IPAddress == wanted)
                    found = static_cast<int>(i);
            if (found < 0)
                problem(TStartProblem::Kind::AddressNotFound, wanted);
            else
                m_comms->CheckConnection(found);
        }
    }
}

void TArdelSession::ReopenEndpoints()
{
    if (!m_comms)
        return;
    m_comms->OpenServers();
    // Old EndpointFailed problems are dropped before the current failures are added, so the list
    // shows only the latest opening; problems of other kinds stay.
    m_problems.erase(std::remove_if(m_problems.begin(), m_problems.end(),
                                    [](const TStartProblem &p) { return p.What == TStartProblem::Kind::EndpointFailed; }),
                     m_problems.end());
    for (const QString &failed : m_comms->FailedServers())
        problem(TStartProblem::Kind::EndpointFailed, failed);
}

void TArdelSession::CloseEndpoints()
{
    if (!m_comms)
        return;
    m_ex->DetachComms();
    m_comms.reset();
}

int TArdelSession::OpenEndpointCount() const
{
    // Zero before OpenEndpoints and after CloseEndpoints.
    return m_comms ? m_comms->OpenServerCount() : 0;
}

QList<TOwnNetwork> TArdelSession::OwnNetworks() const
{
    QList<TOwnNetwork> out;
    if (m_comms)
        for (const TConnectionParam &c : m_comms->Connections())
            out.append({c.IPAddress, c.IPMask});
    return out;
}

void TArdelSession::reportSilentEndpoints()
{
    // A finished signal with no refreshStarted before it does nothing; clearing the flag makes
    // each run report only once.
    if (!m_refreshRunning)
        return;
    m_refreshRunning = false;
    if (!m_comms)
        return;
    for (const QString &address : m_comms->OpenServerAddresses()) {
        // Skips empty addresses, endpoints that heard a datagram in this run, and addresses
        // already in m_silentReported, which nothing here removes.
        if (address.isEmpty() || m_ex->HeardOn().contains(address) || m_silentReported.contains(address))
            continue;
        m_silentReported.insert(address);
        QString subnet;
        // The subnet of the adapter with this address (the last match), or empty when no adapter
        // has it.
        for (const TOwnNetwork &n : OwnNetworks())
            if (n.Address == address)
                subnet = SubnetOf(n.Address, n.Mask);
        const QString text = NoReplyHint(address, subnet, DetectFirewall());
        WriteMessage(text);
        emit noReplyHint(address, text);
    }
}

bool TArdelSession::IsInOwnSubnet(const QString &ip) const
{
    return ardel::IsInOwnSubnet(ip, m_own);
}

bool TArdelSession::IsIdle() const
{
    return !m_busy && m_ex->IsIdle();
}

void TArdelSession::SetBusy(bool busy)
{
    // The indicator is sent on every call, but busyChanged only when the state changes; an idle
    // check is queued either way.
    SetIndicator(busy);
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged(busy);
    }
    queueIdleCheck();
}

void TArdelSession::SetIndicator(bool busy)
{
    emit indicatorChanged(busy);
}

void TArdelSession::queueIdleCheck()
{
    m_idleCheck.Request();
}

} // namespace ardel
