// Linux: systemd keeps an invocation entry under /run for every unit that is
// active, so a running firewalld or a loaded nftables ruleset shows there;
// ufw says in its own config whether it is enabled. Nothing here needs root
// or starts a program (the hint must not block the window).
#include "app/core/FirewallHint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace ardel {

namespace {

bool unitActive(const QDir &root, const char *unit)
{
    return QFileInfo(root.filePath(QStringLiteral("run/systemd/units/invocation:") + QLatin1String(unit))).exists();
}

bool ufwEnabled(const QDir &root)
{
    QFile conf(root.filePath(QStringLiteral("etc/ufw/ufw.conf")));
    if (!conf.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    static const QRegularExpression enabled(QStringLiteral("^\\s*ENABLED\\s*=\\s*\"?yes\"?\\s*$"),
                                            QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return enabled.match(QString::fromUtf8(conf.readAll())).hasMatch();
}

} // namespace

TFirewall DetectFirewall(const QString &rootPath)
{
    const QDir root(rootPath);
    // firewalld and ufw both load their rules through nftables (or
    // iptables-nft), so they are asked about first.
    if (unitActive(root, "firewalld.service") || QFileInfo::exists(root.filePath(QStringLiteral("run/firewalld/firewalld.pid"))))
        return TFirewall::Firewalld;
    if (ufwEnabled(root))
        return TFirewall::Ufw;
    if (unitActive(root, "nftables.service"))
        return TFirewall::Nftables;
    return TFirewall::Unknown;
}

} // namespace ardel
