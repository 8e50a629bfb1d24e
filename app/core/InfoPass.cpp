/*
 * Runs the TAVOW information pass in two stages. First the lister timer paces the "CETEI"
 * broadcasts. Then m_index walks the table, and each row with a TAVOW address gets a queue of
 * three commands on a command sender. In the one-at-a-time way the shared sender's steps arrive
 * through SenderStepped, and each finished list asks the next row. In the parallel way fillSlots
 * keeps up to m_parallel senders of its own busy, m_byIp maps each asked IP to its slot, and
 * slotStepped frees a slot and refills. The pass ends with finished when the index has passed the
 * last row and no device is still being asked.
 */
#include "app/core/InfoPass.h"

#include "app/core/DeviceTable.h"
#include "net/DatagramSender.h"
#include "net/DueTimer.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoCommandSender.h"
#include "tavo/TavoCommands.h"
#include "tavo/TavoWire.h"

namespace ardel {

TInfoPass::TInfoPass(TExchangeContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_listerTimer(new TDueTimer(this))
{
    m_listerTimer->setObjectName(QStringLiteral("TavoListerTimer"));
    // Each broadcast restarts this timer. Its timeout sends the next broadcast or, after the
    // third, starts the rows.
    m_listerTimer->setInterval(kBroadcastGapMs);
    connect(m_listerTimer, &TDueTimer::timeout, this, &TInfoPass::BroadcastGapEnded);
}

TInfoPass::~TInfoPass() = default;

// Clears the row position and the running flag without stopping any timer or freeing any slot.
void TInfoPass::Reset()
{
    m_index = -1;
    m_running = false;
}

void TInfoPass::Stop()
{
    // Halts the timers only. m_running and m_index stay as they are, so the pass is not ended and
    // finished is not emitted.
    m_listerTimer->stop();
    for (const std::unique_ptr<Slot> &s : m_slots)
        s->Sender->Timer()->stop();
}

bool TInfoPass::BroadcastGapRunning() const
{
    return m_listerTimer->isActive();
}

int TInfoPass::BroadcastGapInterval() const
{
    return m_listerTimer->interval();
}

void TInfoPass::Start()
{
    m_context.Host->SetBusy(true);
    m_context.Table->MarkRowsEmpty();
    BroadcastInfoRequest(true);
}

void TInfoPass::BroadcastInfoRequest(bool restart)
{
    if (restart)
        m_broadcastCount = 0;
    // Trace: the counter goes 0→1, 1→2 and 2→3, each step sending a broadcast followed by a 250 ms
    // gap. The gap after the third finds it at 3, so the rows start and the counter is set to 4.
    // After that, a call without restart does nothing.
    if (m_broadcastCount < kBroadcasts) {
        ++m_broadcastCount;
        m_context.Codec->Cimzett = wire::kBroadcastRecipient;
        QByteArray packet;
        m_context.Codec->Encode(QByteArrayLiteral("CETEI"), packet);
        // Without endpoints no packet goes out, but the timer still starts, so the rows begin on
        // the same schedule.
        if (m_context.Comms)
            m_context.Comms->BroadcastText(packet, wire::kTavoPort);
        m_listerTimer->start();
    } else if (m_broadcastCount == kBroadcasts) {
        m_context.Host->WriteMessage(QStringLiteral("------------------------------------"));
        m_context.Host->WriteMessage(QStringLiteral("Info lekérdezés indítása"));
        m_broadcastCount = kBroadcasts + 1;
        startRows();
    }
}

void TInfoPass::BroadcastGapEnded()
{
    m_listerTimer->stop();
    BroadcastInfoRequest(false);
}

void TInfoPass::endPass()
{
    m_running = false;
    m_context.Table->DropEmptyRows();
    m_context.Host->SetBusy(false);
}

bool TInfoPass::RequestNextDeviceInfo(Slot *slot)
{
    TExchangeHost &host = *m_context.Host;
    const TDeviceTableModel &table = *m_context.Table;
    // c is 1 plus one for each row skipped for having no TAVOW address; it only feeds the closing
    // message.
    int c = 0;
    bool ended = false;
    bool started = false;
    if (m_running) {
        const int n = table.RowCount();
        bool handled = false;
        if (n > 0) {
            c = 1;
            // At most n turns, and each turn ends the pass, starts a device or skips an
            // address-less row. Starting from index -1 the end check never fires inside the loop.
            // So a table with no TAVOW address at all (3 rows: the index goes -1→2) leaves handled
            // false and is ended below as an empty list.
            for (int i = 0; i < n; ++i) {
                if (m_index + 1 >= table.RowCount()) {
                    handled = true;
                    // Other devices are still being asked: the last of them ends the pass.
                    if (!m_byIp.isEmpty())
                        break;
                    m_running = false;
                    host.WriteMessage(QStringLiteral("TAVO info kérés vége."));
                    endPass();
                    ended = true;
                    break;
                }
                // Answers are told apart by the sender's address: a second
                // row at an address being asked waits for that device's end.
                if (slot && m_byIp.contains(table.Cell(m_index + 1, ColIp)) && !table.Cell(m_index + 1, ColTavow).isEmpty())
                    return false;
                host.WriteMessage(QStringLiteral("ListIndex, count: ") + QString::number(m_index) + QStringLiteral(", ")
                                  + QString::number(table.RowCount()));
                // The index moves past every row it looks at, so a skipped or started row is not
                // asked again in this pass.
                ++m_index;
                const QString address = table.Cell(m_index, ColTavow);
                host.WriteMessage(QStringLiteral("TaskArdelInfo: ") + address);
                if (!address.isEmpty()) {
                    host.WriteMessage(QStringLiteral("TAVOW infolekérés: ") + address);
                    const QString ip = table.Cell(m_index, ColIp);
                    if (slot) {
                        slot->Ip = ip;
                        m_byIp.insert(ip, slot);
                    }
                    // Without a slot the shared sender is used. If that is null nothing is sent,
                    // yet the row still counts as started.
                    StartDeviceInfoList(slot ? slot->Sender.get() : m_context.Sender, ip, address);
                    started = true;
                    handled = true;
                    break;
                }
                ++c;
            }
        }
        if (!handled && m_byIp.isEmpty()) {
            host.WriteMessage(QStringLiteral("Üres lista"));
            endPass();
            ended = true;
        }
    }
    host.WriteMessage(QStringLiteral("TAVO info kérés vége: ") + QString::number(c));
    // Only a pass ended in this call emits finished. A break while devices are still being asked
    // leaves the end to the last slotStepped.
    if (ended)
        emit finished();
    return started;
}

void TInfoPass::StartDeviceInfoList(TTavoCommandSender *sender, const QString &ip, const QString &address)
{
    if (!sender)
        return;
    sender->SetTarget(ip, TavowAddressNumber(address));
    // Three commands are queued in order with tags 1, 2 and 0. The Step call below sends the
    // first; later steps come back through SenderStepped or the slot's OnStep.
    sender->AddCommand(BuildReadCommand(10, 24), 1);
    sender->AddCommand(BuildReadCommand(34, 24), 2);
    sender->AddCommand(QByteArrayLiteral("CSYSI"), 0);
    sender->Step(QString(), QString());
}

void TInfoPass::SenderStepped()
{
    // The shared sender is not the one asking (a stray answer reached it).
    if (m_running && asksSeveral())
        return;
    TTavoCommandSender *sender = m_context.Sender;
    if (sender && sender->Finished()) {
        m_context.Host->WriteMessage(QStringLiteral("Küldőlista vége"));
        // The finished list moves the pass to the next row, whose list starts on the same shared
        // sender.
        RequestNextDeviceInfo();
        m_context.Host->SetIndicator(false);
    } else {
        m_context.Host->SetIndicator(true);
    }
}

void TInfoPass::startRows()
{
    // A pass started again drops what its senders of its own still asked.
    for (const std::unique_ptr<Slot> &s : m_slots) {
        s->Sender->Timer()->stop();
        s->Ip.clear();
    }
    // Cleared together with the slots' IPs, so every slot is free again for fillSlots.
    m_byIp.clear();
    m_running = true;
    m_index = -1;
    if (asksSeveral())
        fillSlots();
    else
        RequestNextDeviceInfo();
}

void TInfoPass::RunOverTable()
{
    startRows();
}

void TInfoPass::SetParallel(int devices)
{
    // Clamped, so 0 or a negative count gives 1, the one-at-a-time way.
    m_parallel = qMax(1, devices);
}

void TInfoPass::SetSenderFactory(std::function<std::unique_ptr<TTavoCommandSender>()> make)
{
    m_makeSender = std::move(make);
}

void TInfoPass::DropSenders()
{
    // The map holds raw pointers into m_slots, so it is emptied before the slots and their senders
    // are destroyed.
    m_byIp.clear();
    m_slots.clear();
}

TTavoCommandSender *TInfoPass::SenderFor(const QString &ip) const
{
    const Slot *slot = m_byIp.value(ip);
    return slot ? slot->Sender.get() : nullptr;
}

void TInfoPass::fillSlots()
{
    // Each turn takes the first free slot, or makes a new one while fewer than m_parallel exist.
    // With m_parallel 3 and every row addressed, three devices start here, and the loop then
    // returns when no slot is free.
    while (m_running) {
        Slot *free = nullptr;
        for (const std::unique_ptr<Slot> &s : m_slots)
            if (s->Ip.isEmpty()) {
                free = s.get();
                break;
            }
        if (!free) {
            if (int(m_slots.size()) >= m_parallel)
                return;
            auto slot = std::make_unique<Slot>();
            slot->Sender = m_makeSender();
            slot->Sender->SetOwnNumbers(true);
            free = slot.get();
            // free points to the heap Slot, which keeps its address while m_slots grows, so the
            // lambda's pointer stays valid until DropSenders.
            slot->Sender->OnStep = [this, free] { slotStepped(free); };
            m_slots.push_back(std::move(slot));
        }
        // A false return (the end reached, a row waiting for its IP, or the pass ended) stops
        // filling. A slot just made stays in m_slots, free for later.
        if (!RequestNextDeviceInfo(free))
            return;
    }
}

void TInfoPass::slotStepped(Slot *slot)
{
    // The stale tick of a sender whose device is done.
    if (slot->Ip.isEmpty())
        return;
    if (!slot->Sender->Finished()) {
        m_context.Host->SetIndicator(true);
        return;
    }
    m_context.Host->WriteMessage(QStringLiteral("Küldőlista vége"));
    // The slot is freed before fillSlots. That way, when this was the last device, the end check
    // in RequestNextDeviceInfo sees an empty m_byIp and ends the pass.
    m_byIp.remove(slot->Ip);
    slot->Ip.clear();
    // Nothing is left for the finished list's last tick to do.
    slot->Sender->Timer()->stop();
    fillSlots();
    if (m_running)
        m_context.Host->SetIndicator(!m_byIp.isEmpty());
}

} // namespace ardel
