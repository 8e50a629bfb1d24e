// The device exchanges as the program runs them, on the loopback wire with
// device doubles and a clock the test moves: what a test of the exchanges'
// rules starts from.
#pragma once

#include "app/core/DeviceExchanges.h"
#include "app/core/DeviceTable.h"
#include "tavo/TAVOProtocol.h"
#include "tests/common/DeviceDouble.h"
#include "tests/common/LoopbackTransport.h"
#include "tests/common/ManualClock.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace ardel::test {

// The window's part: message lines and the busy state, recorded.
class TRecordingHost : public TExchangeHost {
public:
    void WriteMessage(const QString &text) override { Lines.append(text); }
    void SetBusy(bool busy) override { Busy = busy; }
    void SetIndicator(bool busy) override { Indicator = busy; }

    QStringList Lines;
    bool Busy = false;
    bool Indicator = false;
};

class TExchangeRig {
public:
    explicit TExchangeRig(const QStringList &localAddresses = {QStringLiteral("10.77.0.1")});
    ~TExchangeRig();

    // A device on the segment of the endpoint with that local address (the
    // first endpoint's when empty).
    TDeviceDouble &AddDevice(devsim::DeviceConfig config, const QString &segment = QString());

    // What went out through the first endpoint to a port: the texts (cp1250
    // bytes) and the ms since the rig started at which they left.
    QList<QByteArray> SentTo(quint16 port) const;
    QList<qint64> SentAtMs(quint16 port) const;
    // When the unicast TAVO requests to ip left the first endpoint, in ms.
    QList<qint64> TavoSentAtMs(const QString &ip) const;
    // The sender's own lines without their time stamps.
    QStringList SenderTexts() const;
    int RowOf(const QString &ip) const { return table.FindDeviceRow(ip); }

    // The clock comes first: every due timer takes the clock set when it is
    // created, and the exchanges create theirs at once.
    TManualClock clock;
    TRecordingHost host;
    TDeviceTableModel table;
    TTAVOProtocol codec;
    TLoopbackTransport wire;
    std::vector<std::unique_ptr<TDeviceDouble>> devices;
    QStringList senderLines;
    std::unique_ptr<TDeviceExchanges> exchanges;
};

} // namespace ardel::test
