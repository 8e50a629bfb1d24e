/*
 * Builds the list of network adapters that carry IPv4 addresses and derives the host's addresses
 * and its own subnet from it. Adapter records come from a provider set with SetAdapterProvider, or
 * from the platform when none is set. ListOwnAddresses fills a TOwnSubnet, and IsInOwnSubnet then
 * tests device addresses against it byte by byte.
 */
#include "net/IPInfo.h"

#include "base/DecimalText.h"
#include "base/TextUtil.h"

#include <algorithm>

namespace ardel {

QString TInfoIPAddress::AsText() const
{
    // Empty text comes only when both parts are empty; an address without a mask still gives
    // "address/".
    if (IPAddress.isEmpty() && IPMask.isEmpty())
        return {};
    return IPAddress + QLatin1Char('/') + IPMask;
}

TAdapter::TAdapter(const TAdapterRecord &r)
    : AdapterName(r.AdapterName)
    , Description(r.Description)
    , AddressLength(static_cast<quint32>(r.Address.size()))
    , MACAddress(BytesToMACText(r.Address, static_cast<int>(r.Address.size())))
    , AdapterIndex(r.Index)
    , AdapterType(r.Type)
    , DHCPEnabled(r.DHCPEnabled)
    , IsUp(r.IsUp)
    , IPAddresses(r.IPAddresses)
    , Gateways(r.Gateways)
{
    // CurrentIPAddress is the first listed address; it keeps its default when the record lists
    // none.
    if (!IPAddresses.empty())
        CurrentIPAddress = IPAddresses.front();
}

EOSError::EOSError(int code, const QString &text)
    : std::runtime_error((code ? QStringLiteral("Hálózati adapter hiba: %1 (hibakód: %2)").arg(text).arg(code)
                               : QStringLiteral("Hálózati adapter hiba: %1").arg(text))
                             .toStdString())
    , m_code(code)
{
}

namespace {

TAdapterProvider &provider()
{
    // A function-local static, so a provider set before the first TIPInfo is built is the one
    // used.
    static TAdapterProvider p;
    return p;
}

} // namespace

void SetAdapterProvider(TAdapterProvider p)
{
    provider() = std::move(p);
}

// Delegates to the record constructor, so the emptiness check sees only adapters that kept an
// address.
TIPInfo::TIPInfo() : TIPInfo(provider() ? provider()() : PlatformAdapters())
{
    if (Adapters.empty())
        throw EOSError(0, QStringLiteral("nincs IPv4 címmel rendelkező hálózati adapter"));
}

TIPInfo::TIPInfo(const std::vector<TAdapterRecord> &records)
{
    for (const TAdapterRecord &r : records) {
        if (r.IPAddresses.empty())
            continue;
        Adapters.push_back(std::make_unique<TAdapter>(r));
    }
}

QString BytesToMACText(const QByteArray &bytes, int count)
{
    // The clamp keeps at() inside the array: with 6 bytes and a count of 8, six hex pairs are
    // written.
    count = std::clamp(count, 0, static_cast<int>(bytes.size()));
    QString out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += QLatin1Char(':');
        out += QStringLiteral("%1").arg(static_cast<quint8>(bytes.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QStringList HostAddressesOf(const TIPInfo &info)
{
    QStringList out;
    for (const auto &a : info.Adapters) {
        if (!a->IsUp)
            continue;
        for (const TInfoIPAddress &p : a->IPAddresses)
            if (!p.IPAddress.isEmpty() && !out.contains(p.IPAddress))
                out.append(p.IPAddress);
    }
    return out;
}

QStringList GetHostAddresses()
{
    try {
        return HostAddressesOf(TIPInfo());
    } catch (const EOSError &) {
        return {};
    }
}

IPv4Bytes IPTextToBytes(const QString &text)
{
    IPv4Bytes out{};
    // The usual text, read without splitting it into strings (the same
    // bytes the rule below gives it): every reply's address comes here.
    if (ParseDottedBytes(text, out))
        return out;
    const QStringList pieces = SplitText(text, QLatin1Char('.'));
    // Text without exactly four dot-separated pieces gives all-zero bytes, e.g. "10.0.0".
    if (pieces.size() != 4)
        return out;
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = LowByte(DecimalOr<qint32>(pieces.at(i), 0));
    return out;
}

void ListOwnAddresses(const TIPInfo &info, const QStringList &hostAddresses,
                      const std::function<void(const QString &)> &writeMessage, TOwnSubnet &own)
{
    // With no host address at all nothing matches and every device counts as local.
    const QString first = hostAddresses.isEmpty() ? QString() : hostAddresses.first();
    for (const auto &a : info.Adapters) {
        writeMessage(QStringLiteral("IP Adresses: ") + QString::number(a->IPAddressCount()));
        const QString t = a->IPAddresses.empty() ? QString() : a->IPAddresses.front().AsText();
        // Matches by substring on "address/mask" text; a later matching adapter overwrites the
        // mask an earlier one set.
        if (!first.isEmpty() && t.contains(first)) {
            // The mask is the text after '/', at most 20 characters.
            own.OwnMaskText = t.mid(t.indexOf(QLatin1Char('/')) + 1, 20);
            writeMessage(QStringLiteral("Subnet: ") + own.OwnMaskText);
            own.OwnMask = IPTextToBytes(own.OwnMaskText);
        }
        writeMessage(a->MACAddress);
    }
    own.OwnAddress = IPTextToBytes(first);
}

bool IsInOwnSubnet(const QString &deviceIp, const TOwnSubnet &own)
{
    const IPv4Bytes d = IPTextToBytes(deviceIp);
    for (size_t n = 0; n < 4; ++n)
        if ((own.OwnAddress[n] & own.OwnMask[n]) != (d[n] & own.OwnMask[n]))
            return false;
    return true;
}

} // namespace ardel
