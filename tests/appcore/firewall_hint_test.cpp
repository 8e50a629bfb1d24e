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

// Creates the file under root with any missing parent folders first; an empty content is enough
// for the marker files, whose presence alone is checked. A failed open stops only this helper, so
// the calling test carries on with the file missing.
void writeFile(const QDir &root, const QString &path, const QByteArray &content = {})
{
    // Opening a file for writing does not make its folders, and the marker paths nest several
    // levels deep, as in run/systemd/units.
    QDir().mkpath(QFileInfo(root.filePath(path)).path());
    QFile f(root.filePath(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Each case builds a fake machine root in a fresh temporary folder and passes its path to
// DetectFirewall. The cases show that ufw counts only with an uncommented ENABLED=yes, quoted or
// not. When the nftables marker sits beside ufw or firewalld, the front end is the one named.
TEST(FirewallHint, DetectsTheFirewallFromItsFiles)
{
    // The paths are relative, with no leading slash, so root.filePath places them inside the
    // temporary root and not under the real system folders.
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
        // A new folder per case keeps one case's files from changing the next case's result; it is
        // removed when the iteration ends.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir root(dir.path());
        for (const auto &f : c.files)
            writeFile(root, f.first, f.second);
        EXPECT_EQ(DetectFirewall(dir.path()), c.expected) << c.name;
    }
}

// The hint is a single line holding the address, port 1010, the word for firewall and the ufw rule
// built from the given subnet. It holds no other firewall's command.
TEST(FirewallHint, TheLineNamesTheAddressThePortAndTheRule)
{
    const QString ufw = NoReplyHint(QStringLiteral("10.78.0.1"), QStringLiteral("10.78.0.0/16"), TFirewall::Ufw);
    EXPECT_TRUE(ufw.contains(QStringLiteral("10.78.0.1")));
    EXPECT_TRUE(ufw.contains(QStringLiteral("1010")));
    EXPECT_TRUE(ufw.contains(QStringLiteral("tűzfal")));
    EXPECT_TRUE(ufw.contains(QStringLiteral("ufw allow proto udp from 10.78.0.0/16 to any port 1010")));
    EXPECT_FALSE(ufw.contains(QStringLiteral("firewall-cmd")));
    EXPECT_FALSE(ufw.contains(QLatin1Char('\n')));
    // Unknown: all three.
    const QString all = NoReplyHint(QStringLiteral("10.77.0.1"), QStringLiteral("10.77.0.0/16"), TFirewall::Unknown);
    // With no firewall detected, the hint carries the nftables, ufw and firewalld rules together.
    for (const char *rule : {"nft insert rule", "ufw allow", "firewall-cmd"})
        EXPECT_TRUE(all.contains(QLatin1String(rule))) << rule;
}

// Each rule lets in UDP to port 1010 from the devices' network only; the
// nftables rule goes before the others (one added at the end lands after a
// final drop rule and never matches).
TEST(FirewallHint, RulesOpenThePortToTheDeviceNetworkOnly)
{
    // The subnet is copied verbatim into each rule, so the expected strings below contain it
    // literally.
    const QString subnet = QStringLiteral("192.168.1.0/24");
    const struct {
        TFirewall fw;
        const char *rule;
    } cases[] = {
        {TFirewall::Nftables, "nftables: nft insert rule inet filter input ip saddr 192.168.1.0/24 udp dport 1010 accept"},
        {TFirewall::Ufw, "ufw: ufw allow proto udp from 192.168.1.0/24 to any port 1010"},
        {TFirewall::Firewalld, "firewalld: firewall-cmd --permanent --add-rich-rule='rule family=\"ipv4\" source "
                               "address=\"192.168.1.0/24\" port port=\"1010\" protocol=\"udp\" accept' && "
                               "firewall-cmd --reload"},
    };
    // Each known firewall gets exactly one rule, prefixed by its name and a colon.
    for (const auto &c : cases)
        EXPECT_EQ(FirewallRules(c.fw, subnet), QStringList{QString::fromLatin1(c.rule)});
    // Unknown yields one rule per firewall, three in all.
    EXPECT_EQ(FirewallRules(TFirewall::Unknown, subnet).size(), 3);
    // An empty subnet is replaced in the rule by a placeholder text, so the line still reads as a
    // whole command.
    EXPECT_TRUE(FirewallRules(TFirewall::Ufw, QString()).first().contains(QStringLiteral("from <alhálózat> to")));
}

TEST(FirewallHint, SubnetOfAnAddressAndItsMask)
{
    const struct {
        const char *address;
        const char *mask;
        const char *subnet;
    } cases[] = {
        {"10.77.0.1", "255.255.0.0", "10.77.0.0/16"},
        {"192.168.1.50", "255.255.255.0", "192.168.1.0/24"},
        {"172.16.5.9", "255.255.252.0", "172.16.4.0/22"},
        {"10.0.0.1", "255.255.255.255", "10.0.0.1/32"},
        {"10.0.0.1", "0.0.0.0", "0.0.0.0/0"},
        {"10.0.0.1", "255.0.255.0", ""}, // not a mask
        {"10.0.0.1", "", ""},
        {"x", "255.0.0.0", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SubnetOf(QString::fromLatin1(c.address), QString::fromLatin1(c.mask)), QString::fromLatin1(c.subnet))
            << c.address << " " << c.mask;
}

} // namespace
} // namespace ardel
