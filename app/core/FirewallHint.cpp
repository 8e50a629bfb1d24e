/*
 * Builds the firewall hint's texts. SubnetOf turns a local address and mask into a network in
 * prefix form, FirewallRules fills that network into allow rules, and NoReplyHint joins the
 * address and the rules into one message.
 */
#include "app/core/FirewallHint.h"

#include "base/DecimalText.h"

#include <array>
#include <bit>

namespace ardel {

namespace {

QString ruleOf(TFirewall fw, const QString &subnet)
{
    switch (fw) {
    case TFirewall::Nftables:
        return QStringLiteral("nftables: nft insert rule inet filter input ip saddr %1 udp dport 1010 accept").arg(subnet);
    case TFirewall::Ufw:
        return QStringLiteral("ufw: ufw allow proto udp from %1 to any port 1010").arg(subnet);
    case TFirewall::Firewalld:
        return QStringLiteral("firewalld: firewall-cmd --permanent --add-rich-rule='rule family=\"ipv4\" source address=\"%1\" "
                              "port port=\"1010\" protocol=\"udp\" accept' && firewall-cmd --reload")
            .arg(subnet);
    case TFirewall::Unknown:
        break;
    }
    return QString();
}

} // namespace

QString SubnetOf(const QString &address, const QString &mask)
{
    std::array<quint8, 4> a{}, m{};
    if (!ParseDottedBytes(address, a) || !ParseDottedBytes(mask, m))
        return QString();
    const quint32 bits = (quint32(m[0]) << 24) | (quint32(m[1]) << 16) | (quint32(m[2]) << 8) | m[3];
    // A mask is ones, then zeros.
    if ((~bits & (~bits + 1)) != 0)
        return QString();
    const int prefix = std::popcount(bits);
    return QStringLiteral("%1.%2.%3.%4/%5").arg(a[0] & m[0]).arg(a[1] & m[1]).arg(a[2] & m[2]).arg(a[3] & m[3]).arg(prefix);
}

QStringList FirewallRules(TFirewall fw, const QString &subnet)
{
    const QString from = subnet.isEmpty() ? QStringLiteral("<alhálózat>") : subnet;
    if (fw != TFirewall::Unknown)
        return {ruleOf(fw, from)};
    // Unknown gives all three rules, in the order nftables, ufw, firewalld.
    return {ruleOf(TFirewall::Nftables, from), ruleOf(TFirewall::Ufw, from), ruleOf(TFirewall::Firewalld, from)};
}

QString NoReplyHint(const QString &localAddress, const QString &subnet, TFirewall fw)
{
    return QStringLiteral("Nem érkezett válasz a(z) %1 helyi címre (UDP 1010-es port). Leggyakoribb ok: a gép tűzfala "
                          "eldobja a készülékek UDP válaszait az 1010-es portra. Engedélyezés: %2")
        .arg(localAddress, FirewallRules(fw, subnet).join(QStringLiteral("; ")));
}

} // namespace ardel
