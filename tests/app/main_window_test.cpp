/*
 * Drives the main window through its public handlers, the way clicks and datagrams would, and
 * checks what each path leaves behind: memo and log lines, status panels, table rows, popups,
 * timers and endpoints. The AppTest fixture builds the windows; Probe reads the window's internal
 * state, and FeedDevices adds table rows without any network. OnNextModal registers a callback for
 * the next modal dialog, so a handler that blocks in a dialog (network settings, export, message
 * box) returns once the callback closes it. The last tests take away the network adapters, either
 * with a new network namespace or with a file descriptor limit, and check how start-up reports the
 * failure.
 */
#include "tests/app/app_fixture.h"

#include "log/NaploComponent.h"
#include "net/UDPComms.h"
#include "net/ui/frm_netparam.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoCommandSender.h"
#include "tests/common/TestLan.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ardel;

namespace {

// Reads the foreground colour of the connection label; the indicator test shows that it is kLime
// while busy and kGreen while idle.
QColor indicator(const Tf_main *m)
{
    return Control<QLabel>(m, "lbl_con")->palette().color(QPalette::WindowText);
}

// kLime marks busy and kGreen marks idle, as the flip loop below checks after each SetIndicator
// call.
const QColor kLime(0, 255, 0);
const QColor kGreen(0, 128, 0);

} // namespace

TEST_F(AppTest, CreationReportsTheOwnAddressesAndSettlesTheWindow)
{
    // Only create(), with no show, so the checks below see the window before its first showing:
    // timers stopped and no endpoints open.
    create();
    Tf_main *m = main();
    // Start-up writes a header line, then one line per own address in this order; the subnet line
    // follows somewhere after them.
    const QStringList memo = memoTexts();
    ASSERT_GE(memo.size(), 3);
    EXPECT_EQ(memo[0], QStringLiteral("Saját IP címek"));
    EXPECT_EQ(memo[1], QStringLiteral("10.77.0.1"));
    EXPECT_EQ(memo[2], QStringLiteral("10.78.0.1"));
    EXPECT_TRUE(memo.contains(QStringLiteral("Subnet: 255.255.0.0")));
    EXPECT_EQ(m->StatusPanel(1), QStringLiteral("IP: 10.77.0.1"));
    EXPECT_EQ(m->StatusPanel(2), QStringLiteral("Maszk: 255.255.0.0"));
    EXPECT_EQ(m->StatusPanel(4), QString());
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Ardel - Kelvara Device Detector v1.24"));
    EXPECT_TRUE(Control<QPushButton>(m, "bbtn_test")->isHidden());
    EXPECT_TRUE(Control<QPushButton>(m, "bbtn_test2")->isHidden());
    // 349 + 131 - 8 = 472, the same panel height that the layout test expects for the window's
    // first size.
    EXPECT_EQ(Control<QFrame>(m, "Panel1")->height(), 349 + 131 - 8);
    // The three timers are set up with their intervals but none runs until the window is shown.
    EXPECT_FALSE(Probe(m).UdpTimerActive());
    EXPECT_FALSE(Probe(m).TcpTimerActive());
    EXPECT_FALSE(Probe(m).TavoListerTimerActive());
    EXPECT_EQ(Probe(m).UdpTimerInterval(), 500);
    EXPECT_EQ(Probe(m).TcpTimerInterval(), 2000);
    EXPECT_EQ(Probe(m).TavoListerTimerInterval(), 250);
    EXPECT_EQ(Probe(m).Comms(), nullptr) << "endpoints open only when the window is shown";
    // The codec's starting values; the test pins them as they are, without meaning attached.
    EXPECT_EQ(Probe(m).Codec().Cimzett, 255u);
    EXPECT_EQ(Probe(m).Codec().CsomagSorszam, 1);
    EXPECT_EQ(Probe(m).Codec().TAVOMode, TTAVOMode::PMDecodeBothEncodeTAVOW);
    EXPECT_EQ(Probe(m).Log().LogFile(), QStringLiteral(".\\Ardel.log"));
    EXPECT_EQ(Probe(m).Log().LogLimit(), 10000000);
    // Captions and buttons are paired by index, so both lists must keep the same order. The loop
    // runs over buttons.size(), so a caption added without its button would go unchecked.
    const QStringList captions{QStringLiteral("Frissítés"),          QStringLiteral("IP cím csere"),
                               QStringLiteral("Exportálás"),         QStringLiteral("MAC cím hexában"),
                               QStringLiteral("Hálózati beállítás"), QStringLiteral("MAC cím csere"),
                               QStringLiteral("Tavow frissítés"),    QStringLiteral("Kilépés")};
    const QList<QPushButton *> buttons{Control<QPushButton>(m, "bbtn_refresh"),     Control<QPushButton>(m, "bbtn_change_ip"),
                                       Control<QPushButton>(m, "bbtn_export"),      Control<QPushButton>(m, "sbtn_mac_hex"),
                                       Control<QPushButton>(m, "bbtn_net"),         Control<QPushButton>(m, "BitBtn1"),
                                       Control<QPushButton>(m, "bbtn_tavorefresh"), Control<QPushButton>(m, "bbtn_exit")};
    for (int i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->text(), captions[i]);
}

TEST_F(AppTest, EveryMessageIsOneMemoLineAndOneCp1250LogLine)
{
    create();
    // Creation has already written lines, so the count is taken first and only the growth is
    // checked.
    const int before = main()->MemoLines().size();
    const QByteArray logBefore = logBytes();
    main()->WriteMessage(QStringLiteral("Saját IP címek"));
    const QStringList lines = main()->MemoLines();
    ASSERT_EQ(lines.size(), before + 1);
    // The memo prefix is hours, minutes and seconds, then a colon and three millisecond digits,
    // e.g. "09:05:07:042: ".
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d: Saját IP címek$")).match(lines.last()).hasMatch())
        << lines.last().toStdString();
    // Only the bytes appended by this message are matched, so the lines written at start-up cannot
    // affect the result.
    const QByteArray added = logBytes().mid(logBefore.size());
    // A log line holds a dotted date, the time with milliseconds, two spaces, then a second time
    // without milliseconds and the text, ending in CRLF. The bytes are read as Latin-1 so each
    // byte is one character, and each accented letter must be a single byte.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "
                                                  "\\d\\d:\\d\\d:\\d\\d: Saj\\x{e1}t IP c\\x{ed}mek\r\n$"))
                    .match(QString::fromLatin1(added))
                    .hasMatch())
        << added.toStdString();
    // The raw bytes prove a one-byte encoding: in UTF-8 each of these letters would take two bytes
    // and this match would fail.
    EXPECT_TRUE(added.contains("Saj\xE1t IP c\xEDmek"));

    // A text with line breaks still makes one line in each place.
    main()->WriteMessage(QStringLiteral("a\r\nb"));
    EXPECT_EQ(main()->MemoLines().size(), before + 2);
    EXPECT_TRUE(main()->MemoLines().last().endsWith(QStringLiteral(": a#13#10b")));
    // The escaped text is followed by the log's real CRLF line end.
    EXPECT_TRUE(logBytes().endsWith(": a#13#10b\r\n"));
}

TEST_F(AppTest, WhileHiddenTheMessagePaneStillCollectsLines)
{
    create();
    showAndWaitIdle();
    // The pane is hidden after the first showing (see the show test below); lines written to it
    // are still kept.
    ASSERT_TRUE(Control<QPlainTextEdit>(main(), "Memo1")->isHidden());
    const int before = main()->MemoLines().size();
    for (int i = 0; i < 5; ++i)
        main()->WriteMessage(QString::number(i));
    EXPECT_EQ(main()->MemoLines().size(), before + 5);
}

TEST(BytesToDecimalText, EachByteInDecimalFollowedByASpace)
{
    // Bytes are read as unsigned: 0xFF gives "255", not "-1". Each byte adds its number and one
    // space, so empty input gives an empty string.
    EXPECT_EQ(Tf_main::BytesToDecimalText(QByteArray()), QString());
    EXPECT_EQ(Tf_main::BytesToDecimalText(QByteArray(1, '\0')), QStringLiteral("0 "));
    EXPECT_EQ(Tf_main::BytesToDecimalText(QByteArray("A\x00\xFF", 3)), QStringLiteral("65 0 255 "));
}

// A TAVOW pass flips the indicator twice per device: the label takes every
// colour at once, and is painted at most about once a frame, the last colour
// included.
TEST_F(AppTest, IndicatorTakesEveryColourAtOnceAndIsPaintedOncePerFrame)
{
    // Starts from an idle, shown window, so the label is really painted.
    showAndWaitIdle();
    Tf_main *m = main();
    QLabel *label = Control<QLabel>(m, "lbl_con");
    // Counts paint events on the label and records the colour it has at paint time. Returning
    // false lets the painting go on.
    struct PaintWatch : QObject {
        int paints = 0;
        QColor lastPainted;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint) {
                ++paints;
                lastPainted = static_cast<QWidget *>(o)->palette().color(QPalette::WindowText);
            }
            return false;
        }
    } watch;
    label->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    int flips = 0;
    // Flips in quick turns of the event loop for at least 100 ms and 200
    // flips (a busy machine turns the loop more slowly), as a pass makes
    // them; the last one to busy, so that going idle changes the colour.
    while (clock.elapsed() < 100 || flips < 200 || flips % 2 == 0) {
        const bool busy = flips % 2 == 0;
        m->SetIndicator(busy);
        ++flips;
        // The colour changes at once, before any event is processed; only the painting waits.
        EXPECT_EQ(indicator(m), busy ? kLime : kGreen);
        QCoreApplication::processEvents();
        // Bounds the loop at 20 s, in case the event loop turns very slowly.
        ASSERT_LT(clock.elapsed(), 20000) << flips << " flips";
    }
    // The paint count from here on shows whether the final idle colour reaches the screen.
    const int paintsBefore = watch.paints;
    m->SetIndicator(false);
    EXPECT_EQ(indicator(m), kGreen);
    // Pumps events until a paint that came after the last change shows green, so a dropped final
    // update fails here.
    EXPECT_TRUE(testlan::pumpUntil([&] { return watch.paints > paintsBefore && watch.lastPainted == kGreen; }, 5000))
        << "the last colour is painted";
    // Frames the test took, measured: a loaded machine stretches the time,
    // not the paints per frame.
    const qint64 took = clock.elapsed();
    label->removeEventFilter(&watch);
    EXPECT_GE(watch.paints, 2);
    // About 16 ms per frame plus 4 spare. For example, 160 ms allows 14 paints, although at least
    // 200 flips happened.
    EXPECT_LE(watch.paints, took / 16 + 4) << flips << " flips in " << took << " ms";
    // Painting may be held back between flips, but the label must not be left with updates
    // switched off.
    EXPECT_TRUE(label->updatesEnabled());
}

TEST_F(AppTest, FirstShowOpensEndpointsAndRunsARefreshBusyUntilItEnds)
{
    create();
    Tf_main *m = main();
    // Showing opens the endpoints at once, before any event processing, so the checks below need
    // no waiting.
    m->show();
    ASSERT_NE(Probe(m).Comms(), nullptr);
    ASSERT_NE(Probe(m).Sender(), nullptr);
    // Two open servers match the two own addresses that start-up reports.
    EXPECT_EQ(Probe(m).Comms()->OpenServerCount(), 2);
    EXPECT_EQ(m->StatusPanel(3), QStringLiteral("Hálózati csatlakozások: 2"));
    EXPECT_TRUE(m->IsBusy());
    EXPECT_EQ(indicator(m), kLime);
    // The refresh starts with the "X" broadcast and, once it is idle, "V" was the last command
    // sent.
    EXPECT_EQ(Probe(m).LastCommand(), QStringLiteral("X"));
    // The panes that measure text are built right after that broadcast.
    EXPECT_TRUE(Control<QPlainTextEdit>(m, "Memo1")->isHidden());
    EXPECT_FALSE(Control<QTableView>(m, "ngrid_machine_list")->isColumnHidden(ColGateway));
    EXPECT_FALSE(Control<QTableView>(m, "ngrid_machine_list")->isColumnHidden(ColMask));
    EXPECT_TRUE(Control<QTableView>(m, "ngrid_machine_list")->isColumnHidden(ColMacHex));
    // The table is 139 taller and the info pane 139 lower than the 265 and 280 that the sums start
    // from, because the memo pane is hidden.
    EXPECT_EQ(Control<QTableView>(m, "ngrid_machine_list")->geometry(), QRect(8, 8, 833, 265 + 139));
    EXPECT_EQ(Control<QPlainTextEdit>(m, "mm_info")->geometry(), QRect(8, 280 + 139, 833, 49));
    EXPECT_EQ(Control<QLabel>(m, "StatusB1_1")->text(), QStringLiteral("IP: 10.77.0.1"));
    // Waits for the refresh to end; the idle colour and the last command are only defined after
    // that.
    ASSERT_TRUE(waitIdle(5000));
    EXPECT_EQ(indicator(m), kGreen);
    EXPECT_EQ(Probe(m).LastCommand(), QStringLiteral("V"));
    EXPECT_EQ(m->StatusPanel(0), QStringLiteral("Elem: 0"));
    EXPECT_TRUE(memoTexts().contains(QStringLiteral("Verzió lekérés")));

    // A second showing only starts another refresh.
    const TUDPComms *comms = Probe(m).Comms();
    const TTavoCommandSender *sender = Probe(m).Sender();
    m->hide();
    m->show();
    EXPECT_EQ(Probe(m).Comms(), comms);
    EXPECT_EQ(Probe(m).Sender(), sender);
    EXPECT_TRUE(m->IsBusy());
    EXPECT_TRUE(waitIdle(5000));
}

TEST_F(AppTest, PlainRepliesFollowTheLastCommand)
{
    create();
    Tf_main *m = main();
    // A discovery reply: "A", six dotted MAC pieces, then slash-separated fields; the fifth field,
    // "Owner", is what ends up in the owner column.
    const QByteArray reply = "A10.20.30.40.50.60/1001/N**IC/x/Owner/Name";
    struct Step {
        const char *lastCommand;
        const char *peer;
        QByteArray text;
        int rows;
        const char *pending; // the next step's name, "" for none
    };
    // Each row runs on the state the rows before it left.
    const Step steps[] = {
        {"V", "10.77.128.1", reply, 0, ""},                  // discovery reply during "V": ignored
        {"X", "10.77.128.1", reply, 1, ""},                  // merged
        {"X", "10.77.128.1", "AV 1.0", 1, ""},               // version reply during "X": ignored
        {"V", "10.77.128.99", "AV 9.9", 1, "SendDiscovery"}, // unknown address still asks for another pass
        {"V", "10.77.128.1", "AV 2.0", 1, "SendDiscovery"},
        {"X", "10.77.128.2", "A1.2.3.4.5/1001/N**IC/x/o/n", 1, "SendDiscovery"}, // five MAC pieces: rejected
        {"X", "10.77.128.2", "", 1, "SendDiscovery"},                            // empty datagram
    };
    // SendCommand sets the last command before each reply, and the reply is accepted only when it
    // fits that command; the table and the pending step carry over from row to row.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.text.toStdString());
        m->SendCommand(QString::fromLatin1(s.lastCommand), QStringLiteral("255.255.255.255"));
        m->HandlePlainReply(QString::fromLatin1(s.peer), s.text);
        EXPECT_EQ(Probe(m).Table().RowCount(), s.rows);
        EXPECT_EQ(Probe(m).PendingStepName(), QString::fromLatin1(s.pending));
    }
    // Row 0 keeps the address from the merged reply and takes the version from the later "AV 2.0"
    // reply from the same address.
    EXPECT_EQ(Probe(m).Table().Cell(0, ColVersion), QStringLiteral("AV 2.0"));
    EXPECT_EQ(Probe(m).Table().Cell(0, ColIp), QStringLiteral("10.77.128.1"));
    EXPECT_EQ(Probe(m).Table().Cell(0, ColOwner), QStringLiteral("Owner"));
    // The version replies in the steps leave this flag set.
    EXPECT_TRUE(Probe(m).VersionPassDone());
}

TEST_F(AppTest, SetIpRepliesChooseTheFollowUpAndTheLastOneDecides)
{
    create();
    Tf_main *m = main();
    // A command in the set-IP form; the replies below to it each pick the next step.
    m->SendCommand(QStringLiteral("A10.20.30.40.50.60//10.77.128.9|2a"), QStringLiteral("255.255.255.255"));
    // "D" asks for the password step.
    m->HandlePlainReply(QStringLiteral("10.77.128.1"), "D");
    EXPECT_EQ(Probe(m).PendingStepName(), QStringLiteral("AskPassword"));
    // An "A" from another device replaces it with a refresh.
    m->HandlePlainReply(QStringLiteral("10.77.128.2"), "A");
    EXPECT_EQ(Probe(m).PendingStepName(), QStringLiteral("StartRefresh"));
    // A later "Q" does not change the step chosen by the "A".
    m->HandlePlainReply(QStringLiteral("10.77.128.2"), "Q");
    EXPECT_EQ(Probe(m).PendingStepName(), QStringLiteral("StartRefresh"));
}

TEST_F(AppTest, NetworkDialogPaths)
{
    showAndWaitIdle();
    Tf_main *m = main();
    Tf_netparam *dlg = windows->f_netparam.get();
    // Computed anew on each call, so each check sees the dialog's current checkboxes.
    auto boxes = [&] { return dlg->findChildren<QCheckBox *>(); };
    // Leaves out cb_first; the other boxes stand for connections, and there are two of them.
    auto connectionBoxes = [&] {
        QList<QCheckBox *> out;
        for (QCheckBox *b : boxes())
            if (b != dlg->cb_first)
                out.append(b);
        return out;
    };
    ASSERT_EQ(connectionBoxes().size(), 2);
    // Created at start, the dialog gets its button icons at its first opening.
    EXPECT_TRUE(dlg->bbtn_set->icon().isNull());

    // "Vissza" after clearing the boxes changes nothing.
    OnNextModal([&](QWidget *) {
        EXPECT_FALSE(dlg->bbtn_set->icon().isNull());
        EXPECT_FALSE(dlg->bbtn_back->icon().isNull());
        for (QCheckBox *b : connectionBoxes()) {
            // Made before the dialog's other controls, they show with it.
            EXPECT_TRUE(b->isVisible());
            b->setChecked(false);
        }
        QTest::mouseClick(dlg->bbtn_back, Qt::LeftButton);
    });
    // Blocks in the dialog until the callback clicks "Vissza"; both endpoints stay open
    // afterwards.
    m->bbtn_netClick();
    EXPECT_EQ(Probe(m).Comms()->OpenServerCount(), 2);
    EXPECT_EQ(m->StatusPanel(3), QStringLiteral("Hálózati csatlakozások: 2"));

    // The next visit starts from the open endpoints; "Rendben" with all cleared closes everything.
    int checkedOnOpen = -1;
    // The boxes show the endpoints that are open when the dialog opens, so both are counted as
    // checked.
    OnNextModal([&](QWidget *) {
        checkedOnOpen = 0;
        for (QCheckBox *b : connectionBoxes()) {
            checkedOnOpen += b->isChecked() ? 1 : 0;
            b->setChecked(false);
        }
        QTest::mouseClick(dlg->bbtn_set, Qt::LeftButton);
    });
    // With every box cleared, "Rendben" closes all servers: ServerCount drops to 0, not just the
    // open count.
    m->bbtn_netClick();
    EXPECT_EQ(checkedOnOpen, 2);
    EXPECT_EQ(Probe(m).Comms()->ServerCount(), 0);
    EXPECT_EQ(m->StatusPanel(3), QStringLiteral("Hálózati csatlakozások: 0"));

    // Enter acts as "Rendben".
    OnNextModal([&](QWidget *w) {
        connectionBoxes().first()->setChecked(true);
        QTest::keyClick(w, Qt::Key_Return);
    });
    m->bbtn_netClick();
    // Answer 1 is what "Rendben" gives; the one checked box leaves one endpoint open.
    EXPECT_EQ(dlg->Answer(), 1);
    EXPECT_EQ(Probe(m).Comms()->OpenServerCount(), 1);
    EXPECT_EQ(m->StatusPanel(3), QStringLiteral("Hálózati csatlakozások: 1"));

    // "Rendben" without any change reopens the same endpoints.
    OnNextModal([&](QWidget *) { QTest::mouseClick(dlg->bbtn_set, Qt::LeftButton); });
    m->bbtn_netClick();
    EXPECT_EQ(Probe(m).Comms()->OpenServerCount(), 1);
    EXPECT_EQ(m->StatusPanel(3), QStringLiteral("Hálózati csatlakozások: 1"));
}

TEST_F(AppTest, RightClickChoosesThePopupByTheSelectedRow)
{
    create();
    Tf_main *m = main();
    // The two rows differ only in MAC, address and the eighth field; the row with "1000" there
    // gets the PopupMenuTavo menu.
    FeedDevices(m, {{QStringLiteral("1.2.3.4.5.6"), QStringLiteral("1001"), QStringLiteral("N**M*"), QString(), QString(),
                     QString(), QStringLiteral("10.77.128.1"), QString(), QString(), QString()}});
    FeedDevices(m, {{QStringLiteral("1.2.3.4.5.7"), QStringLiteral("1001"), QStringLiteral("N**M*"), QString(), QString(),
                     QString(), QStringLiteral("10.77.128.2"), QStringLiteral("1000"), QString(), QString()}});
    // With no row selected there is no popup at all.
    m->SelectRow(-1);
    EXPECT_EQ(m->PopupForSelectedRow(), nullptr);
    m->SelectRow(0);
    EXPECT_EQ(m->PopupForSelectedRow(), Control<QMenu>(m, "PopupMenu1"));
    m->SelectRow(1);
    EXPECT_EQ(m->PopupForSelectedRow(), Control<QMenu>(m, "PopupMenuTavo"));
    // The menu's own items first; what was added comes after a separator.
    const QStringList items1{QStringLiteral("MAC cím átállítás"), QString(), QStringLiteral("Eszköz weboldal megnyitás"),
                             QString(), QStringLiteral("Másolás")};
    const QStringList itemsTavo{QStringLiteral("Beállítások"), QString(), QStringLiteral("Eszköz weboldal megnyitás"), QString(),
                                QStringLiteral("Másolás")};
    QStringList got;
    for (QAction *a : Control<QMenu>(m, "PopupMenu1")->actions())
        got.append(a->text());
    EXPECT_EQ(got, items1);
    got.clear();
    for (QAction *a : Control<QMenu>(m, "PopupMenuTavo")->actions())
        got.append(a->text());
    EXPECT_EQ(got, itemsTavo);
}

TEST_F(AppTest, GridMouseRightClickDoubleClickAndRowSizing)
{
    showAndWaitIdle();
    Tf_main *m = main();
    auto *v = m->findChild<QTableView *>(QStringLiteral("ngrid_machine_list"));
    ASSERT_NE(v, nullptr);
    FeedDevices(m, {{QStringLiteral("1.2.3.4.5.6"), QStringLiteral("1001"), QStringLiteral("N**M*"), QString(), QString(),
                     QString(), QStringLiteral("10.77.128.1"), QString(), QString(), QString()}});
    FeedDevices(m, {{QStringLiteral("1.2.3.4.5.7"), QStringLiteral("1001"), QStringLiteral("N**M*"), QString(), QString(),
                     QString(), QStringLiteral("10.77.128.2"), QStringLiteral("1000"), QString(), QString()}});
    // Centre of column 2 in the given row, in viewport coordinates, for the simulated clicks.
    const auto cellCentre = [v](int row) { return v->visualRect(v->model()->index(row, 2)).center(); };
    // Closes whatever popup a click opened, so it cannot catch the next event, and returns it
    // (null if none) for the checks.
    const auto closePopup = [] {
        QWidget *popup = QApplication::activePopupWidget();
        if (popup)
            popup->close();
        return popup;
    };
    // Counts memo lines with this marker; the settings flow's first step writes one when it reads
    // the password.
    const auto passwordReads = [this] { return memoTexts().filter(QStringLiteral("CSYRE")).size(); };

    // No row selected: a right click selects nothing and opens no menu.
    m->SelectRow(-1);
    // A right click does not select the row under the mouse, so the selection stays -1 and no menu
    // opens.
    QTest::mouseClick(v->viewport(), Qt::RightButton, {}, cellCentre(1));
    EXPECT_EQ(closePopup(), nullptr);
    EXPECT_EQ(m->SelectedRow(), -1);

    // Row 0 (plain) selected: a right click on the TAVOW row still acts on row 0.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cellCentre(0));
    ASSERT_EQ(m->SelectedRow(), 0);
    // The menu is chosen by the selected row (0, plain), not by the row clicked (1, TAVOW).
    QTest::mouseClick(v->viewport(), Qt::RightButton, {}, cellCentre(1));
    EXPECT_EQ(closePopup(), Control<QMenu>(m, "PopupMenu1"));
    EXPECT_EQ(m->SelectedRow(), 0);

    // Only a left double click opens the settings flow (its first step reads the password).
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cellCentre(1));
    ASSERT_EQ(m->SelectedRow(), 1);
    const qsizetype before = passwordReads();
    // A right double click opens a popup, which is closed next; neither it nor the middle double
    // click may start the settings flow.
    QTest::mouseDClick(v->viewport(), Qt::RightButton, {}, cellCentre(1));
    closePopup();
    QTest::mouseDClick(v->viewport(), Qt::MiddleButton, {}, cellCentre(1));
    EXPECT_EQ(passwordReads(), before);
    EXPECT_EQ(m->SelectedRow(), 1);
    // Only the left double click adds a password read.
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cellCentre(1));
    EXPECT_EQ(passwordReads(), before + 1);

    // Dragging a row's lower border changes its height and nothing else.
    const int height = v->rowHeight(0);
    const QPoint border(cellCentre(0).x(), v->rowViewportPosition(0) + height);
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, border);
    QMouseEvent move(QEvent::MouseMove, QPointF(border + QPoint(0, 15)),
                     v->viewport()->mapToGlobal(QPointF(border + QPoint(0, 15))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &move);
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, border + QPoint(0, 15));
    // Only the dragged row changes height, and the selection set earlier stays on row 1.
    EXPECT_EQ(v->rowHeight(0), height + 15);
    EXPECT_EQ(v->rowHeight(1), height);
    EXPECT_EQ(m->SelectedRow(), 1);
}

TEST_F(AppTest, WebPageOnlyForADottedAddress)
{
    create();
    Tf_main *m = main();
    QStringList opened;
    // Replaces opening a browser with a recorder that reports success, so no real page opens.
    m->SetUrlOpener([&](const QString &url) {
        opened.append(url);
        return true;
    });
    FeedDevices(m, {{QStringLiteral("1.2.3.4.5.6"), QStringLiteral("1001"), QStringLiteral("N**M*"), QString(), QString(),
                     QString(), QStringLiteral("10.77.128.1"), QString(), QString(), QString()}});
    m->SelectRow(0);
    m->Weboldalmegnyitsa1Click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://10.77.128.1")});
    EXPECT_EQ(memoTexts().last(), QStringLiteral("Web ip: 10.77.128.1"));
    // A row whose address cell was never written cannot become a URL.
    FeedDevices(m, {{QStringLiteral("1.2.3.4.5.8"), QStringLiteral("1001"), QStringLiteral("N**M*"), QString(), QString(),
                     QString(), QStringLiteral("javascript:alert(1)"), QString(), QString(), QString()}});
    // Selects the row just added, whose address is not in dotted form; no URL is opened, so the
    // count stays at 1.
    m->SelectRow(Probe(m).Table().RowCount() - 1);
    m->Weboldalmegnyitsa1Click();
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AppTest, MacHexToggle)
{
    create();
    Tf_main *m = main();
    // The hex column appears next to the decimal one; the decimal column stays visible.
    m->sbtn_mac_hexClick();
    EXPECT_FALSE(Control<QTableView>(m, "ngrid_machine_list")->isColumnHidden(ColMacHex));
    EXPECT_EQ(Control<QPushButton>(m, "sbtn_mac_hex")->text(), QStringLiteral("MAC cím decimális"));
    EXPECT_TRUE(Control<QPushButton>(m, "sbtn_mac_hex")->isChecked());
    EXPECT_FALSE(Control<QTableView>(m, "ngrid_machine_list")->isColumnHidden(ColMac));
    m->sbtn_mac_hexClick();
    EXPECT_TRUE(Control<QTableView>(m, "ngrid_machine_list")->isColumnHidden(ColMacHex));
    EXPECT_EQ(Control<QPushButton>(m, "sbtn_mac_hex")->text(), QStringLiteral("MAC cím hexában"));
    EXPECT_FALSE(Control<QPushButton>(m, "sbtn_mac_hex")->isChecked());
}

TEST_F(AppTest, ExportWritesTheFileAndAFailureShowsTheError)
{
    create();
    Tf_main *m = main();
    QString target = dir.filePath(QStringLiteral("out.csv"));
    // Replaces the save dialog with a fixed path that the test can change between calls.
    m->SetExportFileNameSource([&] { return target; });
    // With no rows nothing is written, not even an empty file.
    m->bbtn_exportClick(); // empty table: nothing happens
    EXPECT_FALSE(QFile::exists(target));
    FeedDevices(
        m, {{QStringLiteral("1.2.3.4.5.6"), QStringLiteral("1001"), QStringLiteral("N**MC"), QString(), QStringLiteral("Kft"),
             QStringLiteral("Régi"), QStringLiteral("10.77.128.1"), QString(), QString(), QString()}});
    m->bbtn_exportClick();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One line per row: fields joined by " , " with a trailing " , " and CRLF, in one-byte
    // encoding. The MAC appears dotted and also in hex, each piece as two digits, e.g. 1.2.3.4.5.6
    // becomes 01:02:03:04:05:06.
    EXPECT_EQ(f.readAll(),
              QByteArray("MC , Kft , R\xE9gi , 1.2.3.4.5.6 , 01:02:03:04:05:06 , 10.77.128.1 , 1001 ,  , \xFAj ,  ,  ,  , \r\n"));

    // A path in a directory that does not exist, so writing fails and a message box shows the
    // error.
    target = dir.filePath(QStringLiteral("missing/dir/out.csv"));
    QString shown;
    // Accepts the box so the blocked export returns; the text only has to be non-empty.
    OnNextModal([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            shown = box->text();
            box->accept();
        }
    });
    m->bbtn_exportClick();
    EXPECT_FALSE(shown.isEmpty());
}

// Without a file name source the button asks with Qt's own save dialog: the
// program runs Qt's event loop, not GLib's, which a desktop theme's GTK
// dialog would need.
TEST_F(AppTest, ExportAsksWithQtsOwnSaveDialog)
{
    create();
    Tf_main *m = main();
    FeedDevices(
        m, {{QStringLiteral("1.2.3.4.5.6"), QStringLiteral("1001"), QStringLiteral("N**MC"), QString(), QStringLiteral("Kft"),
             QStringLiteral("Régi"), QStringLiteral("10.77.128.1"), QString(), QString(), QString()}});
    const QString target = dir.filePath(QStringLiteral("asked.csv"));
    bool asked = false;
    OnNextModal([&](QWidget *w) {
        auto *dlg = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dlg, nullptr);
        asked = true;
        EXPECT_EQ(dlg->objectName(), QStringLiteral("SaveD1"));
        EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave);
        // Both options have to be set: the Qt dialog instead of the platform one, and no overwrite
        // question of its own.
        EXPECT_TRUE(dlg->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(dlg->testOption(QFileDialog::DontConfirmOverwrite));
        // As a user would: the folder, then the name typed into the name
        // field. selectFile alone leaves the field as it is once the shown
        // dialog has given it the focus, and the dialog would then stay open.
        dlg->selectFile(target);
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QFileInfo(target).fileName());
        // accept is virtual, so even through QDialog* this runs the file dialog's own accept, the
        // check its save button makes.
        static_cast<QDialog *>(dlg)->accept(); // the save button's own check
    });
    // Clicks the button itself, so the handler is reached through the button's signal.
    Control<QPushButton>(m, "bbtn_export")->click();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(QFile::exists(target));
}

// Each step passes the peer, the bytes and the local endpoint that received them. A copy is an
// echo only when the same peer's same bytes were just seen on the other endpoint.
TEST_F(AppTest, EchoesThroughASecondEndpointAreDroppedOncePerCopy)
{
    create();
    Tf_main *m = main();
    const QString a = QStringLiteral("10.77.0.1");
    const QString b = QStringLiteral("10.78.0.1");
    const QString dev = QStringLiteral("10.77.128.5");
    const struct {
        const char *what;
        QString peer;
        QByteArray data;
        QString local;
        bool echo;
    } steps[] = {
        {"name answer", dev, "name", a, false},
        {"its echo", dev, "name", b, true},
        {"owner answer with the same bytes", dev, "name", a, false},
        {"the owner's echo, late", dev, "name", b, true},
        {"a resend answered through the second endpoint first", dev, "name", b, false},
        {"another device's identical bytes", QStringLiteral("10.77.128.6"), "name", b, false},
        {"new bytes", dev, "ver", b, false},
        {"echo of the new bytes", dev, "ver", a, true},
    };
    // Each echo uses up the copy it matches: "name" on a, then on b, is an echo, and the next
    // "name" on a starts anew. A copy from another peer or with new bytes is not an echo; the copy
    // of "ver" that came later, on a, is.
    for (const auto &s : steps)
        EXPECT_EQ(m->IsEchoFromAnotherEndpoint(s.peer, s.data, s.local), s.echo) << s.what;
}

// ------------------------------------------------ no usable adapter

namespace {

// Both the adapter report and the connection list write this same line.
const QString kNoAdapter = QStringLiteral("Hálózati adapter hiba: nincs IPv4 címmel rendelkező hálózati adapter");

// Encodes as the log does, so counts on raw log bytes match exactly.
QByteArray cp1250(const QString &text)
{
    QStringEncoder enc("windows-1250");
    return enc.encode(text);
}

// The main thread in a network namespace of its own that has nothing but a
// loopback (up, 127.0.0.1), for the test; it goes back afterwards.
class NoAdapterTest : public AppTest {
protected:
    // The base set-up runs first. The current namespace is kept open so TearDown can return to it;
    // then the thread moves into a new network namespace and its loopback is brought up.
    void SetUp() override
    {
        AppTest::SetUp();
        // Namespaces belong to a thread, so the thread's own entry is opened, not the process's.
        home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(home, 0);
        // Needs the right to create namespaces; without it SetUp fails here and the test does not
        // run.
        ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ifreq req{};
        std::strcpy(req.ifr_name, "lo");
        // The flags are read first and only IFF_UP is added, so the other loopback flags stay as
        // they were.
        EXPECT_EQ(::ioctl(fd, SIOCGIFFLAGS, &req), 0);
        req.ifr_flags |= IFF_UP;
        EXPECT_EQ(::ioctl(fd, SIOCSIFFLAGS, &req), 0);
        ::close(fd);
    }
    void TearDown() override
    {
        // The windows' sockets are closed while the thread is still in the namespace that owns
        // them, so setns comes after.
        AppTest::TearDown(); // the windows' sockets belong to the namespace
        if (home >= 0) {
            EXPECT_EQ(::setns(home, CLONE_NEWNET), 0);
            ::close(home);
        }
    }
    // -1 means no namespace was saved, and TearDown then skips the return.
    int home = -1;
};

} // namespace

TEST_F(NoAdapterTest, StartUpReportsItAndGoesOnWithoutEndpoints)
{
    // The explicit 5000 ms bounds the wait for the start-up refresh to end.
    showAndWaitIdle(5000);
    Tf_main *m = main();
    const QStringList memo = memoTexts();
    ASSERT_GE(memo.size(), 2);
    EXPECT_EQ(memo[0], QStringLiteral("Saját IP címek"));
    // With no host address the header is followed directly by the error instead of address lines.
    EXPECT_EQ(memo[1], kNoAdapter) << "no host address, and the adapter report ends with the error";
    // The same error appears twice, from the adapter report and from the connection list.
    EXPECT_EQ(memo.count(kNoAdapter), 2) << "the adapter report and the connection list each fail\n"
                                         << memo.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(logBytes().count(cp1250(kNoAdapter)), 2);
    EXPECT_EQ(m->StatusPanel(1), QStringLiteral("IP: "));
    EXPECT_EQ(m->StatusPanel(2), QStringLiteral("Maszk: "));
    EXPECT_EQ(m->StatusPanel(3), QStringLiteral("Hálózati csatlakozások: 0"));
    ASSERT_NE(Probe(m).Comms(), nullptr);
    // The endpoints object exists but holds no servers, so the status panel shows 0 connections.
    EXPECT_EQ(Probe(m).Comms()->ServerCount(), 0);
    // Without an own subnet every address counts as in the subnet.
    EXPECT_TRUE(m->IsInOwnSubnet(QStringLiteral("192.168.1.1"))) << "no own subnet: every device counts as local";

    // The window stays usable: another refresh runs and ends.
    Control<QPushButton>(m, "bbtn_refresh")->click();
    // The window stays usable after the failure: a refresh can still start and end.
    EXPECT_TRUE(waitIdle(5000));
}

// The kernel refuses the listing (no descriptor left for its netlink socket):
// the report carries the error code.
TEST_F(AppTest, AnAdapterListingThatFailsIsReportedWithItsErrorCode)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers need free file descriptors, which the tight limit below takes away.
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors (they probe memory through a pipe)";
#endif
    // The provider lowers the descriptor limit only while the adapter listing runs.
    SetAdapterProvider([] {
        rlimit old{};
        ::getrlimit(RLIMIT_NOFILE, &old);
        // Opening and closing a file finds the lowest free descriptor number.
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest);
        rlimit tight = old;
        // The soft limit becomes that number. For example, if 7 is the lowest free number, 0 to 6
        // are in use and no new descriptor fits below 7, so the listing's socket fails with
        // EMFILE.
        tight.rlim_cur = rlim_t(lowest);
        ::setrlimit(RLIMIT_NOFILE, &tight);
        // The guard restores the old limit when the lambda returns, after the listing has run.
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &old); });
        return PlatformAdapters();
    });
    // Resets the provider when the test ends, so later tests list the adapters in the usual way.
    const auto reset = qScopeGuard([] { SetAdapterProvider({}); });
    create();
    // The report has the library's error text followed by the numeric code in parentheses.
    const QString error =
        QStringLiteral("Hálózati adapter hiba: %1 (hibakód: %2)").arg(QString::fromLocal8Bit(std::strerror(EMFILE))).arg(EMFILE);
    const QStringList memo = memoTexts();
    // Exactly two lines: the header and the error, with no address or subnet lines after them.
    ASSERT_EQ(memo.size(), 2) << memo.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(memo[0], QStringLiteral("Saját IP címek"));
    EXPECT_EQ(memo[1], error);
    EXPECT_TRUE(logBytes().contains(cp1250(error)));
    // With no address found, the panel shows the label with nothing after it.
    EXPECT_EQ(main()->StatusPanel(1), QStringLiteral("IP: "));
}
