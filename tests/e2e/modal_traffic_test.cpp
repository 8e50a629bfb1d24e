// Dialogs that a device's answer opens: while they are open the other
// endpoints are heard and the dialog's own endpoint waits; after they close,
// every datagram is handled. The workstation listens on
// one address only, so that nothing reaches it through a second endpoint.
#include "tests/e2e/e2e_fixture.h"

#include "tests/app/modal_steps_fixture.h"
#include "tests/net/netns_fixture.h"

#include "app/core/DeviceTable.h"
#include "tavo/TavoCommandSender.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QPushButton>
#include <QRegularExpression>
#include <QHeaderView>
#include <QTableView>

#include <unistd.h>

#include <functional>

using namespace ardel;

namespace {

const QString kWs = QStringLiteral("10.77.0.1:1010");

QJsonObject TavoDevice(const char *ip, const char *mac, const char *name, int tavow, const char *password)
{
    QJsonObject d = PlainDevice(ip, mac, "Kft", name, "AV 1");
    d.insert(QStringLiteral("tavow"), tavow);
    d.insert(QStringLiteral("mem_password"), QString::fromLatin1(password));
    d.insert(QStringLiteral("restart_ms"), 300);
    return d;
}

} // namespace

class ModalTrafficE2e : public E2eTest {
protected:
    void TearDown() override
    {
        for (int fd : fds)
            ::close(fd);
        E2eTest::TearDown();
    }

    QTableView *grid() const { return main()->findChild<QTableView *>(QStringLiteral("ngrid_machine_list")); }
    QPushButton *button(const char *name) const { return main()->findChild<QPushButton *>(QString::fromLatin1(name)); }
    int rowOf(const char *ip) const { return Probe(main()).Table().FindDeviceRow(QString::fromLatin1(ip)); }

    // Through the network dialog, as a user would: only the first address stays selected.
    void listenOnFirstAddressOnly()
    {
        ModalSteps steps;
        steps.then("f_netparam", [](QWidget *d) {
            for (QCheckBox *box : d->findChildren<QCheckBox *>()) {
                if (box->accessibleName().isEmpty())
                    continue; // the template, never shown
                EXPECT_TRUE(box->isVisible()) << "a connection box shows with the dialog";
                if (box->accessibleName().contains(QStringLiteral("10.78.0.1")) && box->isChecked())
                    box->click();
            }
            PressButton(d, "bbtn_set");
        });
        steps.start();
        button("bbtn_net")->click();
        EXPECT_TRUE(steps.done()) << steps.failedStep();
    }

    void refreshAndWait(const char *buttonName, int timeoutMs)
    {
        button(buttonName)->click();
        ASSERT_TRUE(testlan::pumpUntil([&] { return button("bbtn_refresh")->isEnabled(); }, timeoutMs)) << buttonName;
        ASSERT_TRUE(waitIdle(timeoutMs));
    }

    void doubleClickRow(int row)
    {
        QTableView *v = grid();
        const QPoint at = v->visualRect(v->model()->index(row, 2)).center();
        // As the window system delivers it: a click, then the second press as a double click.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
    }

    QList<QByteArray> tavoSentSince(qsizetype at, const char *ip)
    {
        QList<QByteArray> out;
        for (const auto &e : sim.journal().mid(at))
            if (e.src == kWs && e.dst == QString::fromLatin1(ip) + QStringLiteral(":65500"))
                out.append(e.data);
        return out;
    }

    qsizetype journalMark() { return sim.journal().size(); }

    std::vector<int> fds;
};

TEST_F(ModalTrafficE2e, SettingsOpenedByTheDevicesAnswerAreSavedAndTheNetworkStaysAlive)
{
    ASSERT_TRUE(startDevices({TavoDevice("10.77.128.60", "0.26.75.12.230.1", "Szelep", 4060, "geheim"),
                              PlainDevice("10.77.128.61", "0.26.75.12.230.2", "Kft", "Mérő", "AV 1"),
                              PlainDevice("10.77.128.62", "0.26.75.12.230.3", "Kft", "Kazán", "AV 1")}));
    showAndWaitIdle(8000);
    listenOnFirstAddressOnly();
    refreshAndWait("bbtn_tavorefresh", 15000);
    const int r = rowOf("10.77.128.60");
    ASSERT_GE(r, 0);
    ASSERT_EQ(Probe(main()).Table().Cell(r, ColMask), QStringLiteral("255.255.0.0"));

    struct Case {
        const char *name;
        ModalSteps::Action onSettings;
        bool restartBox;
        QList<QByteArray> sent; // after the password read
        const char *logged;
    };
    const Case cases[] = {
        {"only the mask, saved",
         [](QWidget *d) { TypeAndEnter(d, "me_mask", QStringLiteral("255.255.255.0")); },
         false,
         {QByteArray("CETSN\xFF\xFF\xFF\x00", 9), QByteArray("CSYER")},
         "Beállítás mentés"},
        {"restart confirmed",
         [](QWidget *d) { PressButton(d, "bbtn_reset"); },
         true,
         {QByteArray("CSYRS")},
         "Újraindítás kértek"},
    };
    const QByteArray read("CSYRE\x61\x00\x1E", 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int row = rowOf("10.77.128.60");
        ASSERT_GE(row, 0);
        grid()->selectRow(row);
        const qsizetype j = journalMark();
        const int at = int(memoTexts().size());
        ModalSteps steps;
        steps
            .then("f_passw",
                  [](QWidget *d) {
                      testlan::pumpFor(400); // a person takes a while to type
                      TypeAndEnter(d, "em_passw", QStringLiteral("geheim"));
                  })
            .then("f_settings", c.onSettings);
        if (c.restartBox)
            steps.thenBox(QMessageBox::Ok);
        steps.start();
        doubleClickRow(row);
        ASSERT_TRUE(testlan::pumpUntil([&] { return steps.done() || steps.failedStep() >= 0; }, 6000));
        EXPECT_TRUE(steps.done()) << steps.failedStep();
        // The answers to what was sent are read and the sender stops: nothing is resent.
        testlan::pumpFor(1200);
        const QList<QByteArray> sent = tavoSentSince(j, "10.77.128.60");
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.first(), read);
        QList<QByteArray> after = sent;
        after.removeAll(read); // resent while the user typed: that is the sender's own pace
        EXPECT_EQ(after, c.sent);
        const QStringList memo = memoTexts().mid(at);
        EXPECT_TRUE(memo.contains(QString::fromUtf8(c.logged)));
        const qsizetype acks =
            memo.filter(QRegularExpression(QStringLiteral("^Received outer: .* from 10\\.77\\.128\\.60 on port 65500$"))).size();
        EXPECT_GE(acks, c.sent.size() + 1) << "the password answer and every acknowledgement are logged";
        if (c.restartBox)
            testlan::pumpFor(400); // the device's downtime
    }

    // The device took the new mask, and every device is still heard.
    refreshAndWait("bbtn_tavorefresh", 15000);
    ASSERT_GE(rowOf("10.77.128.60"), 0);
    EXPECT_EQ(Probe(main()).Table().Cell(rowOf("10.77.128.60"), ColMask), QStringLiteral("255.255.255.0"));
    refreshAndWait("bbtn_refresh", 8000);
    EXPECT_EQ(Probe(main()).Table().RowCount(), 3);
    for (const char *ip : {"10.77.128.60", "10.77.128.61", "10.77.128.62"})
        EXPECT_GE(rowOf(ip), 0) << ip;
}

// The password dialog opens inside the handler of the device's answer, so its
// endpoint is held while it is open: the sender resends the unanswered read
// and gives up, the answers and other datagrams of that endpoint wait, and
// are handled in order once the dialog has closed. The settings still save.
TEST_F(ModalTrafficE2e, WhileThePasswordDialogHoldsItsEndpointTheSenderGivesUpAndTheSettingsStillSave)
{
    ASSERT_TRUE(startDevices({TavoDevice("10.77.128.63", "0.26.75.12.230.4", "Szelep", 4063, "geheim"),
                              PlainDevice("10.77.128.64", "0.26.75.12.230.5", "Kft", "Mérő", "AV 1")}));
    showAndWaitIdle(8000);
    listenOnFirstAddressOnly();
    refreshAndWait("bbtn_tavorefresh", 15000);
    const int row = rowOf("10.77.128.63");
    ASSERT_GE(row, 0);
    grid()->selectRow(row);

    // Other devices talk to the held endpoint while the dialog is open.
    const char *talkers[] = {"10.77.128.90", "10.77.128.91"};
    std::vector<int> sockets;
    for (const char *ip : talkers) {
        // Not 65535: the emulator holds that port on every address.
        const int fd = nstest::DeviceUdpSocket(ip, 4000);
        ASSERT_GE(fd, 0) << ip;
        fds.push_back(fd);
        sockets.push_back(fd);
    }
    const auto talkerLine = [&](size_t i) {
        return QStringLiteral("Received outer: \"Z talker %1\" from %2 on port 4000").arg(i).arg(QString::fromLatin1(talkers[i]));
    };

    const qsizetype j = journalMark();
    const int at = int(memoTexts().size());
    QStringList memoWhileOpen;
    ModalSteps steps;
    steps
        .then("f_passw",
              [&](QWidget *d) {
                  for (size_t i = 0; i < sockets.size(); ++i)
                      nstest::SendTo(sockets[i], "10.77.0.1", 1010, QByteArray("Z talker ") + QByteArray::number(int(i)));
                  // Longer than the sender's three resends 250 ms apart.
                  testlan::pumpFor(1200);
                  memoWhileOpen = memoTexts().mid(at);
                  TypeAndEnter(d, "em_passw", QStringLiteral("geheim"));
              })
        .then("f_settings", [](QWidget *d) { TypeAndEnter(d, "me_mask", QStringLiteral("255.255.255.0")); });
    steps.start();
    doubleClickRow(row);
    ASSERT_TRUE(testlan::pumpUntil([&] { return steps.done() || steps.failedStep() >= 0; }, 8000));
    EXPECT_TRUE(steps.done()) << steps.failedStep();

    EXPECT_FALSE(memoWhileOpen.filter(QStringLiteral("Túl sok TAVOW hiba")).isEmpty())
        << "the sender gives up while the dialog is open";
    for (size_t i = 0; i < std::size(talkers); ++i)
        EXPECT_FALSE(memoWhileOpen.contains(talkerLine(i))) << "handled while its endpoint was held: " << i;
    // After the dialogs, what waited is handled, in the order it arrived.
    ASSERT_TRUE(testlan::pumpUntil([&] { return memoTexts().mid(at).contains(talkerLine(std::size(talkers) - 1)); }, 3000));
    const QStringList memo = memoTexts().mid(at);
    EXPECT_LT(memo.indexOf(talkerLine(0)), memo.indexOf(talkerLine(1)));

    // The read went out and was resent while the dialog was open; then the
    // change and the save, each acknowledged once.
    ASSERT_TRUE(testlan::pumpUntil([&] { return tavoSentSince(j, "10.77.128.63").contains(QByteArray("CSYER")); }, 3000));
    const QByteArray read("CSYRE\x61\x00\x1E", 8);
    QList<QByteArray> sent = tavoSentSince(j, "10.77.128.63");
    EXPECT_EQ(sent.count(read), TTavoCommandSender::kMaxSends) << "sent until the sender gave up, then no more";
    sent.removeAll(read);
    EXPECT_EQ(sent, (QList<QByteArray>{QByteArray("CETSN\xFF\xFF\xFF\x00", 9), QByteArray("CSYER")}));

    // The device took the new mask, and every device is still heard.
    refreshAndWait("bbtn_tavorefresh", 15000);
    ASSERT_GE(rowOf("10.77.128.63"), 0);
    EXPECT_EQ(Probe(main()).Table().Cell(rowOf("10.77.128.63"), ColMask), QStringLiteral("255.255.255.0"));
    refreshAndWait("bbtn_refresh", 8000);
    EXPECT_GE(rowOf("10.77.128.63"), 0);
    EXPECT_GE(rowOf("10.77.128.64"), 0);
}

// The password dialog opens for an answer that arrived while the main thread
// was busy during a refresh, and that the sender's resend timer found waiting
// when it fell due. While the dialog is open only its own endpoint waits: the
// other endpoint's refresh replies are merged, and the sender resends on time
// and gives up, as with any other dialog.
TEST_F(ModalTrafficE2e, AnAnswerFoundByATimersCatchUpOpensADialogThatHoldsOnlyItsOwnEndpoint)
{
    QJsonObject valve = TavoDevice("10.77.128.66", "0.26.75.12.230.6", "Szelep", 4066, "geheim");
    valve.insert(QStringLiteral("tavo_delay_ms"), 150); // its answer comes during the stall
    QJsonObject quick = PlainDevice("10.77.128.67", "0.26.75.12.230.7", "Kft", "Gyors", "AV 1");
    quick.insert(QStringLiteral("delay_ms"), 20); // its reply starts the stall
    QJsonArray devices{valve, quick};
    const char *far[] = {"10.78.128.71", "10.78.128.72", "10.78.128.73"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray mac = "0.26.75.12.231." + QByteArray::number(i + 1);
        QJsonObject d = PlainDevice(far[i], mac.constData(), "Kft", "Túloldal", "AV 1");
        // While the dialog is open, and within the reply window.
        d.insert(QStringLiteral("delay_ms"), 440 + 20 * i);
        devices.append(d);
    }
    ASSERT_TRUE(startDevices(devices));
    showAndWaitIdle(8000);
    refreshAndWait("bbtn_tavorefresh", 15000);
    const int row = rowOf("10.77.128.66");
    ASSERT_GE(row, 0);
    ASSERT_EQ(Probe(main()).Table().Cell(row, ColTavow), QStringLiteral("4066"));
    grid()->selectRow(row);
    // The valve is reached through the first address only, so that its answer
    // comes to one endpoint and the other endpoint carries the far segment.
    const auto ipRule = [](const char *verb) {
        return QProcess::execute(QStringLiteral("ip"), {QStringLiteral("rule"), QString::fromLatin1(verb), QStringLiteral("from"),
                                                        QStringLiteral("10.78.0.1"), QStringLiteral("to"),
                                                        QStringLiteral("10.77.128.66/32"), QStringLiteral("blackhole")});
    };
    ASSERT_EQ(ipRule("add"), 0);
    struct RuleGone {
        std::function<int(const char *)> drop;
        ~RuleGone() { drop("del"); }
    } ruleGone{ipRule};

    // The quick device's reply to the refresh keeps the main thread busy for
    // 400 ms: the valve's password answer arrives meanwhile and the sender's
    // resend time passes, so the answer is found by the sender's timer.
    QElapsedTimer clock;
    clock.start();
    qint64 stallFrom = -1;
    qint64 stallTo = -1;
    bool armed = false; // from the refresh's click on
    // After the TAVOW refresh only the valve is listed: the quick device's
    // reply inserts its row.
    const auto onRows = [&](int first, int last) {
        if (!armed || stallFrom >= 0)
            return;
        for (int r = first; r <= last; ++r) {
            if (Probe(main()).Table().Cell(r, ColIp) == QStringLiteral("10.77.128.67")) {
                stallFrom = clock.elapsed();
                QThread::msleep(400);
                stallTo = clock.elapsed();
                return;
            }
        }
    };
    QObject::connect(&Probe(main()).Table(), &QAbstractItemModel::rowsInserted, main(),
                     [&](const QModelIndex &, int first, int last) { onRows(first, last); });

    const qsizetype j = journalMark();
    const int at = int(memoTexts().size());
    qint64 dialogAt = -1;
    QStringList memoWhileOpen;
    QStringList farStatusWhileOpen;
    ModalSteps steps(8000);
    steps
        .then("f_passw",
              [&](QWidget *d) {
                  dialogAt = clock.elapsed();
                  // Longer than the sender's resends 250 ms apart and the far replies.
                  testlan::pumpFor(1300);
                  memoWhileOpen = memoTexts().mid(at);
                  for (const char *ip : far)
                      farStatusWhileOpen.append(Probe(main()).Table().Cell(rowOf(ip), ColListStatus));
                  TypeAndEnter(d, "em_passw", QStringLiteral("geheim"));
              })
        .then("f_settings", [](QWidget *d) { PressButton(d, "bbtn_back"); });
    steps.start();
    const qint64 clickAt = clock.elapsed();
    armed = true;
    button("bbtn_refresh")->click();
    doubleClickRow(row);
    ASSERT_TRUE(testlan::pumpUntil([&] { return steps.done() || steps.failedStep() >= 0; }, 10000));
    EXPECT_TRUE(steps.done()) << steps.failedStep();
    ASSERT_TRUE(waitIdle(15000));

    ASSERT_GE(stallFrom, 0) << "the stall did not happen: the test proves nothing";
    const QList<testlan::JournalEntry> journal = sim.journal().mid(j);
    const auto sent = [&](const QString &src, const QString &dst, const QByteArray &data) {
        for (const testlan::JournalEntry &e : journal)
            if (e.src == src && e.dst == dst && (data.isEmpty() || e.data == data))
                return e.timeMs;
        return qint64(-1);
    };
    const QByteArray read("CSYRE\x61\x00\x1E", 8);
    // On the emulator's clock: the refresh's broadcast and the first read;
    // the answer leaves the valve 150 ms after the read.
    const qint64 xAt = sent(kWs, QStringLiteral("255.255.255.255:65535"), QByteArray());
    const qint64 readAt = sent(kWs, QStringLiteral("10.77.128.66:65500"), read);
    ASSERT_GE(xAt, 0);
    ASSERT_GE(readAt, 0);
    EXPECT_GT(clickAt + readAt - xAt + 150, stallFrom) << "the answer arrived before the stall: the test proves nothing";
    EXPECT_GE(dialogAt, stallTo);

    QList<qint64> readsAt;
    for (const testlan::JournalEntry &e : journal)
        if (e.src == kWs && e.dst == QStringLiteral("10.77.128.66:65500") && e.data == read)
            readsAt.append(clickAt + e.timeMs - xAt);
    ASSERT_EQ(readsAt.size(), TTavoCommandSender::kMaxSends) << "sent until the sender gave up, then no more";
    for (qsizetype i = 1; i < readsAt.size(); ++i) {
        EXPECT_LT(readsAt[i], dialogAt + 1300) << "resent while the dialog was open: " << i;
        if (i > 1) {
            EXPECT_GE(readsAt[i] - readsAt[i - 1], TTavoCommandSender::kRetryMs - 10) << "never early: " << i;
        }
    }
    EXPECT_FALSE(memoWhileOpen.filter(QStringLiteral("Túl sok TAVOW hiba")).isEmpty())
        << "the sender gives up while the dialog is open";
    // Listed anew by this refresh (the TAVOW refresh listed the valve alone).
    for (qsizetype i = 0; i < farStatusWhileOpen.size(); ++i)
        EXPECT_EQ(farStatusWhileOpen[i], QStringLiteral("új")) << "merged while the dialog was open: " << far[i];
}

TEST_F(ModalTrafficE2e, TheSelectedDeviceStaysSelectedWhenManyRunsOfRowsDisappear)
{
    // Every other device falls silent: more than thirty separate runs of rows go at once.
    QJsonArray all;
    QJsonArray half;
    for (int i = 0; i < 80; ++i) {
        const QByteArray ip = "10.77.129." + QByteArray::number(i + 1);
        const QByteArray mac = "0.26.75.13.1." + QByteArray::number(i + 1);
        const QJsonObject d = PlainDevice(ip.constData(), mac.constData(), "Kft", "Dev", "AV 1");
        all.append(d);
        if (i % 2 == 0)
            half.append(d);
    }
    ASSERT_TRUE(startDevices(all));
    showAndWaitIdle(8000);
    ASSERT_EQ(Probe(main()).Table().RowCount(), 80);
    const int r = rowOf("10.77.129.41");
    ASSERT_GE(r, 0);
    QTableView *v = grid();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(r, 2)).center());
    ASSERT_EQ(main()->SelectedRow(), r);

    ASSERT_TRUE(startDevices(half));
    refreshAndWait("bbtn_refresh", 8000);
    ASSERT_EQ(Probe(main()).Table().RowCount(), 40);
    const int now = main()->SelectedRow();
    ASSERT_GE(now, 0);
    EXPECT_EQ(Probe(main()).Table().Cell(now, ColIp), QStringLiteral("10.77.129.41"));
    EXPECT_EQ(Probe(main()).Table().Cell(now, ColMac), QStringLiteral("0.26.75.13.1.41"));

    // A header click sorts by another column: the device stays selected.
    QTest::mouseClick(v->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(v->horizontalHeader()->sectionViewportPosition(ColMac) + 5, 5));
    const int sorted = main()->SelectedRow();
    ASSERT_GE(sorted, 0);
    EXPECT_EQ(Probe(main()).Table().Cell(sorted, ColIp), QStringLiteral("10.77.129.41"));
}
