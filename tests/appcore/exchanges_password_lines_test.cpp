// Passwords in the message lines: the set-IP command's password field, the
// device's answer to the password read and both as the raw datagram shows
// them are masked, while the wire carries the passwords unchanged.
#include "tests/common/ExchangeRig.h"

#include "app/core/PasswordMask.h"
#include "base/TextUtil.h"
#include "tavo/TavoCommandSender.h"
#include "tavo/TavoWire.h"

#include <gtest/gtest.h>

using namespace ardel;
using namespace ardel::test;

namespace {

const QString kMac = QStringLiteral("0.26.75.12.240.9");
const QString kNewIp = QStringLiteral("10.77.128.85");

// The lines that hold the text, or any seven-character piece of it (a TAVO
// packet carries its data in groups of seven bytes).
QStringList LinesRevealing(const QStringList &lines, const QString &secret)
{
    QStringList out;
    for (const QString &l : lines) {
        bool hit = l.contains(secret);
        for (qsizetype i = 0; !hit && i + 7 <= secret.size(); ++i)
            hit = l.contains(secret.mid(i, 7));
        if (hit)
            out.append(l);
    }
    return out;
}

} // namespace

TEST(PasswordMask, SetIpCommandTexts)
{
    const struct {
        const char *name;
        const char *text;
        const char *shown;
    } cases[] = {
        {"a password", "A0.26.75.12.2.20/titok/10.77.128.50|2a", "A0.26.75.12.2.20/*****/10.77.128.50|2a"},
        {"no password: the mask all the same", "A0.26.75.12.2.20//10.77.128.50|2a", "A0.26.75.12.2.20/*****/10.77.128.50|2a"},
        {"a long one", "A1.2.3.4.5.6/abcdefghijklmnopqrst/1.2.3.4|2a", "A1.2.3.4.5.6/*****/1.2.3.4|2a"},
        {"separators in it", "A1.2.3.4.5.6/a/b|c/1.2.3.4|2a", "A1.2.3.4.5.6/*****/1.2.3.4|2a"},
        {"only slashes", "A1.2.3.4.5.6////1.2.3.4|2a", "A1.2.3.4.5.6/*****/1.2.3.4|2a"},
        {"the ending in it", "A1.2.3.4.5.6/x|2a/1.2.3.4|2a", "A1.2.3.4.5.6/*****/1.2.3.4|2a"},
        {"the ending and a slash at its end", "A1.2.3.4.5.6/|2a//1.2.3.4|2a", "A1.2.3.4.5.6/*****/1.2.3.4|2a"},
        {"accented letters", "A1.2.3.4.5.6/jelszó ű/1.2.3.4|2a", "A1.2.3.4.5.6/*****/1.2.3.4|2a"},
        {"no MAC", "A/titok/1.2.3.4|2a", "A/*****/1.2.3.4|2a"},
        {"no address", "A1.2.3.4.5.6/titok/|2a", "A1.2.3.4.5.6/*****/|2a"},
        // Malformed: whatever may be the password goes.
        {"one slash only", "A1.2.3.4.5.6/titok|2a", "A1.2.3.4.5.6/*****|2a"},
        {"one slash, nothing else", "A1.2.3.4.5.6/|2a", "A1.2.3.4.5.6/*****|2a"},
        {"a slash and the ending only", "A/|2a", "A/*****|2a"},
        {"bytes after the ending", "A1.2.3.4.5.6/titok/1.2.3.4|2a\r\n", "A1.2.3.4.5.6/*****"},
        {"cut inside the address, the ending in the password", "A1.2.3.4.5.6/ti|2atok/1.2", "A1.2.3.4.5.6/*****"},
        {"ending twice at the end", "A1.2.3.4.5.6/titok/1.2.3.4|2a|2a", "A1.2.3.4.5.6/*****/1.2.3.4|2a|2a"},
        // Not a set-IP command: unchanged.
        {"empty", "", ""},
        {"the set-IP answer", "A", "A"},
        {"a discovery request", "X", "X"},
        {"a version answer", "AV 2.0.0", "AV 2.0.0"},
        {"a discovery reply", "A0.26.75.12.2.20/1001/N**I*/0/Kft/Kazán", "A0.26.75.12.2.20/1001/N**I*/0/Kft/Kazán"},
        {"no slash before the ending", "A|2a/titok", "A|2a/titok"},
        {"bars, none starting the ending", "A0.26.75.12.2.20/1001/N**I*/0/K|ft|2/Ka|2",
         "A0.26.75.12.2.20/1001/N**I*/0/K|ft|2/Ka|2"},
        {"another first letter", "B1.2.3.4.5.6/titok/1.2.3.4|2a", "B1.2.3.4.5.6/titok/1.2.3.4|2a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskSetIpPassword(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown));
    }
}

TEST(PasswordMask, CommandsAsBuiltShowTheMaskInThePasswordField)
{
    for (const char *password : {"", "titok", "a/b|c", "//", "|2a", "x/1.2.3.4|2a", "20 characters long.."}) {
        SCOPED_TRACE(password);
        const QString typed = QString::fromUtf8(password);
        const QString command = TDiscoveryExchange::SetIpCommand(kMac, typed, kNewIp);
        EXPECT_EQ(MaskSetIpPassword(command), TDiscoveryExchange::SetIpCommand(kMac, kPasswordMask, kNewIp));
    }
}

TEST(PasswordLines, SetIpCommandAndItsEchoShowTheMaskWhileTheWireCarriesThePassword)
{
    const char *passwords[] = {"titok", "a/b|c/", "ű jelszó |2a"};
    for (const char *password : passwords) {
        SCOPED_TRACE(password);
        const QString typed = QString::fromUtf8(password);
        TExchangeRig rig;
        devsim::DeviceConfig cfg = PlainDeviceConfig("10.77.128.81", "0.26.75.12.240.9", "Kft", "Gép", "AV 1");
        cfg.password = typed;
        rig.AddDevice(cfg);
        rig.exchanges->Discovery().SendSetIp(kMac, typed, kNewIp);
        const QByteArray sent =
            ToCp1250(QStringLiteral("A") + kMac + QLatin1Char('/') + typed + QLatin1Char('/') + kNewIp + QStringLiteral("|2a"));
        ASSERT_EQ(rig.SentTo(wire::kPlainPort).value(0), sent);
        // The command heard back, as a device or the program's own broadcast sends it.
        rig.exchanges->OnDatagram(sent, QStringLiteral("10.77.0.1"), wire::kPlainPort);
        rig.wire.RunFor(10'000);

        const QString masked = QStringLiteral("A0.26.75.12.240.9/*****/10.77.128.85|2a");
        EXPECT_TRUE(rig.host.Lines.contains(QStringLiteral("Parancs: ") + masked)) << rig.host.Lines.join(u'\n').toStdString();
        EXPECT_TRUE(rig.host.Lines.contains(QStringLiteral("Received outer: \"") + masked
                                            + QStringLiteral("\" from 10.77.0.1 on port 65535")));
        EXPECT_EQ(LinesRevealing(rig.host.Lines, typed), QStringList());
        EXPECT_GE(rig.RowOf(kNewIp), 0) << "the device took the password";
    }
}

TEST(PasswordLines, DevicePasswordAnswersShowTheMaskNameAndOwnerAnswersTheirText)
{
    const QString password = QStringLiteral("geheimnis-20-jelszó");
    const struct {
        const char *name;
        int resendAnswerDelayMs; // -1: only the first request is answered
    } cases[] = {
        {"one answer", -1},
        // The first request's answer comes after the resend's: that copy
        // arrives when the sender no longer waits for a password.
        {"a late copy", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TExchangeRig rig;
        devsim::DeviceConfig cfg = TavoDeviceConfig("10.77.128.21", "0.26.75.12.201.1", 4001, "Első", "Gépház", "aa111", 300);
        cfg.memPassword = password;
        TDeviceDouble &dev = rig.AddDevice(cfg);
        dev.TavoAnswerDelay = [&](const QByteArray &, int nth) -> std::optional<int> {
            if (nth == 0)
                return c.resendAnswerDelayMs < 0 ? 0 : TTavoCommandSender::kRetryMs + 50;
            return c.resendAnswerDelayMs;
        };
        QList<QByteArray> read;
        QObject::connect(&rig.exchanges->TavoMessages(), &TTavoMessages::devicePasswordRead,
                         [&](const QByteArray &p) { read.append(p); });
        rig.exchanges->Settings().ReadDevicePassword(QStringLiteral("10.77.128.21"), QStringLiteral("4001"));
        rig.wire.RunFor(5000);

        EXPECT_EQ(read.value(0), ToCp1250(password)) << "the flow gets the password itself";
        const int answers = c.resendAnswerDelayMs < 0 ? 1 : 2;
        EXPECT_EQ(rig.host.Lines.count(QStringLiteral("ASYRE adatok: ASYRE*****")), answers)
            << rig.host.Lines.join(u'\n').toStdString();
        EXPECT_EQ(rig.host.Lines.count(QStringLiteral("Received outer: \"*****\" from 10.77.128.21 on port 65500")), answers);
        EXPECT_EQ(LinesRevealing(rig.host.Lines, password), QStringList());
    }

    // Name and owner reads of the information pass keep their texts.
    TExchangeRig rig;
    devsim::DeviceConfig cfg = TavoDeviceConfig("10.77.128.21", "0.26.75.12.201.1", 4001, "Első", "Gépház", "aa111", 300);
    cfg.memPassword = password;
    rig.AddDevice(cfg);
    rig.exchanges->Discovery().StartRefresh();
    rig.wire.RunFor(10'000);
    rig.exchanges->InfoPass().Start();
    rig.wire.RunFor(20'000);
    EXPECT_EQ(rig.host.Lines.filter(QStringLiteral("ASYRE adatok: ASYREElső")).size(), 1)
        << rig.host.Lines.join(u'\n').toStdString();
    EXPECT_EQ(rig.host.Lines.filter(QStringLiteral("ASYRE adatok: ASYREGépház")).size(), 1);
    EXPECT_FALSE(rig.host.Lines.contains(QStringLiteral("ASYRE adatok: ASYRE*****")));
}

// A late answer to the password read, numbered for that list, arrives while
// the same device's information pass waits for its first answer (the name),
// then for its second (the owner): neither takes it, and no line shows it,
// whether the shared sender or one of the pass's own asks.
TEST(PasswordLines, ALatePasswordAnswerIsNeverTakenForTheNextList)
{
    const QString password = QStringLiteral("geheimnis-20-jelszó");
    for (const int parallel : {1, 2}) {
        SCOPED_TRACE(parallel);
        TExchangeRig rig;
        devsim::DeviceConfig cfg = TavoDeviceConfig("10.77.128.21", "0.26.75.12.201.1", 4001, "Első", "Gépház", "aa111", 300);
        cfg.memPassword = password;
        TDeviceDouble &dev = rig.AddDevice(cfg);
        rig.exchanges->Discovery().StartRefresh();
        rig.wire.RunFor(10'000);

        // The password read (sent at 0, 250 and 500 ms) is answered 1000 ms
        // late, after the sender gave up and while the pass, whose broadcasts
        // end at 750 ms, reads the name (answered at 1050 ms) and the owner.
        dev.TavoAnswerDelay = [](const QByteArray &request, int) -> std::optional<int> {
            if (request.startsWith("CETEI"))
                return 0;
            const bool passwordRead = request.startsWith("CSYRE") && request.size() > 5 && quint8(request.at(5)) == 97;
            return passwordRead ? 1000 : 300;
        };
        QList<QByteArray> read;
        QObject::connect(&rig.exchanges->TavoMessages(), &TTavoMessages::devicePasswordRead,
                         [&](const QByteArray &p) { read.append(p); });
        rig.exchanges->Settings().ReadDevicePassword(QStringLiteral("10.77.128.21"), QStringLiteral("4001"));
        TInfoPass &pass = rig.exchanges->InfoPass();
        pass.SetParallel(parallel);
        pass.Start();
        rig.wire.RunFor(20'000);
        ASSERT_FALSE(pass.Running());

        const int r = rig.RowOf(QStringLiteral("10.77.128.21"));
        ASSERT_GE(r, 0);
        EXPECT_EQ(rig.table.Cell(r, ColDeviceName), QStringLiteral("Első")) << rig.host.Lines.join(u'\n').toStdString();
        EXPECT_EQ(rig.table.Cell(r, ColOwner), QStringLiteral("Gépház"));
        EXPECT_EQ(LinesRevealing(rig.host.Lines, password), QStringList());
        EXPECT_TRUE(read.isEmpty()) << "the password read had been given up";
        EXPECT_GE(rig.SenderTexts().filter(QStringLiteral("Korábbi kérés válasza, sorszám: ")).size(), 2);
    }
}
