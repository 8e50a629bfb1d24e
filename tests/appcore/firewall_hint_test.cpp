// Which firewall the no-reply hint names, from the files a machine has, and
// the hint's text.
#include "app/core/FirewallHint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ardel {
namespace {

void writeFile(const QDir &root, const QString &path, const QByteArray &content = {})
{
    QDir().mkpath(QFileInfo(root.filePath(path)).path());
    QFile f(root.filePath(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(FirewallHint, DetectsTheFirewallFromItsFiles)
{
    const QString firewalld = QStringLiteral("run/systemd/units/invocation:firewalld.service");
    const QString nftables = QStringLiteral("run/systemd/units/invocation:nftables.service");
    const QString ufw = QStringLiteral("etc/ufw/ufw.conf");
    const struct {
        const char *name;
        QList<QPair<QString, QByteArray>> files;
        TFirewall expected;
    } cases[] = {
        {"nothing", {}, TFirewall::Unknown},
        {"firewalld active", {{firewalld, {}}}, TFirewall::Firewalld},
        {"firewalld pid file", {{QStringLiteral("run/firewalld/firewalld.pid"), "123\n"}}, TFirewall::Firewalld},
        {"ufw enabled", {{ufw, "# comment\nENABLED=yes\nLOGLEVEL=low\n"}}, TFirewall::Ufw},
        {"ufw enabled, quoted", {{ufw, "ENABLED=\"yes\"\n"}}, TFirewall::Ufw},
        {"ufw installed, off", {{ufw, "ENABLED=no\n"}}, TFirewall::Unknown},
        {"ufw commented out", {{ufw, "#ENABLED=yes\n"}}, TFirewall::Unknown},
        {"nftables loaded", {{nftables, {}}}, TFirewall::Nftables},
        // Both front ends load their rules through nftables: they are named.
        {"ufw over nftables", {{ufw, "ENABLED=yes\n"}, {nftables, {}}}, TFirewall::Ufw},
        {"firewalld over nftables", {{firewalld, {}}, {nftables, {}}}, TFirewall::Firewalld},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir root(dir.path());
        for (const auto &f : c.files)
            writeFile(root, f.first, f.second);
        EXPECT_EQ(DetectFirewall(dir.path()), c.expected) << c.name;
    }
}

TEST(FirewallHint, TheLineNamesTheAddressThePortAndTheRule)
{
    const QString ufw = NoReplyHint(QStringLiteral("10.78.0.1"), TFirewall::Ufw);
    EXPECT_TRUE(ufw.contains(QStringLiteral("10.78.0.1")));
    EXPECT_TRUE(ufw.contains(QStringLiteral("1010")));
    EXPECT_TRUE(ufw.contains(QStringLiteral("tűzfal")));
    EXPECT_TRUE(ufw.contains(QStringLiteral("ufw allow 1010/udp")));
    EXPECT_FALSE(ufw.contains(QStringLiteral("firewall-cmd")));
    EXPECT_FALSE(ufw.contains(QLatin1Char('\n')));

    EXPECT_EQ(FirewallRules(TFirewall::Nftables).size(), 1);
    EXPECT_TRUE(FirewallRules(TFirewall::Nftables).first().contains(QStringLiteral("udp dport 1010 accept")));
    EXPECT_TRUE(FirewallRules(TFirewall::Firewalld).first().contains(QStringLiteral("--add-port=1010/udp")));
    // Unknown: all three.
    const QString all = NoReplyHint(QStringLiteral("10.77.0.1"), TFirewall::Unknown);
    for (const char *rule : {"nft add rule", "ufw allow", "firewall-cmd"})
        EXPECT_TRUE(all.contains(QLatin1String(rule))) << rule;
}

} // namespace
} // namespace ardel
