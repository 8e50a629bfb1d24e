// Rows as tab-separated text for a spreadsheet: one line per row whatever
// the devices put into their texts.
#include "device_table_fixture.h"

#include "app/core/TableText.h"

namespace ardel::test {
namespace {

// Each tab, carriage return, line feed and Unicode line separator becomes one space, so "a\r\nb"
// turns into "a  b" with two spaces. This keeps every row on one line and every field in its
// column.
TEST(TableText, FieldsLoseTheirTabsAndLineBreaks)
{
    const struct {
        QString cell;
        QString field;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("Kazán-1"), QStringLiteral("Kazán-1")},
        {QStringLiteral("a\tb"), QStringLiteral("a b")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
        {QStringLiteral("\n"), QStringLiteral(" ")},
        {QStringLiteral("a") + QChar::LineSeparator + QStringLiteral("b"), QStringLiteral("a b")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TsvField(c.cell), c.field) << c.cell.toStdString();
}

// The output is the header, then one line per row, fields joined by tabs and each line ending in a
// newline. An empty header gives empty text even when rows are given.
TEST(TableText, HeaderThenOneLinePerRow)
{
    EXPECT_EQ(TsvText({QStringLiteral("A"), QStringLiteral("B")}, {}), QStringLiteral("A\tB\n"));
    EXPECT_EQ(TsvText({QStringLiteral("A"), QStringLiteral("B")},
                      {{QStringLiteral("1"), QString()}, {QStringLiteral("x\ty"), QStringLiteral("z\n")}}),
              QStringLiteral("A\tB\n1\t\nx y\tz \n"));
    EXPECT_EQ(TsvText({}, {{QStringLiteral("1")}}), QString());
}

// Columns come out in the order asked, headed by their titles, and rows in the order given. Row 1
// is the second merged device, so it comes first.
TEST_F(DeviceTableTest, TableRowsAsTsvTakesTheGivenColumnsAndRows)
{
    DeviceFields a;
    a.owner = QStringLiteral("Kelvara\tKft.");
    a.name = QStringLiteral("Kazán\r\n1");
    Merge(a);
    DeviceFields b;
    b.ip = QStringLiteral("10.77.128.2");
    b.mac = QStringLiteral("0.1.2.3.4.6");
    b.name = QStringLiteral("Szivattyú");
    Merge(b);
    // Index 7 is past the two merged rows and produces no line.
    const QString text = TableRowsAsTsv(model, {ColIp, ColDeviceName, ColOwner}, {1, 0, 7});
    EXPECT_EQ(text, QStringLiteral("IP cím\tKészüléknév\tTulajdonos\n"
                                   "10.77.128.2\tSzivattyú\t\n"
                                   "10.77.128.1\tKazán  1\tKelvara Kft.\n"));
    // Every line has as many fields as the header.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_EQ(line.count(QLatin1Char('\t')), 2) << line.toStdString();
}

} // namespace
} // namespace ardel::test
