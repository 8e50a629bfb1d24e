/*
 * Builds TDeviceExchanges on a recording host, a device table, a codec and the loopback wire, and
 * collects the sender's lines. It offers views of the wire's sent log limited to the first
 * endpoint.
 */
#include "tests/common/ExchangeRig.h"

#include "tavo/TavoWire.h"

#include <QRegularExpression>

namespace ardel::test {

TExchangeRig::TExchangeRig(const QStringList &localAddresses) : wire(clock, localAddresses)
{
    // The codec gets its start values before the exchanges are built on it.
    wire::SetProgramStartValues(codec);
    exchanges = std::make_unique<TDeviceExchanges>(host, table, codec);
    exchanges->AttachComms(&wire, [this](const QString &line) { senderLines.append(line); });
}

TExchangeRig::~TExchangeRig()
{
    // The exchanges go first, while the wire, table and codec they hold still exist.
    exchanges.reset();
}

TDeviceDouble &TExchangeRig::AddDevice(devsim::DeviceConfig config, const QString &segment)
{
    // value(0) gives an empty string when there is no endpoint.
    const QString on = segment.isEmpty() ? wire.LocalAddresses().value(0) : segment;
    devices.push_back(std::make_unique<TDeviceDouble>(std::move(config), on));
    wire.AddPeer(devices.back().get());
    return *devices.back();
}

QList<QByteArray> TExchangeRig::SentTo(quint16 port) const
{
    // Sends fan out through every endpoint, so only the first endpoint counts. With two endpoints,
    // a broadcast appears twice in Sent() but once here.
    const QString first = wire.LocalAddresses().value(0);
    QList<QByteArray> out;
    for (const TSentDatagram &d : wire.Sent())
        if (d.From == first && d.Port == port)
            out.append(d.Data);
    return out;
}

QList<qint64> TExchangeRig::SentAtMs(quint16 port) const
{
    const QString first = wire.LocalAddresses().value(0);
    QList<qint64> out;
    for (const TSentDatagram &d : wire.Sent())
        if (d.From == first && d.Port == port)
            out.append(wire.MsSinceStart(d.AtNs));
    return out;
}

QList<qint64> TExchangeRig::TavoSentAtMs(const QString &ip) const
{
    const QString first = wire.LocalAddresses().value(0);
    QList<qint64> out;
    for (const TSentDatagram &d : wire.Sent())
        if (d.From == first && d.Port == wire::kTavoPort && d.To == ip)
            out.append(wire.MsSinceStart(d.AtNs));
    return out;
}

QStringList TExchangeRig::SenderTexts() const
{
    // The stamp is the wall clock's "hh:mm:ss:mmm: ": only the text is the rule's.
    static const QRegularExpression stamp(QStringLiteral("^\\d+:\\d+:\\d+:\\d+: "));
    QStringList out;
    // line is a copy, so remove leaves senderLines as they were.
    for (QString line : senderLines)
        out.append(line.remove(stamp));
    return out;
}

} // namespace ardel::test
