// Two devices fresh from the factory answer from the same default address:
// both rows are marked in the "IP cím" cell (sign, bold, a tooltip with the
// other MAC) without any other colour, the status bar counts them, and its
// click filters the table to them.
#include "tests/e2e/e2e_fixture.h"

#include "app/core/DeviceTable.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace ardel;

namespace {

const char *const kDefault = "10.77.128.100";

QJsonArray factoryFresh()
{
    return {PlainDevice(kDefault, "0.26.75.12.210.1", "", "Új-1", "AV 1"),
            PlainDevice("10.77.128.105", "0.26.75.12.210.2", "", "Új-2", "AV 1"),
            PlainDevice("10.77.128.101", "0.26.75.12.210.3", "Kft", "Régi", "AV 1")};
}

// The emulator takes one device per address in its config; the second one
// gets the first one's address the way it happens in the field, by a set-IP
// command (ardel-cli, forced past its collision check).
bool moveOnto(const QString &dir, const char *mac, const char *ip)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(qEnvironmentVariable("ARDEL_CLI"), {QStringLiteral("set-ip"), QString::fromLatin1(mac), QString::fromLatin1(ip),
                                                QStringLiteral("--force"), QStringLiteral("--no-log")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "ardel-cli set-ip: " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

TEST_F(E2eTest, DevicesSharingAnAddressAreMarkedCountedAndFiltered)
{
    ASSERT_TRUE(startDevices(factoryFresh()));
    ASSERT_TRUE(moveOnto(dir.path(), "0.26.75.12.210.2", kDefault));
    showAndWaitIdle(8000);
    ASSERT_EQ(table().RowCount(), 3);
    EXPECT_EQ(probe().ConflictAddresses(), QSet<QString>{QString::fromLatin1(kDefault)});

    auto *grid = Control<QTableView>(main(), "ngrid_machine_list");
    QAbstractItemModel *shown = grid->model();
    for (int r = 0; r < 3; ++r) {
        const QModelIndex ip = shown->index(r, ColIp);
        const bool conflict = ip.data().toString() == QLatin1String(kDefault);
        SCOPED_TRACE(ip.data().toString().toStdString());
        EXPECT_EQ(ip.data(Qt::FontRole).value<QFont>().bold(), conflict);
        EXPECT_EQ(!ip.data(Qt::DecorationRole).value<QIcon>().isNull(), conflict);
        // The merge rules' colours stay as they are.
        const int row = probe().ShownRows()[static_cast<size_t>(r)];
        EXPECT_EQ(ip.data(Qt::BackgroundRole), table().data(table().index(row, ColIp), Qt::BackgroundRole));
        EXPECT_EQ(shown->index(r, ColListStatus).data(Qt::BackgroundRole).value<QColor>(), QColor(201, 251, 151));
        if (conflict) {
            // The tooltip names the other device's MAC, not its own.
            const QString own = table().Cell(row, ColMac);
            const QString other =
                own.endsWith(QLatin1String(".1")) ? QStringLiteral("0.26.75.12.210.2") : QStringLiteral("0.26.75.12.210.1");
            const QString tip = ip.data(Qt::ToolTipRole).toString();
            EXPECT_TRUE(tip.contains(other)) << tip.toStdString();
            EXPECT_FALSE(tip.contains(own)) << tip.toStdString();
        } else {
            EXPECT_TRUE(ip.data(Qt::ToolTipRole).toString().isEmpty());
        }
    }

    // The count on the status bar, reached by Tab too; Space on it (as its
    // click) shows only the two.
    auto *count = Control<QToolButton>(main(), "sbtn_ip_conflicts");
    ASSERT_TRUE(count->isVisible());
    EXPECT_TRUE(count->text().contains(QLatin1Char('2'))) << count->text().toStdString();
    main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main()));
    grid->setFocus();
    for (int i = 0; i < 30 && QApplication::focusWidget() != count; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), count);
    QTest::keyClick(count, Qt::Key_Space);
    EXPECT_TRUE(Control<QWidget>(main(), "pnl_find")->isVisible());
    EXPECT_TRUE(Control<QToolButton>(main(), "sbtn_conflicts")->isChecked());
    ASSERT_EQ(probe().ShownRows().size(), 2u);
    for (const int r : probe().ShownRows())
        EXPECT_EQ(table().Cell(r, ColIp), QLatin1String(kDefault));

    // One of them gets its own address: the conflict ends with the next refresh.
    sim.stop();
    ASSERT_TRUE(startDevices(factoryFresh()));
    Control<QPushButton>(main(), "bbtn_refresh")->click();
    ASSERT_TRUE(waitIdle(8000));
    EXPECT_TRUE(probe().ConflictAddresses().isEmpty());
    EXPECT_FALSE(count->isVisible());
    EXPECT_TRUE(probe().ShownRows().empty()) << "the conflicts-only filter shows what is left: nothing";
    for (int r = 0; r < shown->rowCount(); ++r)
        EXPECT_FALSE(shown->index(r, ColIp).data(Qt::FontRole).value<QFont>().bold());
    QTest::keyClick(Control<QLineEdit>(main(), "em_find"), Qt::Key_Escape);
    EXPECT_EQ(probe().ShownRows().size(), 3u);
}

} // namespace
