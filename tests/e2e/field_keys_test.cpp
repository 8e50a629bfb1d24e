// What the field engineer does with the keyboard against emulated devices:
// Ctrl+F and typing filter the table (a refresh goes on under the filter),
// Esc brings every row back, F5 refreshes, Enter and the menu key act on
// the selected row, Ctrl+C and Ctrl+Shift+C copy rows for a spreadsheet.
#include "tests/app/modal_steps_fixture.h"
#include "tests/e2e/e2e_fixture.h"

#include "app/core/DeviceTable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace ardel;

namespace {

QJsonObject TavoDevice(const char *ip, const char *mac, int tavow, const char *name)
{
    QJsonObject d = PlainDevice(ip, mac, "Üzem", name, "AV 3.1");
    d.insert(QStringLiteral("tavow"), tavow);
    return d;
}

QJsonArray fourDevices()
{
    return {PlainDevice("10.77.128.10", "0.26.75.12.200.3", "Kelvara Kft.", "Kazán-1", "AV 2.41.7"),
            PlainDevice("10.77.128.11", "0.26.75.12.200.4", "Gépház", "Szivattyú", "AV 2.41.8"),
            PlainDevice("10.77.128.12", "0.26.75.12.200.5", "Gépház", "Kazán-2", "AV 2.0.0"),
            TavoDevice("10.77.128.13", "0.26.75.12.200.6", 1013, "Szelep")};
}

class FieldKeysE2e : public E2eTest {
protected:
    QTableView *grid() const { return Control<QTableView>(main(), "ngrid_machine_list"); }
    QLineEdit *findEdit() const { return Control<QLineEdit>(main(), "em_find"); }
    QWidget *findBar() const { return Control<QWidget>(main(), "pnl_find"); }
    QString countText() const { return Control<QLabel>(main(), "lbl_find_count")->text(); }
    int rowOf(const char *ip) const { return table().FindDeviceRow(QString::fromLatin1(ip)); }
    QStringList shownIps() const
    {
        QStringList out;
        for (const int r : probe().ShownRows())
            out.append(table().Cell(r, ColIp));
        return out;
    }
    // A left click on the row's name cell, as the user selects it.
    void clickRow(int row)
    {
        const int shown = grid()->model()->rowCount();
        for (int v = 0; v < shown; ++v) {
            if (probe().ShownRows()[static_cast<size_t>(v)] == row) {
                QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                                  grid()->visualRect(grid()->model()->index(v, ColDeviceName)).center());
                return;
            }
        }
        ADD_FAILURE() << "row " << row << " is not shown";
    }
    void typeFind(const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(findEdit(), c.toLatin1());
            else
                findEdit()->insert(QString(c));
        }
    }
    void showActive()
    {
        showAndWaitIdle(8000);
        main()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main()));
    }
    QStringList captionsShown() const
    {
        QStringList out;
        for (int c = 0; c < kDeviceColumnCount; ++c)
            if (!grid()->isColumnHidden(c))
                out.append(DeviceColumns()[static_cast<size_t>(c)].caption.toString());
        return out;
    }
};

TEST_F(FieldKeysE2e, FindFiltersWhileTypingAndEscBringsEveryRowBack)
{
    ASSERT_TRUE(startDevices(fourDevices()));
    showActive();
    ASSERT_EQ(table().RowCount(), 4);
    const QRect gridAtStart = grid()->geometry();
    EXPECT_FALSE(findBar()->isVisible()) << "the bar appears only when asked for";

    const int kazan2 = rowOf("10.77.128.12");
    clickRow(kazan2);
    ASSERT_EQ(main()->SelectedRow(), kazan2);

    QTest::keyClick(grid(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(findBar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), findEdit());
    EXPECT_LT(grid()->geometry().height(), gridAtStart.height()) << "the bar sits under the table";
    EXPECT_GE(findBar()->geometry().top(), grid()->geometry().bottom());
    EXPECT_LE(findBar()->geometry().bottom(), Control<QWidget>(main(), "mm_info")->geometry().top());

    // Name: two rows, the selected one among them, with its colours.
    typeFind(QStringLiteral("kaz"));
    EXPECT_EQ(shownIps(), (QStringList{QStringLiteral("10.77.128.10"), QStringLiteral("10.77.128.12")}));
    EXPECT_EQ(countText(), QStringLiteral("2 / 4 eszköz"));
    EXPECT_EQ(main()->SelectedRow(), kazan2);
    const QModelIndex shownList = grid()->model()->index(1, ColListStatus);
    EXPECT_EQ(shownList.data().toString(), QStringLiteral("új"));
    EXPECT_EQ(shownList.data(Qt::BackgroundRole).value<QColor>(), QColor(201, 251, 151));
    EXPECT_EQ(grid()->model()->index(1, ColStatus).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 128, 0));

    // MAC in hexadecimal (200 = C8, 3 = 03), then in dotted decimal.
    findEdit()->clear();
    typeFind(QStringLiteral("c8:03"));
    EXPECT_EQ(shownIps(), QStringList{QStringLiteral("10.77.128.10")});
    EXPECT_EQ(main()->SelectedRow(), -1) << "a hidden row is not the selected row";
    findEdit()->clear();
    typeFind(QStringLiteral("200.4"));
    EXPECT_EQ(shownIps(), QStringList{QStringLiteral("10.77.128.11")});
    // Owner, version, IP.
    for (const auto &[needle, count] :
         {std::pair{"gépház", 2}, std::pair{"2.41", 2}, std::pair{"128.13", 1}, std::pair{"xyz", 0}}) {
        findEdit()->clear();
        typeFind(QString::fromUtf8(needle));
        EXPECT_EQ(int(probe().ShownRows().size()), count) << needle;
        EXPECT_EQ(countText(), QStringLiteral("%1 / 4 eszköz").arg(count)) << needle;
    }

    // Esc: every row, the bar gone, the table back in its place, the
    // selection that the filter hid back.
    QTest::keyClick(findEdit(), Qt::Key_Escape);
    EXPECT_FALSE(findBar()->isVisible());
    EXPECT_EQ(int(probe().ShownRows().size()), 4);
    EXPECT_EQ(grid()->geometry(), gridAtStart);
    EXPECT_EQ(main()->SelectedRow(), kazan2);
    EXPECT_TRUE(findEdit()->text().isEmpty());
}

TEST_F(FieldKeysE2e, RefreshesGoOnUnderAFilterAndF5IsTheRefreshButton)
{
    ASSERT_TRUE(startDevices(fourDevices()));
    showActive();
    QTest::keyClick(grid(), Qt::Key_F, Qt::ControlModifier);
    typeFind(QStringLiteral("Kazán"));
    ASSERT_EQ(int(probe().ShownRows().size()), 2);

    // A new boiler and a new pump come online; one boiler goes away.
    QJsonArray devices = fourDevices();
    devices.removeAt(0);
    devices.append(PlainDevice("10.77.128.9", "0.26.75.12.200.9", "Új", "Kazán-3", "AV 1"));
    devices.append(PlainDevice("10.77.128.14", "0.26.75.12.200.14", "Új", "Szivattyú-2", "AV 1"));
    sim.stop();
    ASSERT_TRUE(startDevices(devices));
    const qsizetype xBefore =
        sentFrom(QString::fromLatin1(testlan::kWsAddr0) + QStringLiteral(":1010"), QStringLiteral("65535")).size();
    QTest::keyClick(findEdit(), Qt::Key_F5);
    EXPECT_TRUE(main()->IsBusy()) << "F5 starts the refresh at once";
    ASSERT_TRUE(waitIdle(8000));
    EXPECT_GT(sentFrom(QString::fromLatin1(testlan::kWsAddr0) + QStringLiteral(":1010"), QStringLiteral("65535")).size(),
              xBefore);
    EXPECT_EQ(table().RowCount(), 5);
    EXPECT_EQ(shownIps(), (QStringList{QStringLiteral("10.77.128.9"), QStringLiteral("10.77.128.12")}))
        << "sorted by IP like the table";
    ASSERT_TRUE(testlan::pumpUntil([&] { return countText() == QStringLiteral("2 / 5 eszköz"); }, 2000))
        << countText().toStdString();

    // While busy, F5 does what the disabled button does: nothing. A refresh
    // with version answers is X, V, X, V; one started again would add an X.
    const qsizetype before = sim.journal().size();
    Control<QPushButton>(main(), "bbtn_refresh")->click();
    ASSERT_TRUE(main()->IsBusy());
    QTest::keyClick(grid(), Qt::Key_F5);
    EXPECT_EQ(probe().PendingStepName(), QStringLiteral("SendVersionRequest"));
    ASSERT_TRUE(waitIdle(8000));
    int xs = 0;
    for (const auto &e : sim.journal().mid(before))
        xs += e.bytes == "X" && e.src.startsWith(QLatin1String(testlan::kWsAddr0)) ? 1 : 0;
    EXPECT_EQ(xs, 2) << "no second refresh started by F5 while busy";
}

TEST_F(FieldKeysE2e, EnterAndTheMenuKeyActOnTheSelectedRow)
{
    ASSERT_TRUE(startDevices(fourDevices()));
    showActive();
    const int plain = rowOf("10.77.128.11");
    const auto csyreTo = [&](const char *ip) {
        int n = 0;
        for (const auto &e : sim.journal())
            n += e.dst == QString::fromLatin1(ip) + QStringLiteral(":65500") && e.data.startsWith("CSYRE") ? 1 : 0;
        return n;
    };

    // The menu key: the popup of the selected row, at the row.
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Menu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no row selected: no menu";
    clickRow(plain);
    QTest::keyClick(grid(), Qt::Key_Menu);
    ASSERT_TRUE(testlan::pumpUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QWidget *popup = QApplication::activePopupWidget();
    EXPECT_EQ(popup, Control<QMenu>(main(), "PopupMenu1"));
    popup->close();
    ASSERT_TRUE(testlan::pumpUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000));

    // Enter on a plain row: nothing, as the double click.
    ModalSteps none;
    none.start();
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_TRUE(none.settle());
    EXPECT_TRUE(none.unexpected().isEmpty());
    none.stop();
    EXPECT_EQ(csyreTo("10.77.128.11"), 0);

    // The TAVOW refresh lists the TAVOW device with its address: its row
    // opens the settings' popup.
    Control<QPushButton>(main(), "bbtn_tavorefresh")->click();
    ASSERT_TRUE(waitIdle(8000));
    const int tavo = rowOf("10.77.128.13");
    ASSERT_GE(tavo, 0);
    ASSERT_FALSE(table().Cell(tavo, ColTavow).isEmpty());
    clickRow(tavo);
    QTest::keyClick(grid(), Qt::Key_Menu);
    ASSERT_TRUE(testlan::pumpUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    EXPECT_EQ(QApplication::activePopupWidget(), Control<QMenu>(main(), "PopupMenuTavo"));
    QApplication::activePopupWidget()->close();
    ASSERT_TRUE(testlan::pumpUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000));

    // Enter on the TAVOW row: the settings flow starts by reading the
    // device's password; its dialogs are closed unanswered.
    ModalSteps any;
    any.start();
    QTest::keyClick(grid(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(testlan::pumpUntil([&] { return csyreTo("10.77.128.13") > 0; }, 3000));
    any.settle();
    any.stop();
    ASSERT_TRUE(waitIdle(5000));
}

TEST_F(FieldKeysE2e, CopyGivesTabSeparatedRowsWithTheVisibleCaptions)
{
    QJsonArray devices = fourDevices();
    QJsonObject tabbed = PlainDevice("10.77.128.15", "0.26.75.12.200.15", "Kft", "Név", "AV 1");
    tabbed.insert(QStringLiteral("malformed"), QStringLiteral("control")); // line breaks in owner and name
    devices.append(tabbed);
    ASSERT_TRUE(startDevices(devices));
    showActive();
    QClipboard *clip = QGuiApplication::clipboard();
    const QString header = captionsShown().join(QLatin1Char('\t'));
    ASSERT_EQ(captionsShown().size(), 11) << "hexadecimal MAC hidden";

    // Ctrl+C on the table: the selected row.
    clip->clear();
    clickRow(rowOf("10.77.128.11"));
    QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
    QStringList lines = clip->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << clip->text().toStdString();
    EXPECT_EQ(lines[0], header);
    const QStringList fields = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 11);
    EXPECT_EQ(fields[ColOwner], QStringLiteral("Gépház"));
    EXPECT_EQ(fields[ColMac], QStringLiteral("0.26.75.12.200.4"));
    EXPECT_EQ(fields[4], QStringLiteral("10.77.128.11")) << "the hidden hex column is left out";

    // The row with control characters stays one line of eleven fields.
    clip->clear();
    clickRow(rowOf("10.77.128.15"));
    QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
    lines = clip->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << clip->text().toStdString();
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), 11);

    // "Másolás" in the popup, after the menu's own items and a separator.
    clip->clear();
    clickRow(rowOf("10.77.128.12"));
    QMenu *menu = Control<QMenu>(main(), "PopupMenu1");
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Másolás"));
    QTest::mouseClick(grid()->viewport(), Qt::RightButton, {},
                      grid()->visualRect(grid()->model()->index(rowOf("10.77.128.12"), ColDeviceName)).center());
    ASSERT_TRUE(testlan::pumpUntil([&] { return QApplication::activePopupWidget() == menu; }, 2000));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[4]).center());
    ASSERT_TRUE(testlan::pumpUntil([&] { return !clip->text().isEmpty(); }, 2000));
    EXPECT_TRUE(clip->text().split(QLatin1Char('\n')).value(1).contains(QStringLiteral("10.77.128.12")));

    // With the hexadecimal column shown and a filter on, Ctrl+Shift+C copies
    // every shown row with twelve captions.
    Control<QPushButton>(main(), "sbtn_mac_hex")->click();
    QTest::keyClick(grid(), Qt::Key_F, Qt::ControlModifier);
    typeFind(QStringLiteral("Gépház"));
    clip->clear();
    QTest::keyClick(findEdit(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    lines = clip->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << clip->text().toStdString();
    EXPECT_EQ(lines[0].split(QLatin1Char('\t')).size(), 12);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("MAC cím hexa")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("00:1A:4B:0C:C8:04")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("10.77.128.12")));
}

TEST_F(FieldKeysE2e, TabReachesEveryControlOfTheFindBar)
{
    ASSERT_TRUE(startDevices(fourDevices()));
    showActive();
    QTest::keyClick(grid(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), findEdit());
    QStringList reached;
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    EXPECT_TRUE(reached.contains(QStringLiteral("bbtn_find_close"))) << reached.join(u',').toStdString();
    EXPECT_TRUE(reached.contains(QStringLiteral("ngrid_machine_list"))) << reached.join(u',').toStdString();
    EXPECT_TRUE(reached.contains(QStringLiteral("em_find"))) << "around again";
    // The close button by keyboard: Space on it ends the filter.
    Control<QToolButton>(main(), "bbtn_find_close")->setFocus();
    QTest::keyClick(Control<QToolButton>(main(), "bbtn_find_close"), Qt::Key_Space);
    EXPECT_FALSE(findBar()->isVisible());
}

} // namespace
