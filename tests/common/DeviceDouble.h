// A device on the loopback wire: the emulator's device model (its replies and
// memory) without the emulator's sockets, answering after a delay the test
// chooses.
#pragma once

#include "tavo/TAVOProtocol.h"
#include "tests/common/LoopbackTransport.h"
#include "tools/devsim/Device.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>
#include <random>

namespace ardel::test {

// A device answering on port 65535 only.
devsim::DeviceConfig PlainDeviceConfig(const char *ip, const char *mac, const char *owner, const char *name, const char *version);
// A TAVO device: also answers TAVOW requests from its memory texts.
devsim::DeviceConfig TavoDeviceConfig(const char *ip, const char *mac, std::uint32_t tavow, const char *name, const char *owner,
                                      const QByteArray &versionChars, std::uint16_t build);

class TDeviceDouble : public TLoopbackPeer {
public:
    TDeviceDouble(devsim::DeviceConfig config, QString segment);

    QString Address() const override;
    QString Segment() const override { return m_segment; }
    void Receive(const TSentDatagram &datagram, TLoopbackTransport &wire) override;

    devsim::Device &Model() { return m_device; }

    // After how many ms the device answers its nth (from 0) TAVO request;
    // nullopt: it ignores that one. Unset: config().tavoDelayMs, or no
    // answer when config().tavoSilent.
    std::function<std::optional<int>(const QByteArray &request, int nth)> TavoAnswerDelay;
    // Replaces the data of the answer to the nth TAVO request (a wrong word,
    // a spoiled payload); unset: the device's own answer.
    std::function<QByteArray(const QByteArray &request, int nth, const QByteArray &answer)> TavoAnswerData;
    // The packet number the answers carry; unset: the request's, as the
    // emulator returns it.
    std::optional<std::uint8_t> TavoAnswerNumber;

    // Decoded data of every TAVO request addressed to the device, and every
    // plain text it got, in arrival order.
    QList<QByteArray> TavoRequests;
    QList<QByteArray> PlainRequests;

private:
    void receivePlain(const TSentDatagram &datagram, TLoopbackTransport &wire);
    void receiveTavo(const TSentDatagram &datagram, TLoopbackTransport &wire);
    void answer(TLoopbackTransport &wire, const TSentDatagram &to, quint16 fromPort, const QByteArray &data, int delayMs);

    devsim::Device m_device;
    QString m_segment;
    TTAVOProtocol m_codec;
    std::mt19937 m_rng{12345};
    qint64 m_downUntilNs = 0;
};

} // namespace ardel::test
