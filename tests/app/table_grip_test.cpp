// The device table's row-sizing grip lies on the border between two rows: a
// click there must still select the row under the mouse and a double click
// open it, as anywhere else on the row.
#include "tests/app/app_fixture.h"

#include "tavo/TavoCommandSender.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>

using namespace ardel;

namespace {

class TableGripTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        showAndWaitIdle();
        // TAVOW devices: a double click opens their settings, whose first step
        // reads the password of the row's device.
        for (int i = 1; i <= 3; ++i)
            FeedDevices(main(),
                        {{QStringLiteral("0.26.75.12.1.%1").arg(i), QStringLiteral("1001"), QStringLiteral("N**M*"), QString(),
                          QString(), QString(), QStringLiteral("10.77.128.%1").arg(i), QStringLiteral("%1").arg(4000 + i),
                          QStringLiteral("10.77.0.1"), QStringLiteral("255.255.0.0")}});
        grid = Control<QTableView>(main(), "ngrid_machine_list");
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->model()->rowCount(), 3);
    }

    QString ipOfRow(int row) const { return grid->model()->index(row, ColIp).data().toString(); }

    // The IP address of the selected row, empty when none is selected.
    QString selectedIp() const
    {
        const QModelIndexList rows = grid->selectionModel()->selectedRows();
        return rows.size() == 1 ? ipOfRow(rows.first().row()) : QString();
    }

    // The device whose password read the settings flow started last.
    QString passwordReadOf() const
    {
        const TTavoCommandSender *sender = probe().Sender();
        return sender && sender->CurrentTag() == 3 ? sender->TargetIP() : QString();
    }

    QTableView *grid = nullptr;
};

TEST_F(TableGripTest, AClickOnARowBorderSelectsAndADoubleClickOpensTheRowUnderTheMouse)
{
    struct Case {
        int border; // the lower border of this row
        int dy;     // from the border's first pixel below the row
        int row;    // the row under the mouse
    };
    // Each within two pixels of a border, where the sizing cursor shows; the
    // rows alternate, so that each double click is seen to pick its own row.
    const Case cases[] = {
        {1, -1, 1},
        {0, -2, 0},
        {1, 1, 2},
        {0, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "border of row " << c.border << ", dy " << c.dy);
        const int y = grid->rowViewportPosition(c.border) + grid->rowHeight(c.border) + c.dy;
        ASSERT_EQ(grid->rowAt(y), c.row);
        const QPoint at(grid->visualRect(grid->model()->index(c.row, 2)).center().x(), y);

        grid->clearSelection();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(selectedIp(), ipOfRow(c.row));

        grid->clearSelection();
        // As the window system delivers it: a click, then the second press as a double click.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(passwordReadOf(), ipOfRow(c.row));
        EXPECT_EQ(selectedIp(), ipOfRow(c.row));
    }
}

TEST_F(TableGripTest, ADragFromABorderStillSizesTheRowAboveIt)
{
    const int height = grid->rowHeight(0);
    const QPoint from(grid->visualRect(grid->model()->index(0, 2)).center().x(), grid->rowViewportPosition(0) + height - 1);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
    // Moves of a pressed button, which QTest::mouseMove does not send.
    for (const int dy : {3, 12, 20}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, dy)),
                         grid->viewport()->mapToGlobal(QPointF(from + QPoint(0, dy))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
    }
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, from + QPoint(0, 20));
    EXPECT_EQ(grid->rowHeight(0), height + 20);
    EXPECT_EQ(grid->rowHeight(1), height);
    // The press went to the row it was on; the drag did not carry the selection along.
    EXPECT_EQ(selectedIp(), ipOfRow(0));
}

} // namespace
