// How the client finds a device of the refresh by the MAC the user typed,
// and which MAC text its set-IP command names the device by.
#include "tools/cli/CliSession.h"

#include "app/core/DeviceTable.h"

#include <gtest/gtest.h>

using namespace ardel;

namespace {

DeviceRow Reply(const char *mac, const char *ip)
{
    return DeviceRow{QString::fromLatin1(mac),
                     QStringLiteral("1001"),
                     QStringLiteral("N**M*"),
                     QString(),
                     QStringLiteral("Kft"),
                     QStringLiteral("Gép"),
                     QString::fromLatin1(ip),
                     QString(),
                     QString(),
                     QString()};
}

// Devices write their MAC as they like; the table keeps each text as received.
class SetIpMacTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.MergeDeviceRow(Reply("0.26.75.12.4.40", "10.77.128.40"));
        table.MergeDeviceRow(Reply("000.026.075.012.004.041", "10.77.128.41"));
        table.MergeDeviceRow(Reply("0.26.75.12.4.042", "10.77.128.42"));
        // The same device once more, at the address a set-IP gave it.
        table.MergeDeviceRow(Reply("0.26.75.12.4.042", "10.77.128.52"));
        ASSERT_EQ(table.RowCount(), 4);
    }

    TDeviceTableModel table;
};

TEST_F(SetIpMacTest, TheCommandNamesTheDeviceByItsOwnMacText)
{
    struct Case {
        const char *typed; // normalised, as the command line gives it
        int row;
        const char *sent;
    };
    const Case cases[] = {
        {"0.26.75.12.4.40", 0, "0.26.75.12.4.40"},
        {"0.26.75.12.4.41", 1, "000.026.075.012.004.041"},
        {"0.26.75.12.4.42", 2, "0.26.75.12.4.042"},
        // Not found by the refresh: the typed MAC goes out.
        {"0.26.75.12.4.43", -1, "0.26.75.12.4.43"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromLatin1(c.typed);
        EXPECT_EQ(RowOfMac(table, typed), c.row);
        EXPECT_EQ(SetIpMacText(table, typed), QString::fromLatin1(c.sent));
    }
}

TEST_F(SetIpMacTest, WithAnAddressOnlyTheRowAtItCounts)
{
    const QString mac = QStringLiteral("0.26.75.12.4.42");
    EXPECT_EQ(RowOfMac(table, mac, QStringLiteral("10.77.128.52")), 3);
    EXPECT_EQ(RowOfMac(table, mac, QStringLiteral("10.77.128.42")), 2);
    EXPECT_EQ(RowOfMac(table, mac, QStringLiteral("10.77.128.40")), -1);
    EXPECT_EQ(RowOfMac(table, QStringLiteral("0.26.75.12.4.41"), QStringLiteral("10.77.128.41")), 1);
}

} // namespace
