// The address assignment against the device emulator: the button opens the
// dialog, the user checks devices, types a start address and the password,
// the preview flags an address another device holds before anything is
// sent, and "Alkalmaz" sends the plan one device at a time and verifies it
// with one refresh.
#include "tests/e2e/e2e_fixture.h"

#include "tests/app/modal_steps_fixture.h" // TypeAndEnter

#include "app/core/ApplyPlanFlow.h"
#include "app/core/DeviceTable.h"
#include "app/frm_iprange.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>

using namespace ardel;

namespace {

// Exact source string that setIpSent matches against each journal entry, so only commands from
// this workstation address and port are counted.
const QString kWs = QStringLiteral("10.77.0.1:1010");
// The one password the devices ask for; the tests later check that it never shows up in the log,
// the memo texts or the saved report.
const QString kPassword = QStringLiteral("titok");

// Takes the device object by value and returns the changed copy, so callers must assign the result
// back, as in d = With(d, ...).
QJsonObject With(QJsonObject d, const char *key, const QJsonValue &value)
{
    d.insert(QString::fromLatin1(key), value);
    return d;
}

// Dotted-decimal MAC whose last byte is i, e.g. Mac(18) gives "0.26.75.12.20.18"; the shared
// prefix "0.26.75.12.20." is what the dialog's filter later matches, and it excludes the
// outsider's "0.26.75.12.21.1".
QString Mac(int i)
{
    return QStringLiteral("0.26.75.12.20.%1").arg(i);
}

// A row with no item yields an empty string, so the list always has rowCount entries and index i
// stays row i.
QStringList Column(const QTableWidget *g, int column)
{
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r)
        out.append(g->item(r, column) ? g->item(r, column)->text() : QString());
    return out;
}

void Click(QWidget *dialog, const char *name)
{
    // When no button by that name is found the click is skipped, so calling Click on a dialog that
    // lacks the button does nothing.
    auto *b = Control<QAbstractButton>(dialog, name);
    if (b)
        QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

// Adds to the e2e fixture a filter over the emulator journal and a runner that opens the address
// dialog and drives it from inside its modal loop.
class IpRangeE2e : public E2eTest {
protected:
    // Plain commands from the first workstation address, as text.
    QStringList setIpSent() const
    {
        QStringList out;
        // Keeps journal order and only entries to port 65535 whose bytes begin with 'A', the form
        // "A<mac>/<password>/<ip>|2a" the tests expect.
        for (const testlan::JournalEntry &e : sim.journal())
            if (e.src == kWs && e.dst.endsWith(QStringLiteral(":65535")) && e.bytes.startsWith('A'))
                out.append(QString::fromLatin1(e.bytes));
        return out;
    }
    // Clicks the button column's new button and runs steps in the dialog it opens.
    void inDialog(const std::function<void(QWidget *)> &steps, bool byShortcut = false)
    {
        // The steps run long (the plan is sent from inside them): a watcher
        // that closes what it does not expect would close the dialog.
        QString opened;
        // Registered before the click, because the dialog runs modally from that click and the
        // steps must run inside its loop.
        OnNextModal(
            [&](QWidget *d) {
                opened = d->objectName();
                steps(d);
                // If the steps return early, e.g. after a failed ASSERT, Back closes the dialog so
                // the opening click can return.
                if (d->isVisible())
                    Click(d, "bbtn_back");
            },
            10000);
        // Ctrl+K on the main window opens the same dialog; the window is activated first so the
        // key event goes where the shortcut lives.
        if (byShortcut) {
            main()->activateWindow();
            QTest::keyClick(main(), Qt::Key_K, Qt::ControlModifier);
        } else {
            QTest::mouseClick(Control<QPushButton>(main(), "bbtn_iprange"), Qt::LeftButton);
        }
        EXPECT_EQ(opened, QStringLiteral("f_iprange"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
};

TEST_F(IpRangeE2e, FiftyDevicesGetConsecutiveAddressesAfterTheFlaggedStartIsChanged)
{
    // 50 devices to renumber: every seventh asks for the password, one never
    // answers the command; one device outside the plan holds 10.77.130.5.
    QJsonArray devices;
    QList<int> withPassword;
    // Index of the device flagged setip_silent: it receives the command but never answers it.
    const int silent = 18;
    for (int i = 0; i < 50; ++i) {
        const QByteArray ip = "10.77.128." + QByteArray::number(10 + i);
        QJsonObject d = PlainDevice(ip.constData(), Mac(i).toLatin1().constData(), "Kft", "Gép", "AV 1");
        // i % 7 == 3 selects indices 3, 10, 17, 24, 31, 38 and 45, seven devices with a password.
        if (i % 7 == 3) {
            d = With(d, "password", kPassword);
            withPassword.append(i);
        }
        if (i == silent)
            d = With(d, "setip_silent", true);
        devices.append(d);
    }
    devices.append(PlainDevice("10.77.130.5", "0.26.75.12.21.1", "Kft", "Idegen", "AV 1"));
    ASSERT_TRUE(startDevices(devices));
    showAndWaitIdle(15000);
    ASSERT_EQ(table().RowCount(), 51);
    // Baseline count, so that only commands sent by the dialog are compared below.
    const qsizetype sentBefore = setIpSent().size();

    QString reportPath = QDir(dir.path()).filePath(QStringLiteral("report.csv"));
    QStringList flaggedStates;
    bool applyWhileFlagged = true;
    QStringList finalStates;
    QString summary;
    inDialog([&](QWidget *d) {
        auto *dlg = qobject_cast<Tf_iprange *>(d);
        ASSERT_NE(dlg, nullptr);
        // The file dialog's answer (no native dialog in a test).
        dlg->SetFileNameSource([&](bool save, const QString &) { return save ? reportPath : QString(); });
        auto *preview = Control<QTableWidget>(d, "ngrid_preview");
        auto *devicesGrid = Control<QTableWidget>(d, "ngrid_devices");
        ASSERT_TRUE(preview && devicesGrid);
        EXPECT_EQ(devicesGrid->rowCount(), 51);

        // The filter narrows the list to the fifty; "Mind" checks what it shows.
        TypeAndEnter(d, "em_filter", QStringLiteral("0.26.75.12.20."));
        Click(d, "cb_all");
        TypeAndEnter(d, "em_filter", QString());
        TypeAndEnter(d, "em_passw", kPassword);
        TypeAndEnter(d, "me_start", QStringLiteral("10.77.130.1"));
        ASSERT_EQ(preview->rowCount(), 50);
        flaggedStates = Column(preview, Tf_iprange::PrevState);
        // Read while row 4 is flagged; expected to be disabled.
        applyWhileFlagged = Control<QPushButton>(d, "bbtn_apply")->isEnabled();

        // Another start clears the flag; "Alkalmaz" sends the plan.
        TypeAndEnter(d, "me_start", QStringLiteral("10.77.131.1"));
        EXPECT_EQ(Column(preview, Tf_iprange::PrevNewIp).value(49), QStringLiteral("10.77.131.50"));
        ASSERT_TRUE(Control<QPushButton>(d, "bbtn_apply")->isEnabled());
        Click(d, "bbtn_apply");
        EXPECT_FALSE(Control<QPushButton>(d, "bbtn_back")->isEnabled()) << "the dialog stays while the plan runs";
        auto *report = Control<QPushButton>(d, "bbtn_report");
        // Generous timeout, since the fifty devices are sent one after another.
        ASSERT_TRUE(testlan::pumpUntil([&] { return report->isEnabled(); }, 120000)) << "the plan did not end";
        EXPECT_EQ(Control<QProgressBar>(d, "pbar_progress")->value(), 50);
        finalStates = Column(preview, Tf_iprange::PrevState);
        summary = Control<QLabel>(d, "lbl_summary")->text();
        Click(d, "bbtn_report");
    });

    // The preview flagged the one row whose address the outsider holds, and nothing went out.
    ASSERT_EQ(flaggedStates.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(flaggedStates.at(i).startsWith(QStringLiteral("foglalt: 0.26.75.12.21.1")), i == 4)
            << i << ": " << flaggedStates.at(i).toStdString();
    EXPECT_FALSE(applyWhileFlagged);

    // Each device in turn; a password only after a device's "D".
    const QStringList sent = setIpSent().mid(sentBefore);
    for (int i = 0; i < 50; ++i) {
        // Every device gets the command without a password; a device that asks for one must also
        // get the form with kPassword, and no other device may.
        const QString plain = QStringLiteral("A%1//10.77.131.%2|2a").arg(Mac(i)).arg(i + 1);
        const QString withPw = QStringLiteral("A%1/%2/10.77.131.%3|2a").arg(Mac(i), kPassword).arg(i + 1);
        EXPECT_TRUE(sent.contains(plain)) << i;
        EXPECT_EQ(sent.contains(withPw), withPassword.contains(i)) << i;
    }
    // The first device's command precedes the last one's, showing the devices are sent in order.
    EXPECT_LT(sent.indexOf(QStringLiteral("A%1//10.77.131.1|2a").arg(Mac(0))),
              sent.indexOf(QStringLiteral("A%1//10.77.131.50|2a").arg(Mac(49))));

    // Outcomes after the verifying refresh: the silent device did not answer.
    ASSERT_EQ(finalStates.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(finalStates.at(i), i == silent ? QStringLiteral("nincs válasz") : QStringLiteral("áthelyezve")) << i;
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Kész: 49 áthelyezve"))) << summary.toStdString();
    // After the verifying refresh each moved MAC sits in a row at its new address; the silent
    // device has no such row.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(RowOfMac(table(), Mac(i), QStringLiteral("10.77.131.%1").arg(i + 1)) >= 0, i != silent) << i;

    // The client's report.
    QFile f(reportPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray reportBytes = f.readAll();
    EXPECT_FALSE(reportBytes.contains(kPassword.toLatin1()));
    // Splitting on \r?\n accepts both line endings.
    const QStringList lines =
        QString::fromUtf8(reportBytes).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    // One header line plus one line per planned device.
    ASSERT_EQ(lines.size(), 51);
    EXPECT_EQ(lines.at(0), QStringLiteral("mac,old_ip,new_ip,outcome"));
    EXPECT_EQ(lines.filter(QStringLiteral(",moved")).size(), 49);
    EXPECT_EQ(lines.at(silent + 1),
              QStringLiteral("%1,10.77.128.%2,10.77.131.%3,no-answer").arg(Mac(silent)).arg(10 + silent).arg(silent + 1));

    // The password reached the devices only.
    EXPECT_FALSE(logBytes().contains(kPassword.toLatin1()));
    EXPECT_FALSE(memoTexts().join(u'\n').contains(kPassword));
}

TEST_F(IpRangeE2e, CancelStopsBeforeTheNextDeviceAndReportsWhatWasDone)
{
    QJsonArray devices;
    for (int i = 0; i < 6; ++i) {
        const QByteArray ip = "10.77.128." + QByteArray::number(60 + i);
        devices.append(PlainDevice(ip.constData(), Mac(i).toLatin1().constData(), "Kft", "Gép", "AV 1"));
    }
    ASSERT_TRUE(startDevices(devices));
    showAndWaitIdle(8000);
    ASSERT_EQ(table().RowCount(), 6);
    const qsizetype sentBefore = setIpSent().size();

    QStringList states;
    QString summary;
    inDialog(
        [&](QWidget *d) {
            auto *preview = Control<QTableWidget>(d, "ngrid_preview");
            ASSERT_NE(preview, nullptr);
            Click(d, "cb_all");
            TypeAndEnter(d, "me_start", QStringLiteral("10.77.132.1"));
            ASSERT_EQ(preview->rowCount(), 6);
            Click(d, "bbtn_apply");
            // Cancelled while the second device's reply window is open.
            ASSERT_TRUE(testlan::pumpUntil(
                [&] { return preview->item(1, Tf_iprange::PrevState)->text() == QStringLiteral("küldés…"); }, 10000));
            Click(d, "bbtn_cancel");
            auto *report = Control<QPushButton>(d, "bbtn_report");
            ASSERT_TRUE(testlan::pumpUntil([&] { return report->isEnabled(); }, 30000));
            states = Column(preview, Tf_iprange::PrevState);
            summary = Control<QLabel>(d, "lbl_summary")->text();
        },
        true);
    EXPECT_EQ(states, (QStringList{QStringLiteral("áthelyezve"), QStringLiteral("áthelyezve"), QStringLiteral("kihagyva"),
                                   QStringLiteral("kihagyva"), QStringLiteral("kihagyva"), QStringLiteral("kihagyva")}));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Megszakítva: 2 áthelyezve"))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral("4 kihagyva"))) << summary.toStdString();
    // Exactly two commands left the workstation after the cancel.
    EXPECT_EQ(setIpSent().size() - sentBefore, 2);
    EXPECT_GE(RowOfMac(table(), Mac(1), QStringLiteral("10.77.132.2")), 0);
    // The third device was skipped, so it is still found at its old address.
    EXPECT_GE(RowOfMac(table(), Mac(2), QStringLiteral("10.77.128.62")), 0);
}

TEST_F(IpRangeE2e, APlanFileLoadsWithItsPasswordsAndSavesWithout)
{
    ASSERT_TRUE(startDevices(
        {With(PlainDevice("10.77.128.70", "0.26.75.12.20.70", "Kft", "A", "AV 1"), "password", QStringLiteral("kulcs")),
         PlainDevice("10.77.128.71", "0.26.75.12.20.71", "Kft", "B", "AV 1")}));
    showAndWaitIdle(8000);
    ASSERT_EQ(table().RowCount(), 2);
    const QString bad = QDir(dir.path()).filePath(QStringLiteral("bad.csv"));
    const QString plan = QDir(dir.path()).filePath(QStringLiteral("plan.csv"));
    const QString saved = QDir(dir.path()).filePath(QStringLiteral("saved.csv"));
    // The bad plan's second line has an octet of 300; the good plan uses CRLF, a password column,
    // and an empty password on its second row.
    for (const auto &[path, text] : {std::pair{bad, QByteArray("mac,ip\n0.26.75.12.20.70,10.77.133.300\n")},
                                     std::pair{plan, QByteArray("mac,ip,password\r\n0.26.75.12.20.70,10.77.133.1,kulcs\r\n"
                                                                "0.26.75.12.20.71,10.77.133.2,\r\n")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const qsizetype sentBefore = setIpSent().size();

    QString boxText;
    QStringList newIps, states;
    QString summaryLoaded;
    inDialog([&](QWidget *d) {
        auto *dlg = qobject_cast<Tf_iprange *>(d);
        ASSERT_NE(dlg, nullptr);
        // Captured by reference, so setting next to plan before the second load changes what that
        // load receives.
        QString next = bad;
        dlg->SetFileNameSource([&](bool save, const QString &) { return save ? saved : next; });
        auto *preview = Control<QTableWidget>(d, "ngrid_preview");
        // A plan with a fault is refused with its line; the preview stays empty.
        QTimer::singleShot(0, d, [&] {
            testlan::pumpUntil([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; }, 5000);
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxText = box->text();
                box->accept();
            }
        });
        Click(d, "bbtn_load");
        EXPECT_EQ(preview->rowCount(), 0);
        next = plan;
        Click(d, "bbtn_load");
        newIps = Column(preview, Tf_iprange::PrevNewIp);
        summaryLoaded = Control<QLabel>(d, "lbl_summary")->text();
        Click(d, "bbtn_save");
        Click(d, "bbtn_apply");
        auto *report = Control<QPushButton>(d, "bbtn_report");
        ASSERT_TRUE(testlan::pumpUntil([&] { return report->isEnabled(); }, 30000));
        states = Column(preview, Tf_iprange::PrevState);
    });
    EXPECT_TRUE(boxText.contains(QStringLiteral("line 2"))) << boxText.toStdString();
    EXPECT_EQ(newIps, (QStringList{QStringLiteral("10.77.133.1"), QStringLiteral("10.77.133.2")}));
    EXPECT_TRUE(summaryLoaded.contains(QStringLiteral("betöltött terv"))) << summaryLoaded.toStdString();
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The saved plan drops the password column and writes CRLF endings.
    EXPECT_EQ(f.readAll(), QByteArray("mac,ip\r\n0.26.75.12.20.70,10.77.133.1\r\n0.26.75.12.20.71,10.77.133.2\r\n"))
        << "the saved plan holds no password";
    // The row's password went to the device that asked, though the field was empty.
    EXPECT_TRUE(setIpSent().mid(sentBefore).contains(QStringLiteral("A0.26.75.12.20.70/kulcs/10.77.133.1|2a")));
    EXPECT_EQ(states, (QStringList{QStringLiteral("áthelyezve"), QStringLiteral("áthelyezve")}));
    EXPECT_FALSE(logBytes().contains("kulcs"));
}
