/*
 * Answers questions about the main window's state without changing any of it. Each accessor
 * forwards one question to the object that holds the answer. Most go through the window's
 * exchanges (discovery, MAC writer, info pass, TAVO messages), while the table, view, log and
 * protocol are reached directly. The probe holds only a reference to the window, so it must not
 * outlive it.
 */
#include "app/MainWindowProbe.h"

#include "app/DeviceViewModel.h"
#include "app/core/DeviceExchanges.h"

namespace ardel {

const TDeviceTableModel &TMainWindowProbe::Table() const
{
    // The table pointer is dereferenced without a check, so the window must already have its
    // table.
    return *m_w.m_table;
}

std::vector<int> TMainWindowProbe::ShownRows() const
{
    // Until the view exists, every table row is shown in table order; a table of three rows gives
    // {0, 1, 2}.
    if (m_w.m_view)
        return m_w.m_view->ShownRows();
    std::vector<int> all(static_cast<size_t>(m_w.m_table->RowCount()));
    std::iota(all.begin(), all.end(), 0);
    return all;
}

QSet<QString> TMainWindowProbe::ConflictAddresses() const
{
    // The set is empty until the view exists.
    return m_w.m_view ? m_w.m_view->ConflictAddresses() : QSet<QString>();
}

QStringList TMainWindowProbe::NoReplyAddresses() const
{
    return m_w.m_noReplyAddresses;
}

QString TMainWindowProbe::LastCommand() const
{
    return m_w.m_ex->Discovery().LastCommand();
}

QString TMainWindowProbe::PendingStepName() const
{
    // The discovery exchange's own StepName turns the pending step into its name.
    return TDiscoveryExchange::StepName(m_w.m_ex->Discovery().PendingStep());
}

bool TMainWindowProbe::VersionPassDone() const
{
    return m_w.m_ex->Discovery().VersionPassDone();
}

bool TMainWindowProbe::EepromWriteOk() const
{
    return m_w.m_ex->MacWriter().WriteOk();
}

bool TMainWindowProbe::InfoRunning() const
{
    return m_w.m_ex->InfoPass().Running();
}

int TMainWindowProbe::InfoIndex() const
{
    return m_w.m_ex->InfoPass().Index();
}

quint64 TMainWindowProbe::PlainDatagramsHandled() const
{
    return m_w.m_ex->Discovery().PlainDatagramsHandled();
}

quint64 TMainWindowProbe::TavoDatagramsHandled() const
{
    return m_w.m_ex->TavoMessages().TavoDatagramsHandled();
}

bool TMainWindowProbe::UdpTimerActive() const
{
    // The "UDP timer" is the discovery exchange's reply window, whether it is open and how long it
    // lasts.
    return m_w.m_ex->Discovery().ReplyWindowOpen();
}

int TMainWindowProbe::UdpTimerInterval() const
{
    return m_w.m_ex->Discovery().ReplyWindowInterval();
}

bool TMainWindowProbe::TcpTimerActive() const
{
    return m_w.m_ex->MacWriter().TimerRunning();
}

int TMainWindowProbe::TcpTimerInterval() const
{
    return m_w.m_ex->MacWriter().TimerInterval();
}

bool TMainWindowProbe::TavoListerTimerActive() const
{
    // The "TAVO lister timer" is the info pass's gap between broadcasts.
    return m_w.m_ex->InfoPass().BroadcastGapRunning();
}

int TMainWindowProbe::TavoListerTimerInterval() const
{
    return m_w.m_ex->InfoPass().BroadcastGapInterval();
}

QAbstractSocket::SocketState TMainWindowProbe::TcpState() const
{
    // The writer gives its socket state as a plain value, which is cast to Qt's enum; the two must
    // use the same numbering.
    return static_cast<QAbstractSocket::SocketState>(m_w.m_ex->MacWriter().SocketState());
}

QString TMainWindowProbe::TavoRemoteAddress() const
{
    return m_w.m_ex->MacWriter().RemoteAddress();
}

const TTavoStreamFramer &TMainWindowProbe::TavoFramer() const
{
    return m_w.m_ex->MacWriter().Framer();
}

const TUDPComms *TMainWindowProbe::Comms() const
{
    return m_w.Comms();
}

const TTavoCommandSender *TMainWindowProbe::Sender() const
{
    return m_w.m_ex->Sender();
}

const TTAVOProtocol &TMainWindowProbe::Codec() const
{
    // Dereferenced without a check, unlike Comms and Sender, which may be null.
    return *m_w.TAVOProt1;
}

const TNaploComponent &TMainWindowProbe::Log() const
{
    return *m_w.Naplo1;
}

} // namespace ardel
