/*
 * Checks the two parsers that turn a device's answer into a DeviceRow: ParseDiscoveryReply for the
 * text discovery reply and ParseAeteiReply for the binary network-information reply. Each parser
 * returns a ten-field row, or std::nullopt when the input is not its kind of reply. Hex and Row
 * build the inputs and the expected rows, and kPeer stands for the sender. In the expected
 * discovery rows the sender ends up in field 6 (RowIp).
 */
#include "app/core/DeviceReplies.h"

#include <gtest/gtest.h>

using namespace ardel;

namespace {

// Turns a hex text into its bytes, so binary replies can be written as readable digits.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

const QString kPeer = QStringLiteral("10.77.128.9");

// Builds an expected row from UTF-8 literals, one QString per field.
DeviceRow Row(std::initializer_list<const char *> fields)
{
    DeviceRow r;
    for (const char *f : fields)
        r.append(QString::fromUtf8(f));
    return r;
}

} // namespace

// The reply must start with an upper-case 'A' and hold six '/'-separated fields. The sixth field,
// the name, takes the rest of the text, including any further '/'. The fields after the sender
// stay empty. With fewer than six fields, or any other first letter, the result is nullopt.
TEST(DiscoveryReply, SplitsTheSixFieldsAndAddsTheSender)
{
    const struct {
        const char *name;
        QString text;
        std::optional<DeviceRow> row;
    } cases[] = {
        {"a reply", QStringLiteral("A0.26.75.12.200.3/80/AB0IC/x/Tulajdonos/Készülék"),
         Row({"0.26.75.12.200.3", "80", "AB0IC", "x", "Tulajdonos", "Készülék", "10.77.128.9", "", "", ""})},
        {"empty fields", QStringLiteral("A/////"), Row({"", "", "", "", "", "", "10.77.128.9", "", "", ""})},
        {"a \"/\" in the name stays in the name", QStringLiteral("A0.26.75.12.200.3/80/AB0IC/x/o/a/b/10.1.1.1"),
         Row({"0.26.75.12.200.3", "80", "AB0IC", "x", "o", "a/b/10.1.1.1", "10.77.128.9", "", "", ""})},
        {"a name ending in \"/\"", QStringLiteral("A1.2.3.4.5.6/80/N**M*/x/o/n/"),
         Row({"1.2.3.4.5.6", "80", "N**M*", "x", "o", "n/", "10.77.128.9", "", "", ""})},
        {"five fields", QStringLiteral("A1.2.3.4.5.6/80/N**M*/x/o"), std::nullopt},
        {"only the letter", QStringLiteral("A"), std::nullopt},
        {"not a discovery reply", QStringLiteral("D1.2.3.4.5.6/80/N**M*/x/o/n"), std::nullopt},
        {"lower case", QStringLiteral("a1.2.3.4.5.6/80/N**M*/x/o/n"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseDiscoveryReply(c.text, kPeer), c.row) << c.name;
}

// A spoofing host sends datagrams of up to 64 KB: no field keeps more than
// 255 characters (one byte each on the wire).
TEST(DiscoveryReply, KeepsAtMost255CharactersOfEachField)
{
    // 300 characters for the short fields and 70000 for the name, both well past the 255 that are
    // kept.
    const QString longText = QString(300, QLatin1Char('1'));
    const QString name = QString(70000, QLatin1Char('n'));
    for (int field = 0; field < 6; ++field) {
        SCOPED_TRACE(field);
        QStringList fields{QStringLiteral("0.1.2.3.4.5"), QStringLiteral("80"), QStringLiteral("N**M*"),
                           QStringLiteral("x"),           QStringLiteral("o"),  QStringLiteral("n")};
        // Only one field is long at a time, so each field's cut is checked on its own.
        fields[field] = field == 5 ? name : longText;
        const std::optional<DeviceRow> row = ParseDiscoveryReply(QLatin1Char('A') + fields.join(QLatin1Char('/')), kPeer);
        ASSERT_TRUE(row);
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(row->at(f), fields[f].left(255)) << f;
        // The sender still lands in RowIp after a cut.
        EXPECT_EQ(row->at(RowIp), kPeer);
    }
}

TEST(AeteiReply, ReadsTheNetworkInformation)
{
    // The body carries the MAC, the IP, the gateway and the first bytes of the mask. Each case
    // appends the bytes after it.
    const QByteArray body = Hex("001A4B0CC803"
                                "0A4D8001"
                                "0A4D0001"
                                "FFFF00");
    // Only the leading word decides the kind. A short reply reads its missing bytes as zero, so
    // the bare word still gives a row of zeros. Bytes past the layout are ignored. A different
    // word, or fewer bytes than the word, gives nullopt. Each expected row carries port 1001, and
    // the given number appears as text in the field after the IP.
    const struct {
        const char *name;
        QByteArray data;
        std::optional<DeviceRow> row;
    } cases[] = {
        {"DHCP active, connected", "AETEI" + body + Hex("0201"),
         Row({"0.26.75.12.200.3", "1001", "N**IC", "", "", "", "10.77.128.1", "74565", "10.77.0.1", "255.255.0.2"})},
        {"DHCP without address yet", "AETEI" + body + Hex("0100"),
         Row({"0.26.75.12.200.3", "1001", "N****", "", "", "", "10.77.128.1", "74565", "10.77.0.1", "255.255.0.1"})},
        {"no DHCP, no connection", "AETEI" + body + Hex("0000"),
         Row({"0.26.75.12.200.3", "1001", "N**M*", "", "", "", "10.77.128.1", "74565", "10.77.0.1", "255.255.0.0"})},
        {"other state values", "AETEI" + body + Hex("FF02"),
         Row({"0.26.75.12.200.3", "1001", "N**M*", "", "", "", "10.77.128.1", "74565", "10.77.0.1", "255.255.0.255"})},
        {"bytes past the layout are ignored", "AETEI" + body + Hex("0201") + QByteArray(2000, '\x07'),
         Row({"0.26.75.12.200.3", "1001", "N**IC", "", "", "", "10.77.128.1", "74565", "10.77.0.1", "255.255.0.2"})},
        {"short: missing bytes read as zero",
         "AETEI"
             + Hex("001A4B0CC803"
                   "0A4D"),
         Row({"0.26.75.12.200.3", "1001", "N**M*", "", "", "", "10.77.0.0", "74565", "0.0.0.0", "0.0.0.0"})},
        {"numbers with a zero digit inside",
         "AETEI"
             + Hex("64D10A00C869"
                   "65CA6E01"
                   "0A4D0001"
                   "FFFF000000"),
         Row({"100.209.10.0.200.105", "1001", "N**M*", "", "", "", "101.202.110.1", "74565", "10.77.0.1", "255.255.0.0"})},
        {"only the word", QByteArray("AETEI"),
         Row({"0.0.0.0.0.0", "1001", "N**M*", "", "", "", "0.0.0.0", "74565", "0.0.0.0", "0.0.0.0"})},
        {"another word", "ASYSI" + body + Hex("0201"), std::nullopt},
        {"shorter than the word", QByteArray("AETE"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    // The second argument is the number that each expected row shows in field 7.
    for (const auto &c : cases)
        EXPECT_EQ(ParseAeteiReply(c.data, 74565), c.row) << c.name;
}
