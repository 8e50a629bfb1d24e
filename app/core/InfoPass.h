// The TAVOW information pass: three "CETEI" broadcasts 250 ms apart (the
// devices answer with their network data, "AETEI"), then, row by row, the
// device name, owner and program version of every device with a TAVOW
// address, through the command sender. The window asks one device at a time;
// the command-line client may ask several at once, each on a command sender
// of its own (same resends and give-up per device).
#pragma once

#include "app/core/Exchanges.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace ardel {

class TDueTimer;
class TTavoCommandSender;

class TInfoPass : public QObject {
    Q_OBJECT
public:
    static constexpr int kBroadcastGapMs = 250;
    static constexpr int kBroadcasts = 3;

    explicit TInfoPass(TExchangeContext &context, QObject *parent = nullptr);
    ~TInfoPass() override;

    // The whole pass: busy, every row "üres", the broadcasts, then the rows.
    void Start();
    // The command sender took a step.
    void SenderStepped();
    // Only the row-by-row part, over the table as it is.
    void RunOverTable();

    void Reset();
    void Stop();

    // How many devices the row-by-row part asks at once; 1 (the window's
    // way) uses the shared command sender, more use senders of their own.
    // Takes effect at the next pass.
    void SetParallel(int devices);
    int Parallel() const { return m_parallel; }
    // Makes a command sender for asking one more device at once (on the
    // endpoints and the codec); without it the pass asks one at a time.
    void SetSenderFactory(std::function<std::unique_ptr<TTavoCommandSender>()> make);
    // Forgets the senders of its own (the endpoints go).
    void DropSenders();
    // The sender of its own that asks the device at ip now, or null.
    TTavoCommandSender *SenderFor(const QString &ip) const;
    // Devices asked at this moment by senders of its own.
    int DevicesAsked() const { return int(m_byIp.size()); }

    bool Running() const { return m_running; }
    int Index() const { return m_index; }
    bool BroadcastGapRunning() const;
    int BroadcastGapInterval() const;
    TDueTimer *ListerTimer() const { return m_listerTimer; }

signals:
    // The pass has gone through the table (or found it empty).
    void finished();

private:
    // restart: count the broadcasts from the first again.
    void BroadcastInfoRequest(bool restart);
    // The lister timer's callback.
    void BroadcastGapEnded();
    struct Slot {
        std::unique_ptr<TTavoCommandSender> Sender;
        QString Ip; // the device it asks; empty: free
    };

    // Asks the next row with a TAVOW address; ends the pass after the last
    // row. slot: the sender of its own to ask with (null: the shared one).
    // True when a device's list was started.
    bool RequestNextDeviceInfo(Slot *slot = nullptr);
    void StartDeviceInfoList(TTavoCommandSender *sender, const QString &ip, const QString &address);
    void endPass();
    bool asksSeveral() const { return m_parallel > 1 && m_makeSender; }
    // Starts devices on free senders of its own until N are asked or the rows end.
    void fillSlots();
    // The row-by-row part from the first row.
    void startRows();
    void slotStepped(Slot *slot);

    TExchangeContext &m_context;
    TDueTimer *m_listerTimer = nullptr;
    int m_broadcastCount = 0;
    int m_index = -1;
    bool m_running = false;
    int m_parallel = 1;
    std::function<std::unique_ptr<TTavoCommandSender>()> m_makeSender;
    std::vector<std::unique_ptr<Slot>> m_slots;
    QHash<QString, Slot *> m_byIp;
};

} // namespace ardel
