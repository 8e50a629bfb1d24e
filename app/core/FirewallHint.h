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

// The command that lets the replies in, for fw; for Unknown one per firewall.
QStringList FirewallRules(TFirewall fw);

// The one message line: which local address heard nothing, the usual cause
// and the rule(s).
QString NoReplyHint(const QString &localAddress, TFirewall fw);

} // namespace ardel
