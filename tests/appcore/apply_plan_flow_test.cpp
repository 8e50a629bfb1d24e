// The plan flow on a session without endpoints: the devices' answers are
// handed to the discovery exchange as the receive path hands them, so every
// outcome, the password rule, Cancel and the verifying refresh run on their
// real timers without a socket.
#include "app/core/ApplyPlanFlow.h"
#include "app/core/ArdelSession.h"
#include "app/core/DeviceTable.h"
#include "base/Cp1250.h"
#include "log/NaploComponent.h"
#include "net/Datagram.h"
#include "tavo/TavoWire.h"

#include <QHash>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ardel;

namespace {

// How a device answers the set-IP command naming it.
enum class Answer {
    Accept,              // "A"
    AcceptAfterPassword, // "D" until a password comes, then "A"
    Refuse,              // always "D"
    Silent,
};

// What the exchanges send, as it goes out (no socket): the set-IP commands
// with their passwords, which neither the log nor the last command keeps.
class TSentRecorder final : public TDatagramTransport {
public:
    // Decoded text of every datagram that went to the plain port, in the order it was sent.
    QStringList Plain;
    void BroadcastText(const QByteArray &text, quint16 port) override { record(text, port); }
    void SendText(const QString &, const QByteArray &text, quint16 port) override { record(text, port); }
    void SetOnDatagram(TDatagramEvent) override {}
    bool WaitingBefore(qint64) override { return false; }
    void AddTimer(TDueTimer *) override {}
    void RemoveTimer(TDueTimer *) override {}
    void TimerActed() override {}

private:
    void record(const QByteArray &text, quint16 port)
    {
        // Only the plain port is kept, since the set-IP commands with their passwords go out
        // there.
        if (port == wire::kPlainPort)
            Plain.append(FromCp1250(text));
    }
};

// One simulated device: its MAC, its address before the plan, how it answers, and the address it
// accepted.
struct Device {
    QString mac;
    QString ip;
    Answer answer = Answer::Accept;
    bool listedAfter = true; // answers the verifying refresh at its new address
    // Set only when the device accepts; the verifying refresh then answers from this address.
    QString newIp;
};

class PlanFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.Log().SetLogging(false);
        // The recorder takes the place of a socket, so commands go nowhere and answers are
        // injected by hand.
        session.Exchanges().AttachComms(&recorder, {});
        // Every logged message is kept; one starting "Parancs: A" is a set-IP command, and mid(9)
        // drops the "Parancs: " prefix, leaving "A<mac>/…".
        QObject::connect(&session, &TArdelSession::messageWritten, [this](const TClockStamp &, const QString &text) {
            lines.append(text);
            if (text.startsWith(QLatin1String("Parancs: A")))
                answerSetIp(text.mid(9));
        });
        // 20 ms after verifying starts, each device still listed answers the refresh, from its new
        // address if it accepted one, otherwise from its old address.
        QObject::connect(&session.ApplyPlanFlow(), &TApplyPlanFlow::verifying, [this] {
            // The refresh's "X" goes out right after this signal.
            QTimer::singleShot(20, [this] {
                for (const Device &d : devices)
                    if (d.listedAfter)
                        session.Exchanges().Discovery().OnPlainDatagram(
                            d.newIp.isEmpty() ? d.ip : d.newIp, ToCp1250(QStringLiteral("A%1/1001/N**I*/x/Kft/Gép").arg(d.mac)));
            });
        });
    }

    void addDevices(const QList<Device> &list)
    {
        devices = list;
        for (const Device &d : list)
            session.Table().MergeDeviceRow(DeviceRow{d.mac, QStringLiteral("1001"), QStringLiteral("N**I*"), QStringLiteral("x"),
                                                     QStringLiteral("Kft"), QStringLiteral("Gép"), d.ip, QString(), QString(),
                                                     QString()});
    }

    // The log shows the command with its password masked; the device reads
    // the one that went out.
    void answerSetIp(const QString &logged)
    {
        const QString mac = logged.mid(1, logged.indexOf(QLatin1Char('/')) - 1);
        // The answer is delayed so that it follows the command, and it reads the last plain
        // datagram because the log masks the password.
        QTimer::singleShot(10, [this, mac] {
            const QString command = recorder.Plain.value(recorder.Plain.size() - 1);
            sent.append(command);
            // An empty password field shows up as "//" between the MAC and the new address.
            const bool withPassword = !command.contains(QStringLiteral("//"));
            for (Device &d : devices) {
                if (d.mac != mac)
                    continue;
                const bool accept = d.answer == Answer::Accept || (d.answer == Answer::AcceptAfterPassword && withPassword);
                if (d.answer == Answer::Silent)
                    return;
                if (accept)
                    d.newIp = command.section(QLatin1Char('/'), -1).chopped(3);
                // The answer comes from the device's old address, since the plan has not moved it
                // yet.
                session.Exchanges().Discovery().OnPlainDatagram(d.ip, accept ? "A" : "D");
            }
        });
    }

    TPlanRow row(const Device &d, const char *newIp, const char *password = "") const
    {
        return TPlanRow{0, d.mac, d.ip, QString::fromLatin1(newIp), QString::fromLatin1(password)};
    }

    // With cancelAfterRows at -1 no cancel happens; with n, Cancel is called once row n has
    // finished. Returns the results carried by the single finished signal.
    QList<TPlanRowResult> run(const QList<TPlanRow> &rows, const QString &password, int cancelAfterRows = -1)
    {
        TApplyPlanFlow &flow = session.ApplyPlanFlow();
        QSignalSpy finished(&flow, &TApplyPlanFlow::finished);
        QSignalSpy started(&flow, &TApplyPlanFlow::rowStarted);
        const QMetaObject::Connection c =
            QObject::connect(&flow, &TApplyPlanFlow::rowFinished, [&](int index, const TPlanRowResult &) {
                if (index + 1 == cancelAfterRows)
                    flow.Cancel();
            });
        flow.Start(rows, password);
        EXPECT_TRUE(flow.Running());
        EXPECT_TRUE(finished.wait(30000)) << "the plan did not end";
        // Disconnected before returning, because the lambda captures this call's locals.
        QObject::disconnect(c);
        EXPECT_EQ(finished.size(), 1);
        EXPECT_FALSE(flow.Running());
        rowsStarted = int(started.size());
        return finished.isEmpty() ? QList<TPlanRowResult>() : finished.first().first().value<QList<TPlanRowResult>>();
    }

    // The set-IP commands as they went out.
    QStringList commandsTo(const QString &mac) const { return sent.filter(QLatin1Char('A') + mac + QLatin1Char('/')); }

    // Declared before the session, so it is destroyed after it.
    TSentRecorder recorder; // outlives the session, which lets go of it
    TArdelSession session{QString()};
    QList<Device> devices;
    QStringList lines;
    QStringList sent;
    int rowsStarted = 0;
};

TEST_F(PlanFlowTest, EachOutcomeAndTheVerifyingRefresh)
{
    const Device moves{QStringLiteral("0.26.75.12.9.1"), QStringLiteral("10.0.0.1")};
    const Device rowPassword{QStringLiteral("0.26.75.12.9.2"), QStringLiteral("10.0.0.2"), Answer::AcceptAfterPassword};
    const Device dialogPassword{QStringLiteral("0.26.75.12.9.3"), QStringLiteral("10.0.0.3"), Answer::AcceptAfterPassword};
    const Device refuses{QStringLiteral("0.26.75.12.9.4"), QStringLiteral("10.0.0.4"), Answer::Refuse};
    const Device silent{QStringLiteral("0.26.75.12.9.5"), QStringLiteral("10.0.0.5"), Answer::Silent};
    const Device gone{QStringLiteral("0.26.75.12.9.6"), QStringLiteral("10.0.0.6"), Answer::Accept, false};
    const Device stays{QStringLiteral("0.26.75.12.9.7"), QStringLiteral("10.0.0.7")};
    addDevices({moves, rowPassword, dialogPassword, refuses, silent, gone, stays});
    // Installed before the plan runs, so the test can check afterwards that the plan put back the
    // host's asker.
    TMacSetIpAsker hostAsker(session.Table(), QString(), QString(), QString());
    session.SetIpFlow().SetAsker(&hostAsker);

    const QList<TPlanRowResult> results =
        run({row(moves, "10.0.1.1"), row(rowPassword, "10.0.1.2", "sor"), row(dialogPassword, "10.0.1.3"),
             row(refuses, "10.0.1.4"), row(silent, "10.0.1.5"), row(gone, "10.0.1.6"), row(stays, "10.0.0.7")},
            QStringLiteral("mezo"));

    // One outcome per row, in the order given: the refusing device still answers "D" after the
    // password, the silent one never answers, and the one that vanishes is not found by the
    // refresh.
    const QList<TPlanOutcome> expected{TPlanOutcome::Moved,    TPlanOutcome::Moved,    TPlanOutcome::Moved,
                                       TPlanOutcome::Refused,  TPlanOutcome::NoAnswer, TPlanOutcome::NotFound,
                                       TPlanOutcome::Unchanged};
    ASSERT_EQ(results.size(), expected.size());
    for (qsizetype i = 0; i < results.size(); ++i)
        EXPECT_EQ(results.at(i).Outcome, expected.at(i)) << i << ": " << OutcomeText(results.at(i).Outcome).toStdString();
    // Every row started, including the one whose address stays the same.
    EXPECT_EQ(rowsStarted, 7);
    // A password only after a "D", and once: the row's, else the dialog's.
    EXPECT_EQ(commandsTo(moves.mac), QStringList{QStringLiteral("A0.26.75.12.9.1//10.0.1.1|2a")});
    EXPECT_EQ(commandsTo(rowPassword.mac),
              (QStringList{QStringLiteral("A0.26.75.12.9.2//10.0.1.2|2a"), QStringLiteral("A0.26.75.12.9.2/sor/10.0.1.2|2a")}));
    EXPECT_EQ(commandsTo(dialogPassword.mac),
              (QStringList{QStringLiteral("A0.26.75.12.9.3//10.0.1.3|2a"), QStringLiteral("A0.26.75.12.9.3/mezo/10.0.1.3|2a")}));
    EXPECT_EQ(commandsTo(refuses.mac),
              (QStringList{QStringLiteral("A0.26.75.12.9.4//10.0.1.4|2a"), QStringLiteral("A0.26.75.12.9.4/mezo/10.0.1.4|2a")}));
    EXPECT_TRUE(commandsTo(stays.mac).isEmpty()) << "nothing is sent for a device that keeps its address";
    // The log shows neither password.
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("mezo")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("/sor/")));
    // The host's own answers are back.
    EXPECT_EQ(session.SetIpFlow().Asker(), &hostAsker);
    // Resets the asker so the session does not keep a pointer to the local asker.
    session.SetIpFlow().SetAsker(nullptr);
}

TEST_F(PlanFlowTest, CancelStopsBeforeTheNextDeviceAndStillVerifies)
{
    const Device a{QStringLiteral("0.26.75.12.9.11"), QStringLiteral("10.0.0.11")};
    const Device b{QStringLiteral("0.26.75.12.9.12"), QStringLiteral("10.0.0.12")};
    const Device c{QStringLiteral("0.26.75.12.9.13"), QStringLiteral("10.0.0.13")};
    addDevices({a, b, c});
    QSignalSpy verifying(&session.ApplyPlanFlow(), &TApplyPlanFlow::verifying);
    // Cancels right after the first row finishes, so b and c are never sent a command.
    const QList<TPlanRowResult> results = run({row(a, "10.0.1.11"), row(b, "10.0.1.12"), row(c, "10.0.1.13")}, QString(), 1);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().Outcome, TPlanOutcome::Moved);
    EXPECT_TRUE(session.ApplyPlanFlow().Cancelled());
    EXPECT_EQ(rowsStarted, 1);
    // The verifying refresh still runs once after a cancel.
    EXPECT_EQ(verifying.size(), 1);
    EXPECT_TRUE(commandsTo(b.mac).isEmpty());
    EXPECT_TRUE(commandsTo(c.mac).isEmpty());
    // The refresh placed a at its new address in the table.
    EXPECT_GE(RowOfMac(session.Table(), a.mac, QStringLiteral("10.0.1.11")), 0);
}

} // namespace
