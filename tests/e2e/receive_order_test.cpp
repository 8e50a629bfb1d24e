// Replies that arrive while the main thread is busy elsewhere, and replies on
// two endpoints at once: each is handled in the order it arrived, and before
// a timer that fell due after it arrived, whatever kept the main thread busy.
#include "tests/e2e/e2e_fixture.h"

#include "tests/app/modal_steps_fixture.h"

#include "app/core/DeviceTable.h"

#include <QEvent>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <functional>

using namespace ardel;

namespace {

// Blocks the main thread for ms at the next turn of the event loop, once the
// handler that runs now has returned: as a big sort or a slow paint would.
void StallNextTurn(int ms)
{
    QTimer::singleShot(0, [ms] { QThread::msleep(static_cast<unsigned long>(ms)); });
}

// Calls fn whenever the watched widget becomes disabled: the window disables
// its button panel as an exchange starts, before anything is sent.
class OnDisabled : public QObject {
public:
    OnDisabled(QWidget *watched, std::function<void()> fn) : m_fn(std::move(fn)) { watched->installEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::EnabledChange && !static_cast<QWidget *>(o)->isEnabled())
            m_fn();
        return false;
    }

private:
    std::function<void()> m_fn;
};

} // namespace

class ReceiveOrderE2e : public E2eTest {
protected:
    QPushButton *button(const char *name) const { return main()->findChild<QPushButton *>(QString::fromLatin1(name)); }
    const TDeviceTableModel &table() const { return Probe(main()).Table(); }
    int rowOf(const char *ip) const { return table().FindDeviceRow(QString::fromLatin1(ip)); }

    void clickAndWait(const char *buttonName, int timeoutMs)
    {
        button(buttonName)->click();
        ASSERT_TRUE(testlan::pumpUntil([&] { return !button("bbtn_refresh")->isEnabled(); }, 2000)) << buttonName;
        ASSERT_TRUE(waitIdle(timeoutMs)) << buttonName;
    }
};

// A reply that arrived inside the reply window is merged even when the main
// thread was stalled past the window's end before it got to it: the row is
// listed by the first refresh and survives the next one.
TEST_F(ReceiveOrderE2e, AReplyThatArrivedDuringAStallStillCountsForItsReplyWindow)
{
    QJsonObject slow = PlainDevice("10.77.128.71", "0.26.75.12.240.2", "Kft", "Lassú", "AV 1");
    slow.insert(QStringLiteral("delay_ms"), 250);
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.70", "0.26.75.12.240.1", "Kft", "Gyors", "AV 1"), slow}));
    // Whenever the quick device's "X" reply is merged, the main thread is busy
    // for 700 ms: the slow reply (250 ms) arrives in the window, which ends
    // (500 ms after the quick reply) while the thread is still busy.
    create();
    int stalls = 0;
    const auto onChange = [&](int first, int last) {
        for (int r = first; r <= last; ++r)
            if (table().Cell(r, ColIp) == QStringLiteral("10.77.128.70") && Probe(main()).LastCommand() == QStringLiteral("X")) {
                ++stalls;
                StallNextTurn(700);
                return;
            }
    };
    QObject::connect(&table(), &QAbstractItemModel::rowsInserted, main(),
                     [&](const QModelIndex &, int first, int last) { onChange(first, last); });
    QObject::connect(&table(), &QAbstractItemModel::dataChanged, main(), [&](const QModelIndex &tl, const QModelIndex &br) {
        if (tl.column() <= ColIp && br.column() >= ColIp)
            onChange(tl.row(), br.row());
    });
    showAndWaitIdle(10000);
    ASSERT_GE(stalls, 1) << "the stall did not happen: the test proves nothing";
    EXPECT_GE(rowOf("10.77.128.71"), 0) << "the slow device's reply was lost to the stall";
    EXPECT_GE(rowOf("10.77.128.70"), 0);

    const int before = stalls;
    clickAndWait("bbtn_refresh", 10000);
    ASSERT_GT(stalls, before);
    EXPECT_GE(rowOf("10.77.128.71"), 0) << "the slow device's row was dropped by the refresh";
    EXPECT_EQ(table().RowCount(), 2);
}

// An answer to a TAVO request that arrived while the main thread was stalled
// past the 250 ms resend time is handled before the sender's timer: nothing
// is resent and each answer lands in its own cell.
TEST_F(ReceiveOrderE2e, ATavoAnswerThatArrivedDuringAStallIsNotResent)
{
    QJsonObject dev = PlainDevice("10.77.128.72", "0.26.75.12.240.3", "Kft", "Kazán", "AV 1");
    dev.insert(QStringLiteral("tavow"), 4072);
    dev.insert(QStringLiteral("mem_name"), QStringLiteral("Tavonév"));
    dev.insert(QStringLiteral("mem_owner"), QStringLiteral("Tulajdonos Kft"));
    ASSERT_TRUE(startDevices({dev}));
    showAndWaitIdle(8000);
    // Once the name answer is in, the owner request goes out at the end of
    // that handler; then the thread is busy for 400 ms while the owner answer
    // arrives and the resend time passes.
    bool stalled = false;
    QObject::connect(&table(), &QAbstractItemModel::dataChanged, main(), [&](const QModelIndex &tl, const QModelIndex &br) {
        if (stalled || tl.column() > ColDeviceName || br.column() < ColDeviceName)
            return;
        for (int r = tl.row(); r <= br.row(); ++r)
            if (table().Cell(r, ColDeviceName) == QStringLiteral("Tavonév")) {
                stalled = true;
                StallNextTurn(400);
                return;
            }
    });
    const qsizetype mark = sim.journal().size();
    clickAndWait("bbtn_tavorefresh", 15000);
    ASSERT_TRUE(stalled) << "the stall did not happen: the test proves nothing; name cell: "
                         << table().Cell(std::max(0, rowOf("10.77.128.72")), ColDeviceName).toStdString();
    // Name, owner and version requests, each sent once from the first address.
    QList<QByteArray> requests;
    for (const testlan::JournalEntry &e : sim.journal().mid(mark))
        if (e.src == QStringLiteral("10.77.0.1:1010") && e.dst == QStringLiteral("10.77.128.72:65500"))
            requests.append(e.data);
    EXPECT_EQ(requests.size(), 3) << "a request was resent although its answer had arrived";
    const int r = rowOf("10.77.128.72");
    ASSERT_GE(r, 0);
    EXPECT_EQ(table().Cell(r, ColDeviceName), QStringLiteral("Tavonév"));
    EXPECT_EQ(table().Cell(r, ColOwner), QStringLiteral("Tulajdonos Kft"));
}

// Two answers to one set-IP command, a "D" and then an "A", arrive on the two
// endpoints while the main thread is busy: they are handled in that order,
// so the last one decides and a refresh follows, not the password dialog.
class CrossEndpointOrderE2e : public ReceiveOrderE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(CrossEndpointOrderE2e, TheLaterAnswerOnAnotherEndpointDecides)
{
    // The same MAC on both segments: the command reaches both devices. The
    // one with a password answers "D" first; the other accepts a little later.
    const bool acceptOnSecond = GetParam();
    const char *acceptIp = acceptOnSecond ? "10.78.128.81" : "10.77.128.81";
    const char *refuseIp = acceptOnSecond ? "10.77.128.82" : "10.78.128.82";
    const char *newIp = acceptOnSecond ? "10.78.128.85" : "10.77.128.85";
    QJsonObject accepts = PlainDevice(acceptIp, "0.26.75.12.240.9", "Kft", "Elfogad", "AV 1");
    accepts.insert(QStringLiteral("delay_ms"), 80);
    QJsonObject refuses = PlainDevice(refuseIp, "0.26.75.12.240.9", "Kft", "Jelszavas", "AV 1");
    refuses.insert(QStringLiteral("delay_ms"), 50);
    refuses.insert(QStringLiteral("password"), QStringLiteral("titok"));
    // A third device on the refusing segment answers the refresh last. Were
    // the endpoints served in turn, one datagram each, the turn would then
    // begin with the accepting endpoint and hand over the "A" before the "D"
    // that arrived first.
    const char *lastIp = acceptOnSecond ? "10.77.128.83" : "10.78.128.83";
    QJsonObject last = PlainDevice(lastIp, "0.26.75.12.240.10", "Kft", "Utolsó", "AV 1");
    last.insert(QStringLiteral("delay_ms"), 120);
    ASSERT_TRUE(startDevices({accepts, refuses, last}));
    showAndWaitIdle(8000);
    const int row = rowOf(acceptIp);
    ASSERT_GE(row, 0);
    auto *grid = main()->findChild<QTableView *>(QStringLiteral("ngrid_machine_list"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, ColDeviceName)).center());
    ASSERT_EQ(grid->selectionModel()->selectedRows().value(0).row(), row);

    // The command goes out as the exchange starts; both answers (50 and 80
    // ms later) arrive while the thread is busy right after it.
    OnDisabled stall(main()->findChild<QWidget *>(QStringLiteral("pnl_buttons")), [] { StallNextTurn(300); });
    ModalSteps steps;
    steps.then("f_setip", [&](QWidget *d) { TypeAndEnter(d, "me_ip_addr", QString::fromLatin1(newIp)); });
    steps.start();
    button("bbtn_change_ip")->click();
    ASSERT_TRUE(testlan::pumpUntil([&] { return steps.done() || steps.failedStep() >= 0; }, 5000));
    ASSERT_TRUE(waitIdle(10000));
    EXPECT_TRUE(steps.unexpected().isEmpty()) << "after the accepting answer: " << steps.unexpected().join(u',').toStdString();
    EXPECT_GE(rowOf(newIp), 0) << "the refresh after the accepted command lists the device at its new address";
}

INSTANTIATE_TEST_SUITE_P(AcceptingEndpoint, CrossEndpointOrderE2e, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Second" : "First"; });
