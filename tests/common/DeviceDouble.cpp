/*
 * Builds device configs for tests and a device double that hears datagrams from the loopback wire.
 * It sends each one by port to a plain-text or a TAVO handler, takes the reply from the devsim
 * device model, and puts the answer back on the wire through Arrive, stamped with the chosen
 * delay. Between a request's decoding and its answer's encoding, m_codec carries the addressing
 * fields. After a restart, m_downUntilNs keeps the double deaf.
 */
#include "tests/common/DeviceDouble.h"

#include "tavo/TavoWire.h"
#include "tools/devsim/DevsimConfig.h"

namespace ardel::test {

namespace {

std::uint32_t ipNumber(const char *text)
{
    // The parse's result is not checked: the caller gets whatever ParseIPv4 leaves in ip, which
    // starts at 0.
    std::uint32_t ip = 0;
    devsim::ParseIPv4(QString::fromLatin1(text), ip);
    return ip;
}

devsim::Mac macBytes(const char *text)
{
    devsim::Mac mac{};
    devsim::ParseMacText(QString::fromLatin1(text), mac);
    return mac;
}

} // namespace

devsim::DeviceConfig PlainDeviceConfig(const char *ip, const char *mac, const char *owner, const char *name, const char *version)
{
    devsim::DeviceConfig c;
    c.ip = ipNumber(ip);
    c.mac = macBytes(mac);
    c.owner = QString::fromUtf8(owner);
    c.name = QString::fromUtf8(name);
    c.version = QString::fromUtf8(version);
    // The memory texts start as copies of name and owner, so both views of the device agree until
    // a test changes one.
    c.memName = c.name;
    c.memOwner = c.owner;
    return c;
}

devsim::DeviceConfig TavoDeviceConfig(const char *ip, const char *mac, std::uint32_t tavow, const char *name, const char *owner,
                                      const QByteArray &versionChars, std::uint16_t build)
{
    devsim::DeviceConfig c = PlainDeviceConfig(ip, mac, owner, name, "AV 1");
    c.tavow = tavow;
    c.gateway = ipNumber("10.77.0.254");
    c.mask = ipNumber("255.255.0.0");
    c.versionChars = versionChars;
    c.build = build;
    return c;
}

TDeviceDouble::TDeviceDouble(devsim::DeviceConfig config, QString segment)
    : m_device(std::move(config)), m_segment(std::move(segment))
{
    // The mode stays fixed for the double's life; receiveTavo still chooses per answer whether to
    // encode TAVO or TAVOW.
    m_codec.TAVOMode = TTAVOMode::PMDecodeBothEncodeTAVOW;
}

QString TDeviceDouble::Address() const
{
    return devsim::IpToText(m_device.ip());
}

void TDeviceDouble::Receive(const TSentDatagram &datagram, TLoopbackTransport &wire)
{
    const devsim::DeviceConfig &c = m_device.config();
    // A silent device, or one still inside its restart window, drops everything without recording
    // it. Ports other than the two below are ignored.
    if (c.silent || wire.NowNs() < m_downUntilNs)
        return;
    if (datagram.Port == wire::kPlainPort)
        receivePlain(datagram, wire);
    else if (datagram.Port == wire::kTavoPort)
        receiveTavo(datagram, wire);
}

void TDeviceDouble::answer(TLoopbackTransport &wire, const TSentDatagram &to, quint16 fromPort, const QByteArray &data,
                           int delayMs)
{
    TDatagram d;
    d.Data = data;
    d.Peer = Address();
    d.PeerPort = fromPort;
    d.LocalAddress = to.From;
    // The delay is added to the wire's current time. For example, a 30 ms delay at 1,000,000,000
    // ns stamps the answer at 1,030,000,000 ns. Peer is read from Address() now, so an IP change
    // must come after this call.
    d.StampNs = wire.NowNs() + qint64(delayMs) * kNsPerMs;
    wire.Arrive(d);
}

void TDeviceDouble::receivePlain(const TSentDatagram &datagram, TLoopbackTransport &wire)
{
    const devsim::DeviceConfig &c = m_device.config();
    if (!c.plain)
        return;
    // Every plain text is recorded, including ones that get no answer.
    PlainRequests.append(datagram.Data);
    const QByteArray &text = datagram.Data;
    devsim::SetIpCommand setIp;
    if (text == "X") {
        answer(wire, datagram, wire::kPlainPort, m_device.DiscoveryReply(m_rng), c.delayMs);
    } else if (text == "V") {
        answer(wire, datagram, wire::kPlainPort, m_device.VersionReply(m_rng), c.delayMs);
    } else if (devsim::ParseSetIpCommand(text, setIp) && setIp.mac == m_device.mac()) {
        const QByteArray reply = m_device.SetIpReply(setIp);
        // The answer still leaves from the old address.
        answer(wire, datagram, wire::kPlainPort, reply, c.delayMs);
        // The move happens only on an "A" reply and after the answer is queued, so the answer
        // carries the old address.
        if (reply == "A")
            m_device.setIp(setIp.newIp);
    }
}

void TDeviceDouble::receiveTavo(const TSentDatagram &datagram, TLoopbackTransport &wire)
{
    if (!m_device.isTavo())
        return;
    QByteArray request;
    m_codec.Decode(datagram.Data, request);
    // Code 4 (a sender address a TAVOW packet should not carry) is taken, as
    // the devices take it: the program's shared codec keeps the sender
    // address of the last packet it decoded, which may be a device's below 256.
    const int err = m_codec.DecodeError();
    // Requests shorter than 5 bytes are dropped. The first 5 bytes are the key that tavoIgnore is
    // checked against below.
    if ((err != 0 && err != 4) || request.size() < 5)
        return;
    const std::uint32_t recipient = m_codec.Cimzett;
    if (recipient != wire::kBroadcastRecipient && recipient != m_device.tavow())
        return;
    const std::uint32_t requester = m_codec.Felado;
    const std::uint8_t seq = m_codec.CsomagSorszam;
    // nth is taken before the append, so the first request is 0, as TavoAnswerDelay counts.
    const int nth = int(TavoRequests.size());
    TavoRequests.append(request);

    std::optional<int> delay;
    // When the hook is set, it alone decides: tavoSilent and tavoIgnore are not consulted.
    if (TavoAnswerDelay)
        delay = TavoAnswerDelay(request, nth);
    else if (!m_device.config().tavoSilent && !m_device.config().tavoIgnore.contains(request.left(5)))
        delay = m_device.config().tavoDelayMs;
    if (!delay)
        return;

    const std::uint32_t oldIp = m_device.ip();
    devsim::TavoEffect effect;
    // The model handles the request only when an answer is due, so an ignored request leaves its
    // memory unchanged.
    QByteArray reply = m_device.HandleTavo(request, effect);
    if (TavoAnswerData)
        reply = TavoAnswerData(request, nth, reply);
    // A hook may empty the reply. Then nothing is sent, but a restart effect still takes hold.
    if (!reply.isEmpty()) {
        // The codec's addressing is overwritten for the answer: the requester becomes the
        // recipient.
        m_codec.Cimzett = requester;
        m_codec.Felado = m_device.tavow();
        m_codec.Felado_rovid_cim = std::uint8_t(m_device.tavow());
        m_codec.CsomagSorszam = TavoAnswerNumber.value_or(seq);
        m_codec.Info = TInfo::nem_kerek_nyugtat;
        m_codec.Header_extension.clear();
        QByteArray packet;
        if (m_device.config().tavoVariantTavo)
            m_codec.EncodeTAVO(reply, packet);
        else
            m_codec.EncodeTAVOW(reply, packet);
        // An answer to a save that moved the device still leaves from the old address.
        const std::uint32_t newIp = m_device.ip();
        m_device.setIp(oldIp);
        answer(wire, datagram, wire::kTavoPort, packet, *delay);
        m_device.setIp(newIp);
    }
    if (effect.restart)
        m_downUntilNs = wire.NowNs() + qint64(m_device.config().restartMs) * kNsPerMs;
}

} // namespace ardel::test
