// What to tell the user when an open endpoint heard no reply at all during a
// refresh: the usual cause is the host's firewall dropping the devices'
// unicast answers to local UDP port 1010 (connection tracking cannot match
// them to the broadcast that asked). Which firewall runs is a platform seam
// (FirewallHint_linux.cpp); the texts are here.
#pragma once

#include <QString>
#include <QStringList>

namespace ardel {

enum class TFirewall {
    Unknown, // none found, or none that could be told apart
    Nftables,
    Ufw,
    Firewalld,
};

// Which firewall this machine runs, found without privileges and without
// starting a program: only files are read. root prefixes every path read
// (tests give a directory of their own).
TFirewall DetectFirewall(const QString &root = QStringLiteral("/"));

// The device network of a local address and its mask, as "10.77.0.0/16";
// empty when either is not an address or the mask is not one.
QString SubnetOf(const QString &address, const QString &mask);

// The command that lets the replies in, for fw; for Unknown one per firewall.
// Only from subnet (the devices' network), and, for nftables, inserted
// before the rules: a rule added at the end lands after a final drop rule.
// An empty subnet stands as "<alhálózat>", for the user to fill in.
QStringList FirewallRules(TFirewall fw, const QString &subnet);

// The one message line: which local address heard nothing, the usual cause
// and the rule(s).
QString NoReplyHint(const QString &localAddress, const QString &subnet, TFirewall fw);

} // namespace ardel
