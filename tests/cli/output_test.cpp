// The scanned devices as table, CSV and JSON.
#include "tools/cli/CliOutput.h"

#include "app/core/DeviceTable.h"
#include "base/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace ardel;
using namespace ardel::cli;

namespace {

// Checks FormatDevices in its table, CSV and JSON forms over a fixed set of scanned rows, along
// with the CSV and terminal escaping helpers it uses. Row builds a full device row with fixed
// status, owner, port and list status, so rows differ only in address, name and MAC. kRows mixes
// an unparseable address, addresses that sort differently as text and as numbers, and names with a
// comma, quotes or a line break. Each test formats the rows and reads the result back, through
// QJsonDocument or by splitting lines, then checks order, escaping and column positions.
QStringList Row(const char *ip, const char *name, const char *mac = "0.26.75.12.1.9")
{
    // Sized to every column up front so the indexed assignments below stay in range; columns not
    // set here remain empty.
    QStringList r(kDeviceColumnCount);
    r[ColStatus] = QStringLiteral("NI");
    r[ColOwner] = QStringLiteral("Üzem");
    r[ColDeviceName] = QString::fromUtf8(name);
    r[ColMac] = QString::fromLatin1(mac);
    r[ColIp] = QString::fromLatin1(ip);
    r[ColPort] = QStringLiteral("1001");
    r[ColListStatus] = QStringLiteral("új");
    return r;
}

const QList<QStringList> kRows{Row("10.0.0.100", "Száz, \"nagy\""), Row("10.0.0.9", "Kilenc"), Row("not an address", "Semmi"),
                               Row("10.0.0.10", "Tíz\nsor")};

TEST(CliOutput, JsonHasEveryKeyInAddressOrder)
{
    const QJsonArray a =
        QJsonDocument::fromJson(FormatDevices(
                                    kRows, [](const QString &ip) { return ip == QLatin1String("10.0.0.9"); }, Format::Json))
            .array();
    ASSERT_EQ(a.size(), 4);
    QStringList order;
    for (const QJsonValue &v : a)
        order.append(v.toObject().value(QStringLiteral("ip")).toString());
    EXPECT_EQ(order, (QStringList{QStringLiteral("not an address"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.10"),
                                  QStringLiteral("10.0.0.100")}));
    const QJsonObject o = a.at(1).toObject();
    // An equal key count plus the contains loop means the object has exactly the keys DeviceKeys
    // lists and no others.
    EXPECT_EQ(o.keys().size(), DeviceKeys().size());
    for (const QString &k : DeviceKeys())
        EXPECT_TRUE(o.contains(k)) << k.toStdString();
    // Each dotted decimal byte of the MAC becomes two upper-case hex digits: 26 gives 1A, 75 gives
    // 4B and 9 gives 09.
    EXPECT_EQ(o.value(QStringLiteral("mac_hex")).toString(), QStringLiteral("00:1A:4B:0C:01:09"));
    EXPECT_EQ(o.value(QStringLiteral("list_status")).toString(), QStringLiteral("új"));
    EXPECT_TRUE(o.value(QStringLiteral("in_own_subnet")).toBool());
    EXPECT_FALSE(a.at(3).toObject().value(QStringLiteral("in_own_subnet")).toBool());
    EXPECT_EQ(a.at(3).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Száz, \"nagy\""));
    EXPECT_EQ(a.at(2).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Tíz\nsor"));
}

TEST(CliOutput, CsvQuotesWhatNeedsIt)
{
    // An empty predicate is passed, so the CSV path has to work without a subnet test.
    const QString csv = QString::fromUtf8(FormatDevices(kRows, {}, Format::Csv));
    EXPECT_TRUE(csv.startsWith(DeviceKeys().join(QLatin1Char(',')) + QStringLiteral("\r\n")));
    // The comma forces quoting and each inner quote is doubled, so Száz, "nagy" becomes "Száz,
    // ""nagy""" between its commas.
    EXPECT_TRUE(csv.contains(QStringLiteral(",\"Száz, \"\"nagy\"\"\",")));
    // Unlike the table, CSV keeps the line break, inside a quoted field.
    EXPECT_TRUE(csv.contains(QStringLiteral(",\"Tíz\nsor\",")));
    EXPECT_TRUE(csv.contains(QStringLiteral(",Kilenc,")));
    // in_own_subnet, then ip_conflict as the last column.
    EXPECT_TRUE(csv.endsWith(QStringLiteral(",true,false\r\n")));

    struct Case {
        const char *in;
        const char *out;
    };
    // A bare CR triggers quoting as well, and an empty field stays empty instead of becoming a
    // pair of quotes.
    for (const Case &c : {Case{"plain", "plain"}, Case{"a,b", "\"a,b\""}, Case{"say \"x\"", "\"say \"\"x\"\"\""},
                          Case{"a\rb", "\"a\rb\""}, Case{"", ""}})
        EXPECT_EQ(CsvField(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
}

// A device names itself as it likes: in the client's CSV a text a
// spreadsheet would run as a formula is kept as text.
TEST(CliOutput, CsvCellsThatAFormulaCouldStartWithGetAQuote)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // CsvCell puts an apostrophe before a first character of =, +, -, @, tab or CR, then applies
    // CsvField quoting to the prefixed text, so =a,b gets both the apostrophe and the quotes. Only
    // the first character counts: a=b and Kazán -1 pass unchanged, as does a lone apostrophe.
    for (const Case &c :
         {Case{"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""}, Case{"+1", "'+1"}, Case{"-2+3", "'-2+3"},
          Case{"@SUM(A1)", "'@SUM(A1)"}, Case{"\tx", "'\tx"}, Case{"\rx", "\"'\rx\""}, Case{"=a,b", "\"'=a,b\""},
          Case{"a=b", "a=b"}, Case{"Kazán -1", "Kazán -1"}, Case{"", ""}, Case{"'", "'"}})
        EXPECT_EQ(CsvCell(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // The name has a single quote and a pipe but no comma or double quote, so it is expected with
    // the apostrophe prefix and without quoting.
    QList<QStringList> rows{Row("10.0.0.1", "=cmd|' /C calc'!A0")};
    // The owner is set as well, to show that the guard covers every cell and not only the name.
    rows[0][ColOwner] = QStringLiteral("@owner");
    const QString csv = QString::fromUtf8(FormatDevices(rows, {}, Format::Csv));
    EXPECT_TRUE(csv.contains(QStringLiteral(",'@owner,'=cmd|' /C calc'!A0,"))) << csv.toStdString();
}

// DEL and the C1 controls (a device's code page 1250 bytes 0x81, 0x83, 0x88,
// 0x90 and 0x98 decode to them; U+009B is CSI) never reach a terminal raw.
TEST(CliOutput, ControlCharactersNeverReachTheTerminal)
{
    // ESC, DEL and the C1 codes U+0090 and U+009B are mixed into printable text.
    const QString name = QStringLiteral("a\x1b[2Jb\x7f\u0090c\u009b31md");
    const QList<QStringList> rows{Row("10.0.0.1", name.toUtf8().constData())};
    // In the table each control character is expected as one space, which leaves [2J and 31m as
    // plain text.
    const QString table = QString::fromUtf8(FormatDevices(rows, {}, Format::Table));
    EXPECT_TRUE(table.contains(QStringLiteral("a [2Jb  c 31md"))) << table.toStdString();
    // Newline is the only control character allowed, as the row separator.
    for (const QChar c : table)
        EXPECT_FALSE(IsControlChar(c.unicode()) && c != QLatin1Char('\n')) << int(c.unicode());

    const QByteArray json = FormatDevices(rows, {}, Format::Json);
    for (const char raw : {'\x1b', '\x7f'})
        EXPECT_FALSE(json.contains(raw)) << int(raw);
    EXPECT_FALSE(json.contains("\xc2\x90") || json.contains("\xc2\x9b"));
    EXPECT_TRUE(json.contains("\\u007f\\u0090c\\u009b")) << json.constData();
    // The same text when read back.
    EXPECT_EQ(QJsonDocument::fromJson(json).array().at(0).toObject().value(QStringLiteral("name")).toString(), name);

    // TerminalText replaces each control character with a question mark rather than a space.
    EXPECT_EQ(TerminalText(name), QStringLiteral("a?[2Jb??c?31md"));
    // Printable non-ASCII letters and the no-break space U+00A0 are kept; only the C1 control
    // U+0081 becomes a question mark.
    EXPECT_EQ(TerminalText(QStringLiteral("é\u00a0ő\u0081")), QStringLiteral("é\u00a0ő?"));
}

TEST(CliOutput, TableColumnsLineUp)
{
    // SkipEmptyParts drops the empty piece after the final newline; a raw newline inside a name
    // would still add a sixth line.
    const QStringList lines =
        QString::fromUtf8(FormatDevices(kRows, {}, Format::Table)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header plus the four rows.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("status")));
    // Each address must start at the offset of the header's ip label, which shows that padding
    // lines the columns up.
    const qsizetype ipAt = lines.at(0).indexOf(QStringLiteral("ip "));
    EXPECT_EQ(lines.at(2).indexOf(QStringLiteral("10.0.0.9")), ipAt);
    EXPECT_EQ(lines.at(4).indexOf(QStringLiteral("10.0.0.100")), ipAt);
    // A line break inside a name does not break the table.
    EXPECT_TRUE(lines.at(3).contains(QStringLiteral("Tíz sor")));
}

TEST(CliOutput, IpConflictsInEveryFormat)
{
    // Two MACs at 10.0.0.9.
    QList<QStringList> rows = kRows;
    rows.append(Row("10.0.0.9", "Gyári", "0.26.75.12.1.77"));
    // The conflict test is called per row; here it flags exactly the two rows at 10.0.0.9.
    const ConflictTest conflict = [](const QStringList &row) { return row.value(ColIp) == QLatin1String("10.0.0.9"); };

    const QJsonArray a = QJsonDocument::fromJson(FormatDevices(rows, {}, Format::Json, conflict)).array();
    ASSERT_EQ(a.size(), 5);
    QStringList flagged;
    for (const QJsonValue &v : a) {
        ASSERT_TRUE(v.toObject().value(QStringLiteral("ip_conflict")).isBool());
        if (v.toObject().value(QStringLiteral("ip_conflict")).toBool())
            flagged.append(v.toObject().value(QStringLiteral("mac")).toString());
    }
    EXPECT_EQ(flagged, (QStringList{QStringLiteral("0.26.75.12.1.9"), QStringLiteral("0.26.75.12.1.77")}));

    const QStringList csv = QString::fromUtf8(FormatDevices(rows, {}, Format::Csv, conflict)).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(csv.at(0).endsWith(QStringLiteral(",in_own_subnet,ip_conflict"))) << csv.at(0).toStdString();
    EXPECT_EQ(csv.filter(QStringLiteral(",10.0.0.9,")).size(), 2);
    for (const QString &line : csv.filter(QStringLiteral(",10.0.0.9,")))
        EXPECT_TRUE(line.endsWith(QStringLiteral(",true,true"))) << line.toStdString();
    // A row without a conflict still has the column, set to false.
    EXPECT_TRUE(csv.filter(QStringLiteral(",10.0.0.10,")).first().endsWith(QStringLiteral(",false")));

    // The table gets the column only when a row conflicts, and marks those rows.
    const QStringList table =
        QString::fromUtf8(FormatDevices(rows, {}, Format::Table, conflict)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(table.at(0).endsWith(QStringLiteral("ip_conflict"))) << table.at(0).toStdString();
    // Marks are expected to start exactly at the header's ip_conflict offset and to have no
    // trailing padding.
    const qsizetype markAt = table.at(0).indexOf(QStringLiteral("ip_conflict"));
    EXPECT_EQ(table.filter(QStringLiteral("10.0.0.9 ")).size(), 2);
    for (const QString &line : table.filter(QStringLiteral("10.0.0.9 ")))
        EXPECT_EQ(line.mid(markAt), QStringLiteral("yes")) << line.toStdString();
    EXPECT_FALSE(table.filter(QStringLiteral("10.0.0.100")).first().endsWith(QStringLiteral("yes")));
    // Without a conflict test no row conflicts, so the table has no ip_conflict column.
    EXPECT_FALSE(QString::fromUtf8(FormatDevices(kRows, {}, Format::Table)).contains(QStringLiteral("ip_conflict")));
}

} // namespace
