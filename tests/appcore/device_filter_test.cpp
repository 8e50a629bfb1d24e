// The find bar's filter: which rows a text lets through, and the proxy that
// must stay consistent with the table while refreshes merge, sort and drop
// rows underneath it (Qt's model checker watches both models).
#include "device_table_fixture.h"

#include "app/core/DeviceFilter.h"

#include <QPersistentModelIndex>

namespace ardel::test {
namespace {

class DeviceFilterTest : public DeviceTableTest {
protected:
    void SetUp() override
    {
        DeviceTableTest::SetUp();
        proxy = std::make_unique<TDeviceFilterModel>(model);
        m_proxyTester =
            std::make_unique<QAbstractItemModelTester>(proxy.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override
    {
        m_proxyTester.reset();
        proxy.reset();
        DeviceTableTest::TearDown();
    }

    // Devices 10.77.128.<n> with MAC 0.1.2.3.4.<n>, owner "Owner <n>", name "Dev<n>".
    void MergeNumbered(int n, const QString &name = QString())
    {
        DeviceFields f;
        f.ip = QStringLiteral("10.77.128.%1").arg(n);
        f.mac = QStringLiteral("0.1.2.3.4.%1").arg(n);
        f.owner = QStringLiteral("Owner %1").arg(n);
        f.name = name.isEmpty() ? QStringLiteral("Dev%1").arg(n) : name;
        Merge(f);
    }
    // The IP cells the proxy shows, top to bottom.
    QStringList ShownIps() const
    {
        QStringList out;
        for (int r = 0; r < proxy->rowCount(); ++r)
            out.append(proxy->data(proxy->index(r, ColIp)).toString());
        return out;
    }

    std::unique_ptr<TDeviceFilterModel> proxy;

private:
    std::unique_ptr<QAbstractItemModelTester> m_proxyTester;
};

TEST_F(DeviceFilterTest, EachSearchedCellMatchesIgnoringCase)
{
    DeviceFields f;
    f.ip = QStringLiteral("10.77.130.44");
    f.mac = QStringLiteral("0.26.75.12.200.3"); // hex 00:1A:4B:0C:C8:03
    f.owner = QStringLiteral("Kelvara Kft.");
    f.name = QStringLiteral("Kazán-1");
    f.tavow = QStringLiteral("1234");
    f.gateway = QStringLiteral("10.77.0.254");
    Merge(f);
    model.SetCell(0, ColVersion, QStringLiteral("AV 2.41.7"));
    const struct {
        const char *needle;
        bool match;
    } cases[] = {
        {"", true},
        {"130.44", true},       // IP
        {"75.12.200", true},    // MAC, dotted decimal
        {"4b:0c:c8", true},     // MAC, hexadecimal, lower case
        {"KAZÁN", true},        // name, upper case
        {"kelvara", true},      // owner
        {"2.41.7", true},       // version
        {"1234", false},        // TAVOW address is not searched
        {"10.77.0.254", false}, // nor the gateway
        {"N**", false},         // nor the status
        {"Kazán-2", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RowMatches(model, 0, QString::fromUtf8(c.needle)), c.match) << c.needle;
        proxy->SetFilterText(QString::fromUtf8(c.needle));
        EXPECT_EQ(proxy->rowCount(), c.match ? 1 : 0) << c.needle;
    }
}

TEST_F(DeviceFilterTest, FilteredRowsKeepTheTableOrderAndMapBothWays)
{
    for (int n : {5, 1, 12, 2, 21})
        MergeNumbered(n);
    model.Resort();                                // 1, 2, 5, 12, 21
    proxy->SetFilterText(QStringLiteral("128.2")); // 2 and 21
    EXPECT_EQ(ShownIps(), (QStringList{QStringLiteral("10.77.128.2"), QStringLiteral("10.77.128.21")}));
    EXPECT_EQ(proxy->SourceRow(0), 1);
    EXPECT_EQ(proxy->SourceRow(1), 4);
    EXPECT_EQ(proxy->ProxyRow(4), 1);
    EXPECT_EQ(proxy->ProxyRow(0), -1);
    EXPECT_EQ(proxy->SourceRow(2), -1);
    EXPECT_EQ(proxy->mapToSource(proxy->index(1, ColOwner)), model.index(4, ColOwner));
    EXPECT_EQ(proxy->mapFromSource(model.index(1, ColMac)), proxy->index(0, ColMac));
    EXPECT_FALSE(proxy->mapFromSource(model.index(2, ColMac)).isValid());
    // Typing on narrows; deleting widens again.
    proxy->SetFilterText(QStringLiteral("128.21"));
    EXPECT_EQ(ShownIps(), QStringList{QStringLiteral("10.77.128.21")});
    proxy->SetFilterText(QStringLiteral("128.1"));
    EXPECT_EQ(ShownIps(), (QStringList{QStringLiteral("10.77.128.1"), QStringLiteral("10.77.128.12")}));
    proxy->SetFilterText(QString());
    EXPECT_EQ(proxy->rowCount(), 5);
}

TEST_F(DeviceFilterTest, RefreshUnderAFilterAddsMatchingRowsAndDropsSilentOnes)
{
    for (int n = 1; n <= 6; ++n)
        MergeNumbered(n, n % 2 ? QStringLiteral("Kazán") : QStringLiteral("Szivattyú"));
    proxy->SetFilterText(QStringLiteral("kazán")); // 1, 3, 5
    ASSERT_EQ(proxy->rowCount(), 3);
    const QPersistentModelIndex fifth = proxy->index(2, ColIp);

    // A refresh: 3 stays silent, two new devices answer, one of them matches.
    model.MarkRowsEmpty();
    for (int n : {1, 2, 4, 5, 6})
        MergeNumbered(n, n % 2 ? QStringLiteral("Kazán") : QStringLiteral("Szivattyú"));
    MergeNumbered(7, QStringLiteral("Kazán 7"));
    MergeNumbered(8, QStringLiteral("Szivattyú"));
    EXPECT_EQ(ShownIps(), (QStringList{QStringLiteral("10.77.128.1"), QStringLiteral("10.77.128.3"),
                                       QStringLiteral("10.77.128.5"), QStringLiteral("10.77.128.7")}));
    model.DropEmptyRows();
    EXPECT_EQ(ShownIps(),
              (QStringList{QStringLiteral("10.77.128.1"), QStringLiteral("10.77.128.5"), QStringLiteral("10.77.128.7")}));
    // The view's persistent index (its selection) follows its row.
    ASSERT_TRUE(fifth.isValid());
    EXPECT_EQ(fifth.data().toString(), QStringLiteral("10.77.128.5"));
    for (int r = 0; r < proxy->rowCount(); ++r)
        EXPECT_EQ(model.Cell(proxy->SourceRow(r), ColIp), ShownIps().at(r)) << r;
    // The list status (and its state) is read through the filter unchanged.
    EXPECT_EQ(proxy->data(proxy->index(0, ColListStatus)).toString(), QStringLiteral("régi"));
    EXPECT_EQ(proxy->data(proxy->index(2, ColListStatus)).toString(), QStringLiteral("új"));
}

TEST_F(DeviceFilterTest, ManyScatteredDropsResetBothModels)
{
    for (int n = 1; n <= 200; ++n)
        MergeNumbered(n);
    proxy->SetFilterText(QStringLiteral("Dev1")); // 1, 10..19, 100..199
    ASSERT_EQ(proxy->rowCount(), 111);
    model.MarkRowsEmpty();
    for (int n = 1; n <= 200; n += 2)
        MergeNumbered(n);
    model.DropEmptyRows(); // 100 runs: the table resets
    EXPECT_EQ(proxy->rowCount(), 1 + 5 + 50);
    for (int r = 0; r < proxy->rowCount(); ++r)
        EXPECT_TRUE(model.Cell(proxy->SourceRow(r), ColDeviceName).startsWith(QStringLiteral("Dev1"))) << r;
}

TEST_F(DeviceFilterTest, SortingTheTableKeepsTheFilterAndTheSelection)
{
    for (int n : {3, 1, 2, 11})
        MergeNumbered(n);
    proxy->SetFilterText(QStringLiteral("128.1")); // 1, 11
    const QPersistentModelIndex eleven = proxy->index(proxy->ProxyRow(3), ColIp);
    ASSERT_EQ(eleven.data().toString(), QStringLiteral("10.77.128.11"));
    proxy->sort(ColIp, Qt::DescendingOrder); // reaches the table's own sort
    EXPECT_EQ(model.SortColumn(), ColIp);
    EXPECT_EQ(model.SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(ShownIps(), (QStringList{QStringLiteral("10.77.128.11"), QStringLiteral("10.77.128.1")}));
    EXPECT_EQ(eleven.row(), 0);
    EXPECT_EQ(eleven.data().toString(), QStringLiteral("10.77.128.11"));
}

TEST_F(DeviceFilterTest, ChangedCellsLetRowsInAndOut)
{
    MergeNumbered(1);
    MergeNumbered(2);
    proxy->SetFilterText(QStringLiteral("AV 3"));
    EXPECT_EQ(proxy->rowCount(), 0);
    model.SetCell(1, ColVersion, QStringLiteral("AV 3.0")); // a version reply
    EXPECT_EQ(ShownIps(), QStringList{QStringLiteral("10.77.128.2")});
    model.SetCell(1, ColVersion, QStringLiteral("AV 4.0"));
    EXPECT_EQ(proxy->rowCount(), 0);
    // A merge that renames a device (TAVO information) lets it in.
    proxy->SetFilterText(QStringLiteral("Renamed"));
    MergeNumbered(1, QStringLiteral("Renamed"));
    EXPECT_EQ(ShownIps(), QStringList{QStringLiteral("10.77.128.1")});
}

TEST_F(DeviceFilterTest, TheAddressFilterCombinesWithTheText)
{
    for (int n = 1; n <= 4; ++n)
        MergeNumbered(n);
    proxy->SetIpFilter({QStringLiteral("10.77.128.2"), QStringLiteral("10.77.128.4")});
    EXPECT_TRUE(proxy->IsFiltering());
    EXPECT_EQ(ShownIps(), (QStringList{QStringLiteral("10.77.128.2"), QStringLiteral("10.77.128.4")}));
    proxy->SetFilterText(QStringLiteral("Owner 4"));
    EXPECT_EQ(ShownIps(), QStringList{QStringLiteral("10.77.128.4")});
    proxy->SetFilterText(QString());
    proxy->ClearIpFilter();
    EXPECT_FALSE(proxy->IsFiltering());
    EXPECT_EQ(proxy->rowCount(), 4);
    // Without any filter every merged row shows at once.
    MergeNumbered(5);
    EXPECT_EQ(proxy->rowCount(), 5);
}

} // namespace
} // namespace ardel::test
