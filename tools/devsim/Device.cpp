/*
 * Simulates a networked device for tests. It answers discovery, version and set-IP requests, and a
 * command protocol of five-letter words that start with 'C' and are answered by the same word with
 * an 'A'. A zero-filled memory image holds the name, owner, password and MAC, so memory writes and
 * reads see the same MAC that discovery reports. Address, gateway, mask and MAC commands are only
 * staged; CSYER applies them and CSYRS drops them. TavoEffect tells the caller about an address
 * change or a restart. The malformed modes bend the replies so that clients can be tested against
 * hostile input.
 */
#include "tools/devsim/Device.h"

#include "base/Cp1250.h"

#include <algorithm>

namespace ardel::devsim {

namespace {

// Always writes exactly len bytes, cutting the CP1250 text or padding it with zeros: "AB" in a
// field of 4 becomes 'A','B',0,0.
void putText(QByteArray &mem, int at, int len, const QString &text)
{
    const QByteArray bytes = ToCp1250(text).left(len);
    for (int i = 0; i < len; ++i)
        mem[at + i] = i < bytes.size() ? bytes.at(i) : '\0';
}

// Writes the address most significant byte first: 0xC0A80001 becomes C0 A8 00 01.
void putAddress(QByteArray &out, std::uint32_t ip)
{
    out.append(char(ip >> 24));
    out.append(char(ip >> 16));
    out.append(char(ip >> 8));
    out.append(char(ip));
}

std::uint32_t readAddress(const QByteArray &b, int at)
{
    // Each byte goes through uint8_t first, so bytes of 0x80 and above do not sign-extend into the
    // higher bits.
    return (std::uint32_t(std::uint8_t(b.at(at))) << 24) | (std::uint32_t(std::uint8_t(b.at(at + 1))) << 16)
           | (std::uint32_t(std::uint8_t(b.at(at + 2))) << 8) | std::uint32_t(std::uint8_t(b.at(at + 3)));
}

// The reply is 1 to 48 random bytes taken from the caller's generator, so a seeded run repeats
// them.
QByteArray randomBytes(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> len(1, 48);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray out;
    const int n = len(rng);
    for (int i = 0; i < n; ++i)
        out.append(char(byte(rng)));
    return out;
}

// A device can only take a unicast host address.
bool usableAddress(std::uint32_t ip)
{
    const std::uint32_t first = ip >> 24;
    return ip != 0 && ip != 0xFFFFFFFFu && first != 0 && first != 127 && first < 224;
}

} // namespace

bool ParseSetIpCommand(const QByteArray &text, SetIpCommand &cmd)
{
    static const QByteArray ending = QByteArrayLiteral("|2a");
    // The command has the form A<mac>/<password>/<address>|2a, so "A|2a" (4 bytes) is the shortest
    // text worth splitting.
    if (text.size() < 1 + ending.size() || text.at(0) != 'A' || !text.endsWith(ending))
        return false;
    const QByteArray body = text.mid(1, text.size() - 1 - ending.size());
    // The password is sent as typed, so it may itself hold "/" or "|": the MAC
    // ends at the first "/" and the address begins after the last one.
    const qsizetype first = body.indexOf('/');
    const qsizetype last = body.lastIndexOf('/');
    // This needs two different slashes; with only one there would be no password field.
    if (first < 0 || last == first)
        return false;
    SetIpCommand c;
    if (!ParseMacText(QString::fromLatin1(body.left(first)), c.mac))
        return false;
    if (!ParseIPv4(QString::fromLatin1(body.mid(last + 1)), c.newIp) || !usableAddress(c.newIp))
        return false;
    c.password = body.mid(first + 1, last - first - 1);
    // cmd is assigned only here, so on any failure the caller's command is left as it was.
    cmd = c;
    return true;
}

Device::Device(DeviceConfig cfg)
    : m_cfg(std::move(cfg))
    , m_wirePort(ToCp1250(m_cfg.port))
    , m_wireStatus(ToCp1250(m_cfg.status))
    , m_wireField4(ToCp1250(m_cfg.field4))
    , m_wireOwner(ToCp1250(m_cfg.owner))
    , m_wireName(ToCp1250(m_cfg.name))
    , m_wireVersion(ToCp1250(m_cfg.version))
    , m_ip(m_cfg.ip)
    , m_gateway(m_cfg.gateway)
    , m_mask(m_cfg.mask)
    , m_memory(kMemorySize, '\0')
{
    putText(m_memory, kMemName, kMemNameLen, m_cfg.memName);
    putText(m_memory, kMemOwner, kMemOwnerLen, m_cfg.memOwner);
    putText(m_memory, kMemPassword, kMemPasswordLen, m_cfg.memPassword);
    // The MAC is written into the zero-filled image after the texts, so mac() reads it from memory
    // from the start.
    setMac(m_cfg.mac);
}

Mac Device::mac() const
{
    Mac m{};
    for (int i = 0; i < kMemMacLen; ++i)
        m[std::size_t(i)] = std::uint8_t(m_memory.at(kMemMac + i));
    return m;
}

void Device::setMac(const Mac &mac)
{
    // The memory image is the one place the MAC lives, so an EEPROM write
    // shows up in discovery and in "AETEI" alike.
    for (int i = 0; i < kMemMacLen; ++i)
        m_memory[kMemMac + i] = char(mac[std::size_t(i)]);
}

QByteArray Device::DiscoveryReply(std::mt19937 &rng) const
{
    if (m_cfg.malformed == Malformed::Garbage)
        return randomBytes(rng);
    QByteArray macText;
    // Each MAC byte is written as a decimal number and the bytes are joined by dots, for example
    // "0.17.34.51.68.85".
    for (const std::uint8_t b : mac()) {
        if (!macText.isEmpty())
            macText += '.';
        macText += QByteArray::number(b);
    }
    QByteArray owner = m_wireOwner;
    QByteArray name = m_wireName;
    switch (m_cfg.malformed) {
    case Malformed::Mac:
        // The last byte is replaced by an out-of-range value: "0.17.34.51.68.85" becomes
        // "0.17.34.51.68.999".
        macText = macText.left(macText.lastIndexOf('.')) + QByteArrayLiteral(".999");
        break;
    case Malformed::Control:
        owner = owner + QByteArray("\x01\x07", 2);
        name = QByteArray("\0", 1) + name + QByteArrayLiteral("\r\n\x1b[31m");
        break;
    case Malformed::Markup:
        // No "/" in the markup: the field count stays right, only the texts are hostile.
        owner = QByteArrayLiteral("<b>") + owner + QByteArrayLiteral(" &amp; <u>");
        name = QByteArrayLiteral("<script>alert(1)<i>") + name + QByteArrayLiteral("<img src=x onerror=alert(2)>");
        break;
    default:
        break;
    }
    QByteArray out = QByteArrayLiteral("A") + macText + '/' + m_wirePort + '/' + m_wireStatus + '/' + m_wireField4 + '/' + owner;
    // The Fields mode drops the name, leaving the reply one field short.
    if (m_cfg.malformed != Malformed::Fields)
        out += '/' + name;
    return out;
}

QByteArray Device::VersionReply(std::mt19937 &rng) const
{
    if (m_cfg.malformed == Malformed::Garbage)
        return randomBytes(rng);
    return m_wireVersion;
}

QByteArray Device::SetIpReply(const SetIpCommand &cmd) const
{
    // With no configured password any password is accepted; otherwise the received bytes must
    // equal the CP1250 form exactly. The address itself is not changed here.
    if (m_cfg.password.isEmpty() || cmd.password == ToCp1250(m_cfg.password))
        return QByteArrayLiteral("A");
    return QByteArrayLiteral("D");
}

// Every caller passes a word of at least 5 bytes. For example, "CETSI" with status 1 becomes
// "AETSI" followed by byte 1.
QByteArray Device::Ack(const QByteArray &word, std::uint8_t status)
{
    QByteArray out = word;
    out[0] = 'A';
    out.append(char(status));
    return out;
}

QByteArray Device::AeteiData() const
{
    QByteArray out = QByteArrayLiteral("AETEI");
    for (const std::uint8_t b : mac())
        out.append(char(b));
    // The layout is the word at 0–4, the MAC at 5–10, then the address, gateway and mask at 11, 15
    // and 19, each 4 bytes.
    putAddress(out, m_ip);
    putAddress(out, m_gateway);
    putAddress(out, m_mask);
    // The DHCP state shares its byte with the mask's last part.
    if (m_cfg.dhcp)
        out[22] = char(*m_cfg.dhcp);
    // Any open TCP connection forces the byte to 1; otherwise the configured value is sent.
    out.append(char(tcpConnections > 0 ? 1 : m_cfg.connected));
    return out;
}

std::uint8_t Device::WriteMemory(const QByteArray &request)
{
    if (request.size() < 8)
        return 0;
    // The layout is a 5-byte word, then the start as two little-endian bytes at 5–6 and the count
    // at 7: bytes 0x10,0x00 give a start of 16.
    const int start = std::uint8_t(request.at(5)) | (std::uint8_t(request.at(6)) << 8);
    const int count = std::uint8_t(request.at(7));
    // A count of 0 with an 8-byte request passes and writes nothing, yet still reports success.
    if (request.size() != 8 + count || start + count > kMemorySize || m_cfg.eepromFail)
        return 0;
    for (int i = 0; i < count; ++i)
        m_memory[start + i] = request.at(8 + i);
    return 1;
}

QByteArray Device::HandleTavo(const QByteArray &request, TavoEffect &effect)
{
    // An empty reply stands for no answer, both here and for unknown words.
    if (request.size() < 5 || request.at(0) != 'C')
        return {};
    const QByteArray word = request.left(5);
    const QByteArray payload = request.mid(5);

    if (word == "CETEI")
        return AeteiData();
    if (word == "CSYRE") {
        if (payload.size() < 3)
            return {};
        const int start = std::uint8_t(payload.at(0)) | (std::uint8_t(payload.at(1)) << 8);
        const int count = std::uint8_t(payload.at(2));
        // Beyond the end of memory the device sends what there is.
        const int avail = std::clamp(kMemorySize - start, 0, count);
        return QByteArrayLiteral("ASYRE") + m_memory.mid(start, avail);
    }
    if (word == "CSYSI") {
        // The reply is a fixed 64 bytes: up to five version characters at offset 11 and the build
        // number little-endian at 61–62.
        QByteArray out(64, '\0');
        out.replace(0, 5, QByteArrayLiteral("ASYSI"));
        const QByteArray chars = m_cfg.versionChars.left(5);
        out.replace(11, chars.size(), chars);
        out[61] = char(m_cfg.build & 0xFF);
        out[62] = char(m_cfg.build >> 8);
        return out;
    }
    if (word == "CETSI" || word == "CETSG" || word == "CETSN") {
        if (payload.size() != 4)
            return Ack(word, 0);
        // Addresses in these commands are big-endian, unlike the little-endian memory offsets.
        // Only CETSI checks the value; the gateway and mask are staged as sent.
        const std::uint32_t value = readAddress(payload, 0);
        if (word == "CETSI") {
            if (!usableAddress(value))
                return Ack(word, 0);
            m_staged.ip = value;
        } else if (word == "CETSG") {
            m_staged.gateway = value;
        } else {
            m_staged.mask = value;
        }
        return Ack(word, 1);
    }
    if (word == "CETSM") {
        if (payload.size() != 6)
            return Ack(word, 0);
        Mac m{};
        for (int i = 0; i < 6; ++i)
            m[std::size_t(i)] = std::uint8_t(payload.at(i));
        m_staged.mac = m;
        return Ack(word, 1);
    }
    if (word == "CSYER") {
        // addressChanged is set only when the staged address differs, and it carries the old one
        // so the caller knows which address it left.
        if (m_staged.ip && *m_staged.ip != m_ip) {
            effect.addressChanged = true;
            effect.oldIp = m_ip;
            m_ip = *m_staged.ip;
        }
        if (m_staged.gateway)
            m_gateway = *m_staged.gateway;
        if (m_staged.mask)
            m_mask = *m_staged.mask;
        if (m_staged.mac)
            setMac(*m_staged.mac);
        // Applied settings are cleared, so a second CSYER changes nothing.
        m_staged = {};
        return Ack(word, 1);
    }
    if (word == "CSYRS") {
        // Settings that were never saved do not survive a restart.
        m_staged = {};
        effect.restart = true;
        return Ack(word, 1);
    }
    if (word == "CSYWE")
        return Ack(word, WriteMemory(request));
    return {};
}

} // namespace ardel::devsim
