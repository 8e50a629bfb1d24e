#include "app/core/FirewallHint.h"

namespace ardel {

namespace {

QString ruleOf(TFirewall fw)
{
    switch (fw) {
    case TFirewall::Nftables:
        return QStringLiteral("nftables: nft add rule inet filter input udp dport 1010 accept");
    case TFirewall::Ufw:
        return QStringLiteral("ufw: ufw allow 1010/udp");
    case TFirewall::Firewalld:
        return QStringLiteral("firewalld: firewall-cmd --permanent --add-port=1010/udp && firewall-cmd --reload");
    case TFirewall::Unknown:
        break;
    }
    return QString();
}

} // namespace

QStringList FirewallRules(TFirewall fw)
{
    if (fw != TFirewall::Unknown)
        return {ruleOf(fw)};
    return {ruleOf(TFirewall::Nftables), ruleOf(TFirewall::Ufw), ruleOf(TFirewall::Firewalld)};
}

QString NoReplyHint(const QString &localAddress, TFirewall fw)
{
    return QStringLiteral("Nem érkezett válasz a(z) %1 helyi címre (UDP 1010-es port). Leggyakoribb ok: a gép tűzfala "
                          "eldobja a készülékek UDP válaszait az 1010-es portra. Engedélyezés: %2")
        .arg(localAddress, FirewallRules(fw).join(QStringLiteral("; ")));
}

} // namespace ardel
