// The device-configuration flows against the device emulator: the set-IP
// broadcast with its password step, the settings and restart of a TAVO
// device, and the MAC change over TCP.
#include "tests/e2e/e2e_fixture.h"

#include "tests/app/modal_steps_fixture.h"

#include "app/core/DeviceTable.h"
#include "config/AddressEdit.h"
#include "base/Cp1250.h"
#include "config/ByteSpinEdit.h"
#include "log/NaploComponent.h"
#include "log/SqliteTableSink.h"
#include "tavo/TavoCommandSender.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QUdpSocket>

#include <memory>

using namespace ardel;

namespace {

// Drives the main window end to end against emulated LAN devices, reading what went on the wire
// from the emulator's journal and what the window logged from its memo pane. Each test first takes
// a journal mark and a memo mark, then compares only the entries added after them, so earlier
// discovery and refresh traffic stays out of the checks. Dialogs are answered by ModalSteps
// chains, armed before the triggering click in the order the dialogs are expected to open, and
// checked through done, failedStep and unexpected once the flow ends. kWs is the workstation
// address and port that the journal filters treat as the sender of the application's commands.
const QString kWs = QStringLiteral("10.77.0.1:1010");

// Takes the device description by value, so the caller's object is left unchanged and calls can
// sit inside a braced list of devices; an existing key is overwritten by QJsonObject::insert.
QJsonObject With(QJsonObject d, const char *key, const QJsonValue &value)
{
    d.insert(QString::fromLatin1(key), value);
    return d;
}

// Consecutive repeats (resends) count once.
QList<QByteArray> Unique(const QList<QByteArray> &in)
{
    // Only a value equal to the one just kept is dropped. For example a, a, b, a gives a, b, a, so
    // a command sent again later in the flow still shows up.
    QList<QByteArray> out;
    for (const QByteArray &b : in)
        if (out.isEmpty() || out.last() != b)
            out.append(b);
    return out;
}

} // namespace

class ConfigE2e : public E2eTest {
protected:
    // Looks the address up by IP in the device table; a negative row means the address is not
    // listed.
    int rowOf(const char *ip) const { return Probe(main()).Table().FindDeviceRow(QString::fromLatin1(ip)); }
    // Succeeds only when the address is listed and the window really moved its selection to that
    // row; an unlisted address passes -1 on to SelectRow.
    bool select(const char *ip)
    {
        const int r = rowOf(ip);
        main()->SelectRow(r);
        return r >= 0 && main()->SelectedRow() == r;
    }
    // Journal length as a mark: journalSince(mark) returns only the entries recorded after it.
    int journalMark() { return int(sim.journal().size()); }
    QList<testlan::JournalEntry> journalSince(int at) { return sim.journal().mid(at); }
    // Asks the device for its version, from a port of the test's own, until
    // it answers (false: not within timeoutMs).
    static bool answers(const char *ip, int timeoutMs)
    {
        // Port 0 lets the system pick a free port on the workstation address, so the reply comes
        // back to this socket.
        QUdpSocket s;
        if (!s.bind(QHostAddress(QString::fromLatin1(testlan::kWsAddr0)), 0))
            return false;
        QElapsedTimer t;
        t.start();
        // Starting at -1000 makes the first check see at least 100 ms since the last send, so the
        // first "V" goes out at once. After that it is resent every 100 ms until something
        // arrives.
        qint64 sentAt = -1000;
        return testlan::pumpUntil(
            [&] {
                // Any datagram counts as an answer; its contents are not looked at.
                if (s.hasPendingDatagrams())
                    return true;
                if (t.elapsed() - sentAt >= 100) {
                    s.writeDatagram("V", QHostAddress(QString::fromLatin1(ip)), 65535);
                    sentAt = t.elapsed();
                }
                return false;
            },
            timeoutMs);
    }
    // Plain commands from the first workstation address, as text.
    QStringList plainSentSince(int at)
    {
        // Keeps, in journal order, only datagrams from kWs to port 65535, as Latin-1 text, so
        // set-IP and version commands can be compared as strings.
        QStringList out;
        for (const auto &e : journalSince(at))
            if (e.src == kWs && e.dst.endsWith(QStringLiteral(":65535")))
                out.append(QString::fromLatin1(e.bytes));
        return out;
    }
    // Decoded TAVO commands from the first workstation address to one device.
    QList<QByteArray> tavoSentSince(int at, const char *ip)
    {
        // Unlike plainSentSince, this keeps the journal's decoded data, and only for traffic to
        // the device's port 65500. Resends collapse through Unique, so expectations list each
        // command once.
        QList<QByteArray> out;
        for (const auto &e : journalSince(at))
            if (e.src == kWs && e.dst == QString::fromLatin1(ip) + QStringLiteral(":65500"))
                out.append(e.data);
        return Unique(out);
    }
    // Memo line count, used like journalMark, so memoTexts().mid(mark) holds only what a flow
    // logged.
    int mark() const { return int(memoTexts().size()); }
};

// ---------------------------------------------------------------- set IP

TEST_F(ConfigE2e, SetIpWithPasswordAsksAgainAfterAWrongOneAndListsTheDeviceAtItsNewAddress)
{
    // The device accepts the set-IP command only with the password "titok". The flow first sends
    // no password, then a wrong one, then this one.
    ASSERT_TRUE(startDevices(
        {With(PlainDevice("10.77.128.40", "0.26.75.12.210.1", "Kft", "Kazán", "AV 1"), "password", QStringLiteral("titok"))}));
    showAndWaitIdle(8000);
    Tf_main *m = main();
    ASSERT_TRUE(select("10.77.128.40"));
    const int j = journalMark();
    const int at = mark();

    // sinceSend starts when the new address is entered, so firstAskAfter measures how long the
    // window waits on the device's refusal before asking for the password.
    QElapsedTimer sinceSend;
    qint64 firstAskAfter = -1;
    ModalSteps steps;
    // Three dialogs in order: the address dialog, then the password dialog twice, because the
    // wrong password leads to a second ask.
    steps
        .then("f_setip",
              [&](QWidget *d) {
                  TypeAndEnter(d, "me_ip_addr", QStringLiteral("10.77.128.50"));
                  sinceSend.start();
              })
        .then("f_passw",
              [&](QWidget *d) {
                  firstAskAfter = sinceSend.elapsed();
                  TypeAndEnter(d, "em_passw", QStringLiteral("rossz"));
              })
        .then("f_passw", [](QWidget *d) { TypeAndEnter(d, "em_passw", QStringLiteral("titok")); });
    steps.start();
    Control<QPushButton>(m, "bbtn_change_ip")->click();
    // Waits for all three steps or the first failed one; a failed step ends the wait early, so
    // done() reports it.
    ASSERT_TRUE(testlan::pumpUntil([&] { return steps.stepsRun() == 3 || steps.failedStep() >= 0; }, 8000));
    ASSERT_TRUE(waitIdle(10000)); // the refresh after the accepted command
    EXPECT_TRUE(steps.done()) << steps.failedStep();
    EXPECT_TRUE(steps.unexpected().isEmpty()) << steps.unexpected().join(u',').toStdString();
    // The reply window closes 500 ms after the device's "D".
    EXPECT_GE(firstAskAfter, 450);
    EXPECT_LE(firstAskAfter, 900);

    const QStringList sent = plainSentSince(j);
    // Only lines starting with "A" are set-IP commands. Each carries the MAC, the password (empty
    // on the first try) and the new address, so three tries give three lines.
    const QStringList setIp = sent.filter(QRegularExpression(QStringLiteral("^A")));
    EXPECT_EQ(setIp, (QStringList{QStringLiteral("A0.26.75.12.210.1//10.77.128.50|2a"),
                                  QStringLiteral("A0.26.75.12.210.1/rossz/10.77.128.50|2a"),
                                  QStringLiteral("A0.26.75.12.210.1/titok/10.77.128.50|2a")}));
    // QStringList::endsWith checks that the last sent line is exactly "V".
    EXPECT_TRUE(sent.endsWith(QStringLiteral("V"))) << "a refresh followed the accepted command";
    // Two password asks, one for each password dialog in the chain.
    EXPECT_EQ(memoTexts().mid(at).count(QStringLiteral("Jelszó bekérés")), 2);

    // Still one row: the device is listed at its new address, not next to its old one.
    ASSERT_EQ(Probe(m).Table().RowCount(), 1);
    EXPECT_EQ(Probe(m).Table().Cell(0, ColIp), QStringLiteral("10.77.128.50"));
    EXPECT_EQ(Probe(m).Table().Cell(0, ColMac), QStringLiteral("0.26.75.12.210.1"));
}

TEST_F(ConfigE2e, CancelledCollisionNoRowAndBackInThePasswordDialogSendNothingMore)
{
    ASSERT_TRUE(startDevices(
        {With(PlainDevice("10.77.128.41", "0.26.75.12.210.2", "Kft", "Kazán", "AV 1"), "password", QStringLiteral("titok"))}));
    showAndWaitIdle(8000);
    Tf_main *m = main();
    ASSERT_TRUE(select("10.77.128.41"));

    // Collision with its own address, Cancel.
    int j = journalMark();
    int at = mark();
    {
        ModalSteps::SeenBox seen;
        ModalSteps steps;
        // Pressing set without editing leaves the field at the device's current address, which the
        // table already holds, so the collision warning opens. Cancel must end the flow before
        // anything is sent.
        steps.then("f_setip", [](QWidget *d) { PressButton(d, "bbtn_set"); }).thenBox(QMessageBox::Cancel, &seen);
        steps.start();
        Control<QPushButton>(m, "bbtn_change_ip")->click();
        EXPECT_TRUE(steps.done()) << steps.failedStep();
        EXPECT_EQ(seen.title, QStringLiteral("Figyelmeztetés"));
        EXPECT_EQ(seen.text, QStringLiteral("IP cím ütközés van a megadott értékkel! Biztosan folytatja?"));
    }
    EXPECT_FALSE(m->IsBusy());
    // The selected row is logged before the collision check, so "Sor: 0" is expected even though
    // the flow stops.
    EXPECT_EQ(memoTexts().mid(at), QStringList{QStringLiteral("Sor: 0")}) << "no \"Setip: \" line";
    EXPECT_TRUE(plainSentSince(j).isEmpty());

    // No row selected.
    m->SelectRow(-1);
    at = mark();
    {
        // A chain with no steps: with no row selected, the click must open no dialog at all, so
        // unexpected() has to stay empty.
        ModalSteps none;
        none.start();
        Control<QPushButton>(m, "bbtn_change_ip")->click();
        ASSERT_TRUE(none.settle());
        EXPECT_TRUE(none.unexpected().isEmpty());
    }
    // "Sor: -1" shows that the handler ran and logged the missing selection before giving up.
    EXPECT_EQ(memoTexts().mid(at), QStringList{QStringLiteral("Sor: -1")});
    EXPECT_FALSE(m->IsBusy());

    // "Vissza" when the password is asked: the buttons come back, nothing more is sent.
    ASSERT_TRUE(select("10.77.128.41"));
    j = journalMark();
    ModalSteps steps;
    steps.then("f_setip", [](QWidget *d) { TypeAndEnter(d, "me_ip_addr", QStringLiteral("10.77.128.51")); })
        .then("f_passw", [](QWidget *d) { PressButton(d, "bbtn_back"); });
    steps.start();
    Control<QPushButton>(m, "bbtn_change_ip")->click();
    // click() returns after the address dialog, while the device's reply and the password dialog
    // are still ahead, so the window reports busy until waitIdle sees the flow end.
    EXPECT_TRUE(m->IsBusy());
    ASSERT_TRUE(waitIdle(5000));
    EXPECT_TRUE(steps.done()) << steps.failedStep();
    EXPECT_TRUE(Control<QPushButton>(m, "bbtn_change_ip")->isEnabled());
    // Only the first command, without a password, went out. Back in the password dialog sends no
    // retry, and the row keeps its old address.
    EXPECT_EQ(plainSentSince(j), QStringList{QStringLiteral("A0.26.75.12.210.2//10.77.128.51|2a")});
    EXPECT_EQ(Probe(m).Table().Cell(0, ColIp), QStringLiteral("10.77.128.41"));
}

// ---------------------------------------------------------------- settings and restart

TEST_F(ConfigE2e, SettingsOfATavoDeviceSendOnlyWhatChangedBehindItsPassword)
{
    QJsonObject guarded = PlainDevice("10.77.128.60", "0.26.75.12.230.1", "Kft", "Szelep", "AV 1");
    // Only this device has a memory password, so only it opens the password dialog; the open
    // device below has none.
    guarded.insert(QStringLiteral("tavow"), 4060);
    guarded.insert(QStringLiteral("mem_password"), QStringLiteral("geheim"));
    guarded.insert(QStringLiteral("restart_ms"), 300);
    QJsonObject open = PlainDevice("10.77.128.61", "0.26.75.12.230.2", "Kft", "Nyitott", "AV 1");
    open.insert(QStringLiteral("tavow"), 4061);
    ASSERT_TRUE(startDevices({guarded, open}));
    showAndWaitIdle(8000);
    Tf_main *m = main();
    Control<QPushButton>(m, "bbtn_tavorefresh")->click(); // the TAVOW address, gateway and mask come from it
    ASSERT_TRUE(testlan::pumpUntil([&] { return !m->IsBusy(); }, 15000));
    ASSERT_GE(rowOf("10.77.128.60"), 0);
    ASSERT_EQ(Probe(m).Table().Cell(rowOf("10.77.128.60"), ColTavow), QStringLiteral("4060"));
    ASSERT_EQ(Probe(m).Table().Cell(rowOf("10.77.128.60"), ColMask), QStringLiteral("255.255.0.0"));

    // The settings read that opens every flow. It is the first expected command in every case,
    // including those that end without saving.
    const QByteArray read("CSYRE\x61\x00\x1E", 8);
    using Action = ModalSteps::Action;
    struct Case {
        const char *name;
        const char *ip;
        const char *typed; // nullptr: no password dialog expected
        Action onSettings; // nullptr: the settings dialog must not open
        // A confirmation box is expected after the settings dialog, answered with Ok.
        bool restartBox;
        // The distinct commands expected at the device, in order.
        QList<QByteArray> sent;
        // A memo line that must appear, or nullptr.
        const char *logged;
    };
    // Set with no edits: only the read goes out and nothing is written.
    const Action nothing = [](QWidget *d) { PressButton(d, "bbtn_set"); };
    const Action maskOnly = [](QWidget *d) { TypeAndEnter(d, "me_mask", QStringLiteral("255.255.255.0")); };
    // The gateway is edited before Reset, so the case shows that a restart does not send edited
    // fields: only the read and the restart command are expected.
    const Action restart = [](QWidget *d) {
        d->findChild<AddressEdit *>(QStringLiteral("me_gateway"))->SetAddress(QStringLiteral("10.77.0.9"));
        PressButton(d, "bbtn_reset");
    };
    // Changes the address, the gateway, the sixth spin box and the mask at once. The expected list
    // then holds one write per changed field, followed by the closing command.
    const Action everything = [](QWidget *d) {
        d->findChild<AddressEdit *>(QStringLiteral("me_ip_addr"))->SetAddress(QStringLiteral("10.77.128.62"));
        d->findChild<AddressEdit *>(QStringLiteral("me_gateway"))->SetAddress(QStringLiteral("10.77.0.2"));
        d->findChild<ByteSpinEdit *>(QStringLiteral("SpinEdit6"))->setValue(9);
        TypeAndEnter(d, "me_mask", QStringLiteral("255.255.255.0"));
    };
    const Action back = [](QWidget *d) { PressButton(d, "bbtn_back"); };
    // Cases run in order against the same devices. "Geheim" differs from the stored password only
    // in letter case and is refused, so no settings dialog opens. The restart case waits for its
    // device to answer again before a later case selects it.
    const Case cases[] = {
        {"nothing changed", "10.77.128.60", "geheim", nothing, false, {read}, "Beállítás mentés"},
        {"only the mask",
         "10.77.128.60",
         "geheim",
         maskOnly,
         false,
         {read, QByteArray("CETSN\xFF\xFF\xFF\x00", 9), QByteArray("CSYER")},
         "Beállítás mentés"},
        {"wrong password", "10.77.128.60", "Geheim", nullptr, false, {read}, nullptr},
        {"restart with an edited field",
         "10.77.128.60",
         "geheim",
         restart,
         true,
         {read, QByteArray("CSYRS")},
         "Újraindítás kértek"},
        {"no password", "10.77.128.61", nullptr, back, false, {read}, nullptr},
        {"everything",
         "10.77.128.60",
         "geheim",
         everything,
         false,
         {read, QByteArray("CETSI\x0A\x4D\x80\x3E", 9), QByteArray("CETSG\x0A\x4D\x00\x02", 9),
          QByteArray("CETSN\xFF\xFF\xFF\x00", 9), QByteArray("CETSM\x00\x1A\x4B\x0C\xE6\x09", 11), QByteArray("CSYER")},
         "Beállítás mentés"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(select(c.ip));
        const int j = journalMark();
        const int at = mark();
        ModalSteps::SeenBox seen;
        ModalSteps steps;
        // The chain matches the case: a password dialog only for the guarded device, a settings
        // dialog only when the case has an action, then the Ok box.
        if (c.typed) {
            const QString typed = QString::fromLatin1(c.typed);
            steps.then("f_passw", [typed](QWidget *d) { TypeAndEnter(d, "em_passw", typed); });
        }
        if (c.onSettings)
            steps.then("f_settings", c.onSettings);
        if (c.restartBox)
            steps.thenBox(QMessageBox::Ok, &seen);
        steps.start();
        QElapsedTimer opened;
        opened.start();
        m->Belltsok1Click();
        // The flow is over once its dialogs are closed and the command sender
        // is done with its last list, acknowledged or given up (750 ms for a
        // password read nobody acknowledges): then nothing more goes out.
        const TTavoCommandSender *sender = Probe(m).Sender();
        ASSERT_NE(sender, nullptr);
        // For example, the restart case expects 1 + 1 + 1 = 3 dialogs, the wrong-password case 1 +
        // 0 + 0 = 1, and the open device 0 + 1 + 0 = 1.
        const int dialogs = int(c.typed != nullptr) + int(bool(c.onSettings)) + int(c.restartBox);
        EXPECT_TRUE(testlan::pumpUntil(
            [&] {
                return (steps.stepsRun() == dialogs || steps.failedStep() >= 0) && !QApplication::activeModalWidget()
                       && sender->Finished();
            },
            15000));
        EXPECT_TRUE(steps.settle());
        EXPECT_TRUE(steps.done()) << steps.failedStep();
        EXPECT_TRUE(steps.unexpected().isEmpty()) << steps.unexpected().join(u',').toStdString();
        // Compared as distinct commands through tavoSentSince, so resends of the unacknowledged
        // read do not change the list.
        EXPECT_EQ(tavoSentSince(j, c.ip), c.sent);
        if (c.logged) {
            EXPECT_TRUE(memoTexts().mid(at).contains(QString::fromUtf8(c.logged)));
        }
        // In a case with no expected line, a save must not be logged either.
        EXPECT_FALSE(memoTexts().mid(at).contains(QStringLiteral("Beállítás mentés")) && !c.logged);
        if (c.restartBox) {
            EXPECT_EQ(seen.title, QStringLiteral("Készülék újraindítás"));
            EXPECT_EQ(seen.text, QStringLiteral("Biztosan újraindítja a készüléket?"));
            // Later cases select this device again, so the test waits until it answers a version
            // request after its restart.
            ASSERT_TRUE(answers(c.ip, 5000)) << "the device is back after its downtime";
        }
    }
}

// ---------------------------------------------------------------- passwords in the logs

TEST_F(ConfigE2e, SetIpAndSettingsPasswordsReachNeitherTheLogThePaneNorTheDatabaseLog)
{
    // Holds the set-IP command's own separators and letters outside ASCII, so the masking must
    // cope with them, and its CP1250 and UTF-8 forms differ.
    const QString setIpPassword = QString::fromUtf8("Tit/ok|2a-ű9");
    const QString devicePassword = QString::fromUtf8("Geheimnis-ő7x");
    QJsonObject guarded = PlainDevice("10.77.128.60", "0.26.75.12.230.1", "Kft", "Szelep", "AV 1");
    guarded.insert(QStringLiteral("tavow"), 4060);
    guarded.insert(QStringLiteral("mem_password"), devicePassword);
    ASSERT_TRUE(startDevices(
        {With(PlainDevice("10.77.128.40", "0.26.75.12.210.1", "Kft", "Kazán", "AV 1"), "password", setIpPassword), guarded}));
    // create() instead of showAndWaitIdle, so the database sink is attached before the window is
    // shown and its first lines are written.
    create();
    Tf_main *m = main();
    // Every line also goes to a database log in the working directory.
    const QString dbFile = dir.filePath(QStringLiteral("naplo.db"));
    TSqliteTableSink sink;
    ASSERT_TRUE(sink.Open(dbFile)) << sink.LastError().toStdString();
    TNaploComponent *naplo = m->findChild<TNaploComponent *>();
    ASSERT_NE(naplo, nullptr);
    naplo->SetDataSet(&sink);
    naplo->SetLogEvertythingToDB(true);
    // The sink ends with the test, the window after it.
    const std::unique_ptr<TNaploComponent, void (*)(TNaploComponent *)> detach(
        naplo, [](TNaploComponent *n) { n->SetDataSet(nullptr); });
    showAndWaitIdle(8000);

    // Settings save behind the device password.
    Control<QPushButton>(m, "bbtn_tavorefresh")->click();
    ASSERT_TRUE(testlan::pumpUntil([&] { return !m->IsBusy(); }, 15000));
    ASSERT_TRUE(select("10.77.128.60"));
    ASSERT_EQ(Probe(m).Table().Cell(rowOf("10.77.128.60"), ColTavow), QStringLiteral("4060"));
    const int j = journalMark();
    ModalSteps settings;
    settings.then("f_passw", [&](QWidget *d) { TypeAndEnter(d, "em_passw", devicePassword); }).then("f_settings", [](QWidget *d) {
        TypeAndEnter(d, "me_mask", QStringLiteral("255.255.255.0"));
    });
    settings.start();
    m->Belltsok1Click();
    const TTavoCommandSender *sender = Probe(m).Sender();
    ASSERT_NE(sender, nullptr);
    EXPECT_TRUE(testlan::pumpUntil(
        [&] {
            return (settings.stepsRun() == 2 || settings.failedStep() >= 0) && !QApplication::activeModalWidget()
                   && sender->Finished();
        },
        15000));
    EXPECT_TRUE(settings.done()) << settings.failedStep();
    settings.stop(); // the next flow's dialogs are not its own
    // CSYER among the commands shows that the save went through, so the password was accepted.
    EXPECT_TRUE(tavoSentSince(j, "10.77.128.60").contains(QByteArray("CSYER")));

    // Set-IP, asked for the password, after a refresh: the TAVOW pass lists
    // only the TAVO devices.
    ASSERT_TRUE(waitIdle(10000));
    Control<QPushButton>(m, "bbtn_refresh")->click();
    ASSERT_TRUE(waitIdle(10000));
    ASSERT_TRUE(select("10.77.128.40"));
    ModalSteps setIp;
    setIp.then("f_setip", [](QWidget *d) { TypeAndEnter(d, "me_ip_addr", QStringLiteral("10.77.128.50")); })
        .then("f_passw", [&](QWidget *d) { TypeAndEnter(d, "em_passw", setIpPassword); });
    setIp.start();
    Control<QPushButton>(m, "bbtn_change_ip")->click();
    ASSERT_TRUE(testlan::pumpUntil([&] { return setIp.stepsRun() == 2 || setIp.failedStep() >= 0; }, 8000));
    ASSERT_TRUE(waitIdle(10000));
    EXPECT_TRUE(setIp.done()) << setIp.failedStep();
    setIp.stop();
    ASSERT_GE(rowOf("10.77.128.50"), 0) << "the device took the password";

    const QByteArray log = logBytes();
    const QStringList memo = main()->MemoLines();
    // The sink is detached and closed before its files are read, so lines it still held are in
    // them.
    naplo->SetDataSet(nullptr);
    sink.Close();
    QByteArray db;
    // The journal and WAL side files are read too when they exist, so a password in pages not yet
    // in the main file is still found.
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")}) {
        QFile f(dbFile + suffix);
        if (f.open(QIODevice::ReadOnly))
            db += f.readAll();
    }
    // The pane is searched both as UTF-8 and in its CP1250 form, matching the two encodings
    // checked below.
    const QByteArray pane = memo.join(u'\n').toUtf8() + '\n' + ToCp1250(memo.join(u'\n'));
    // The lines that carried the passwords are there, masked.
    for (const QByteArray *where : {&log, &pane, static_cast<const QByteArray *>(&db)}) {
        EXPECT_TRUE(where->contains("Parancs: A0.26.75.12.210.1/*****/10.77.128.50|2a"));
        EXPECT_TRUE(where->contains("ASYRE adatok: ASYRE*****"));
    }
    // In code page 1250 (the log), UTF-8 (the pane, the database) and the
    // seven-byte groups of a TAVO packet.
    for (const QString &secret : {setIpPassword, devicePassword}) {
        QList<QByteArray> traces{ToCp1250(secret), secret.toUtf8()};
        // Every 7-byte window of the CP1250 form is searched too. The 12 bytes of setIpPassword
        // give six windows (i = 0..5), and the 13 of devicePassword give seven.
        for (qsizetype i = 0; i + 7 <= traces.first().size(); ++i)
            traces.append(traces.first().mid(i, 7));
        for (const QByteArray &t : traces) {
            EXPECT_FALSE(log.contains(t)) << "log: " << t.toHex().constData();
            EXPECT_FALSE(pane.contains(t)) << "pane: " << t.toHex().constData();
            EXPECT_FALSE(db.contains(t)) << "database: " << t.toHex().constData();
        }
    }
}

// ---------------------------------------------------------------- MAC change over TCP

TEST_F(ConfigE2e, MacChangeWritesTheEepromOverTcpAndTheRefreshListsTheNewMac)
{
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.70", "0.26.75.12.220.1", "Kft", "Mérő", "AV 1")}));
    showAndWaitIdle(8000);
    Tf_main *m = main();
    ASSERT_TRUE(select("10.77.128.70"));
    const int j = journalMark();
    const int at = mark();
    ModalSteps steps;
    // Ctrl+A selects the spin box's text, so the typed "99" replaces the sixth byte instead of
    // being appended; Return accepts the dialog.
    steps.then("f_setMAC", [](QWidget *d) {
        auto *sixth = d->findChild<ByteSpinEdit *>(QStringLiteral("SpinEdit6"));
        sixth->setFocus();
        QTest::keyClick(sixth, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(sixth, QStringLiteral("99"));
        QTest::keyClick(sixth, Qt::Key_Return);
    });
    steps.start();
    QElapsedTimer clock;
    Control<QPushButton>(m, "BitBtn1")->click();
    // The dialog runs inside click(), so the clock starts after it has closed, and the
    // connection's lifetime is measured from there.
    clock.start();
    EXPECT_TRUE(steps.done()) << steps.failedStep();
    EXPECT_TRUE(m->IsBusy());
    ASSERT_TRUE(testlan::pumpUntil([&] { return memoTexts().mid(at).contains(QStringLiteral("TCP timer")); }, 8000));
    // 1850 leaves 150 ms of slack below the 2 s lifetime for timer granularity.
    EXPECT_GE(clock.elapsed(), 1850);
    // Late by up to 1.5 s on a busy machine (a loaded runner can hold the
    // loop that long); a lifetime of twice the 2 s still fails.
    EXPECT_LT(clock.elapsed(), 3500);
    ASSERT_TRUE(waitIdle(8000));

    QList<testlan::JournalEntry> tcp;
    for (const auto &e : journalSince(j))
        if (e.proto == QStringLiteral("tcp"))
            tcp.append(e);
    // Exactly one TCP exchange: from the workstation address on any local port to the device's
    // port 1001.
    ASSERT_EQ(tcp.size(), 1);
    EXPECT_TRUE(tcp[0].src.startsWith(QStringLiteral("10.77.0.1:")));
    EXPECT_EQ(tcp[0].dst, QStringLiteral("10.77.128.70:1001"));
    EXPECT_EQ(tcp[0].word, QStringLiteral("CSYWE"));
    EXPECT_EQ(tcp[0].data, QByteArray("CSYWE\xD3\x00\x06\x00\x1A\x4B\x0C\xDC\x63", 14));

    const QStringList memo = memoTexts().mid(at);
    const qsizetype connected = memo.indexOf(QStringLiteral("A kapcsolat létrejött!"));
    const qsizetype written = memo.indexOf(QStringLiteral("Az EEPROM írás sikeres."));
    const qsizetype timer = memo.indexOf(QStringLiteral("TCP timer"));
    const qsizetype refresh = memo.indexOf(QStringLiteral("Verzió lekérés"));
    // The memo must show the steps in order: the new MAC first, then the connection, the logged
    // packet, the write's success, the timer's end, and only then the refresh's version request.
    EXPECT_TRUE(memo.value(0).startsWith(QStringLiteral("Új MAC cím: ")));
    EXPECT_GE(connected, 0);
    EXPECT_FALSE(memo.filter(QRegularExpression(QStringLiteral("^TAVO csomag: 251 "))).isEmpty());
    EXPECT_GT(written, connected);
    EXPECT_GT(timer, written);
    EXPECT_GT(refresh, timer) << "the refresh runs after the connection's time";

    // The refresh lists the device under its new MAC at the same address, still as one row.
    ASSERT_EQ(Probe(m).Table().RowCount(), 1);
    EXPECT_EQ(Probe(m).Table().Cell(0, ColMac), QStringLiteral("0.26.75.12.220.99"));
    EXPECT_EQ(Probe(m).Table().Cell(0, ColIp), QStringLiteral("10.77.128.70"));
}

TEST_F(ConfigE2e, MacChangeThatIsNotConfirmedEndsAfterTwoSecondsWithoutRefresh)
{
    // One device fails the EEPROM write and the other never answers. Only the first is found by
    // discovery, which the row count checks.
    ASSERT_TRUE(startDevices({With(PlainDevice("10.77.128.71", "0.26.75.12.221.1", "Kft", "Hibás", "AV 1"), "eeprom_fail", true),
                              With(PlainDevice("10.77.128.72", "0.26.75.12.221.2", "Kft", "Néma", "AV 1"), "silent", true)}));
    showAndWaitIdle(8000);
    Tf_main *m = main();
    ASSERT_EQ(Probe(m).Table().RowCount(), 1);
    // Rows the discovery cannot bring: a silent device and an address where nothing is.
    for (const char *ip : {"10.77.128.72", "10.77.0.200"})
        FeedDevices(m, {{QStringLiteral("0.26.75.12.221.9"), QStringLiteral("1001"), QStringLiteral("N**I*"), QStringLiteral("x"),
                         QString(), QString(), QString::fromLatin1(ip), QString(), QString(), QString()}});
    const struct {
        const char *ip;
        const char *expected; // a line that must be there, or nullptr
    } cases[] = {
        {"10.77.128.71", "EEPROM írási hiba!"},
        {"10.77.128.72", nullptr},
        {"10.77.0.200", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ip);
        ASSERT_TRUE(select(c.ip));
        const QString macBefore = Probe(m).Table().Cell(rowOf(c.ip), ColMac);
        // The last command before the flow; an unchanged value afterwards shows that no refresh
        // was sent.
        const QString lastCommand = Probe(m).LastCommand();
        const int at = mark();
        ModalSteps steps;
        // Set is pressed without edits, so any failure comes from the device, or from the missing
        // device at the empty address, and not from the input.
        steps.then("f_setMAC", [](QWidget *d) { PressButton(d, "bbtn_set"); });
        steps.start();
        QElapsedTimer clock;
        Control<QPushButton>(m, "BitBtn1")->click();
        clock.start();
        EXPECT_TRUE(steps.done());
        ASSERT_TRUE(testlan::pumpUntil([&] { return memoTexts().mid(at).contains(QStringLiteral("TCP timer")); }, 8000));
        EXPECT_GE(clock.elapsed(), 1850);
        // Late by up to 1.5 s on a busy machine; a lifetime of twice the 2 s still fails.
        EXPECT_LT(clock.elapsed(), 3500);
        // A refresh would start from the timer's own handler (or from
        // whatever it posted), which has run by now.
        ASSERT_TRUE(testlan::pumpPosted());
        const QStringList memo = memoTexts().mid(at);
        if (c.expected) {
            EXPECT_TRUE(memo.contains(QString::fromUtf8(c.expected)));
        }
        EXPECT_FALSE(memo.contains(QStringLiteral("Az EEPROM írás sikeres.")));
        EXPECT_FALSE(m->IsBusy());
        EXPECT_EQ(Probe(m).LastCommand(), lastCommand) << "no refresh";
        EXPECT_FALSE(Probe(m).UdpTimerActive());
        // The MAC column is unchanged, since no refresh relisted the device.
        EXPECT_EQ(Probe(m).Table().Cell(rowOf(c.ip), ColMac), macBefore);
    }
}
