// The device-configuration flows of the main window without devices: the TCP
// framer, the EEPROM write packet, the set-IP command text, the password step
// and the TCP connection's lifetime against a fake device in this namespace.
#include "tests/app/app_fixture.h"
#include "tests/app/modal_steps_fixture.h"

#include "config/AddressEdit.h"
#include "config/ByteSpinEdit.h"
#include "config/frm_setMAC.h"
#include "config/frm_setip.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoWire.h"
#include "tests/common/TestLan.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

using namespace ardel;

namespace {

// Encodes data as a device at TAVOW address 4000 would send it to address 250, start and end bytes
// included; the tests feed these frames to the window and the fake device writes them.
QByteArray FrameOf(const QByteArray &data)
{
    TTAVOProtocol codec;
    codec.Cimzett = 250;
    codec.Felado = 4000;
    QByteArray packet;
    codec.EncodeTAVOW(data, packet);
    return packet;
}

// A device row with fixed port, status, owner, name, gateway and mask; an empty tavow makes
// FeedDevices answer for it as a plain device, a number makes it answer with an AETEI packet.
DeviceRow Row(const char *ip, const char *mac, const char *tavow = "")
{
    return {QString::fromLatin1(mac),      QStringLiteral("1001"),       QStringLiteral("N**I*"), QStringLiteral("x"),
            QStringLiteral("Owner"),       QStringLiteral("Name"),       QString::fromLatin1(ip), QString::fromLatin1(tavow),
            QStringLiteral("10.77.0.254"), QStringLiteral("255.255.0.0")};
}

} // namespace

// Creates the windows in SetUp, so every test starts with a window that has seen no devices; mark
// and since cut out the memo lines that one action added.
class ConfigUnit : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        create();
    }
    int mark() const { return int(memoTexts().size()); }
    QStringList since(int at) const { return memoTexts().mid(at); }
    // Each frame the window handles logs exactly one "TAVO data: " line, so these lines count the
    // frames handled since at.
    QStringList dataLinesSince(int at) const
    {
        QStringList out;
        for (const QString &l : since(at))
            if (l.startsWith(QStringLiteral("TAVO data: ")))
                out.append(l);
        return out;
    }
};

// ---------------------------------------------------------------- framer

TEST_F(ConfigUnit, FramerHandlesWholeFramesOnlyAndKeepsAnOpenFrameForTheNextChunk)
{
    const QByteArray f1 = FrameOf("AFRAME1");
    const QByteArray f2 = FrameOf("AFRAME2");
    const QString line1 = QStringLiteral("TAVO data: AFRAME1");
    const QString line2 = QStringLiteral("TAVO data: AFRAME2");
    struct Chunk {
        QByteArray bytes;
        QStringList handled; // "TAVO data: " lines this chunk produces
    };
    struct Case {
        const char *name;
        std::vector<Chunk> chunks;
        bool inFrameAfter;
        QByteArray frameAfter;
    };
    // Each case feeds its chunks in order, names the data lines each chunk yields and the framer's
    // state after the last one. In the first, 0x11 and 0x22 lie outside frames and are dropped, f1
    // is handled, and the first five bytes of f2 stay as the open frame.
    const Case cases[] = {
        {"bytes around two frames", {{"\x11" + f1 + "\x22" + f2.left(5), {line1}}}, true, f2.left(5)},
        {"the open frame ends in the next chunk",
         {{"\x11" + f1 + "\x22" + f2.left(5), {line1}}, {f2.mid(5), {line2}}},
         false,
         {}},
        {"a start byte inside a frame restarts it", {{f1.left(7) + f2, {line2}}}, false, {}},
        {"a frame split over two chunks is handled once", {{f1.left(9), {}}, {f1.mid(9), {line1}}}, false, {}},
        {"split just before the end byte", {{f1.chopped(1), {}}, {"\xFC", {line1}}}, false, {}},
        {"bytes outside frames are dropped", {{"\x11\x22\xFC\x33", {}}}, false, {}},
        {"a frame that does not decode", {{"\xFB\x01\x02\xFC", {QStringLiteral("TAVO data: ")}}}, false, {}},
        {"two frames in one chunk", {{f1 + f2, {line1, line2}}}, false, {}},
    };
    Tf_main *m = main();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An end byte closes whatever frame the previous case left open.
        m->TAVOSocket1ReadChunk(QByteArray("\xFC"));
        // Checks the reset worked, so no case's result depends on the case before.
        ASSERT_FALSE(Probe(m).TavoFramer().InFrame());
        for (const Chunk &ch : c.chunks) {
            // Marked per chunk, so a frame completed by the second chunk is not credited to the
            // first.
            const int at = mark();
            m->TAVOSocket1ReadChunk(ch.bytes);
            EXPECT_EQ(dataLinesSince(at), ch.handled);
            // The raw chunk is logged after the frames it completed.
            const QStringList lines = since(at);
            ASSERT_FALSE(lines.isEmpty());
            // Even a chunk that completes no frame, such as the first half of a split frame, logs
            // its raw bytes.
            EXPECT_TRUE(lines.last().startsWith(QStringLiteral("TAVO be: "))) << lines.last().toStdString();
        }
        // The open frame is kept from its start byte on, as f2.left(5) in the first case shows.
        EXPECT_EQ(Probe(m).TavoFramer().InFrame(), c.inFrameAfter);
        EXPECT_EQ(Probe(m).TavoFramer().Partial(), c.frameAfter);
    }
}

TEST_F(ConfigUnit, FramerDropsAStreamWithoutEndByteAtTheLongestPacketAndRecovers)
{
    Tf_main *m = main();
    const int at = mark();
    // A start byte with no end byte follows: 40 chunks of 100 bytes make 4000 bytes, which must
    // never grow the kept frame past kMaxPacket.
    m->TAVOSocket1ReadChunk("\xFB");
    for (int i = 0; i < 40; ++i) {
        m->TAVOSocket1ReadChunk(QByteArray(100, 'A'));
        ASSERT_LE(Probe(m).TavoFramer().Partial().size(), TTAVOProtocol::kMaxPacket) << "chunk " << i;
    }
    // A second endless frame after the first was dropped.
    m->TAVOSocket1ReadChunk("\xFB" + QByteArray(3000, 'B'));
    EXPECT_LE(Probe(m).TavoFramer().Partial().size(), TTAVOProtocol::kMaxPacket);
    // Dropped bytes yield no data line.
    EXPECT_TRUE(dataLinesSince(at).isEmpty());
    // A whole frame afterwards is still handled, so dropping left the framer usable.
    m->TAVOSocket1ReadChunk(FrameOf("AFRAME1"));
    EXPECT_EQ(dataLinesSince(at), QStringList{QStringLiteral("TAVO data: AFRAME1")});
}

// ---------------------------------------------------------------- frame handling

TEST_F(ConfigUnit, HandleTavoFrameReportsTheEepromWriteResult)
{
    struct Case {
        const char *name;
        QByteArray frame;
        QStringList lines; // after the first "TAVO data: " line
        bool ok;
    };
    // Only a six-byte ASYWE answer is a write result: any non-zero last byte, 0xFF included,
    // counts as success and 0 as refusal; another word or a seventh byte gives only the data line
    // and leaves the write unconfirmed.
    const Case cases[] = {
        {"written",
         FrameOf(QByteArray("ASYWE\x01", 6)),
         {QStringLiteral("TAVO data: 1"), QStringLiteral("Az EEPROM írás sikeres.")},
         true},
        {"any non-zero result",
         FrameOf(QByteArray("ASYWE\xFF", 6)),
         {QStringLiteral("TAVO data: 255"), QStringLiteral("Az EEPROM írás sikeres.")},
         true},
        {"refused",
         FrameOf(QByteArray("ASYWE\x00", 6)),
         {QStringLiteral("TAVO data: 0"), QStringLiteral("EEPROM írási hiba!")},
         false},
        {"another word", FrameOf(QByteArray("ASYRE\x01", 6)), {QStringLiteral("TAVO data: 1")}, false},
        {"seven bytes", FrameOf(QByteArray("ASYWE\x01\x01", 7)), {}, false},
        {"undecodable", QByteArray("\xFB\x00\xFC", 3), {}, false},
    };
    Tf_main *m = main();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m->TAVOSocket1Connect(); // a new write starts unconfirmed (the socket is closed: nothing goes out)
        const int at = mark();
        m->HandleTavoFrame(c.frame);
        const QStringList lines = since(at);
        // One data line plus the case's lines, whatever the frame; even the undecodable frame logs
        // its data line.
        ASSERT_EQ(lines.size(), c.lines.size() + 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("TAVO data: ")));
        EXPECT_EQ(lines.mid(1), c.lines);
        EXPECT_EQ(Probe(m).EepromWriteOk(), c.ok);
    }
    // The six data bytes themselves stand in the first line.
    const int at = mark();
    m->HandleTavoFrame(FrameOf(QByteArray("ASYWE\x01", 6)));
    // The result byte 0x01 shows as "#1" in the data line.
    EXPECT_EQ(since(at).value(0), QStringLiteral("TAVO data: ASYWE#1")) << "control bytes show as #n in the pane";
}

// ---------------------------------------------------------------- set-IP command

TEST_F(ConfigUnit, SetIpCommandCarriesTheRowsMacThePasswordAsTypedAndTheNewAddress)
{
    Tf_main *m = main();
    // One plain device, selected, so the set-IP button has a row to work on.
    FeedDevices(m, {Row("10.77.128.5", "10.20.30.40.50.60")});
    m->SelectRow(0);
    ASSERT_EQ(m->SelectedRow(), 0);

    QString shown;
    ModalSteps steps;
    // The dialog step records the address as the field shows it, then types the new one and
    // confirms.
    steps.then("f_setip", [&](QWidget *d) {
        shown = d->findChild<AddressEdit *>(QStringLiteral("me_ip_addr"))->FieldText();
        TypeAndEnter(d, "me_ip_addr", QStringLiteral("192.168.1.50"));
    });
    steps.start();
    int at = mark();
    Control<QPushButton>(m, "bbtn_change_ip")->click();
    EXPECT_TRUE(steps.done()) << steps.failedStep();
    steps.stop();
    // The field pads each part to three characters with spaces: "10", "77", "128", "5" become "10
    // .77 .128.5  ".
    EXPECT_EQ(shown, QStringLiteral("10 .77 .128.5  "));
    // The first send has an empty password between the slashes: "A" (1) + MAC (17) + "/" + "/" +
    // address (12) + "|2a" (3) = 35 characters.
    const QString first = QStringLiteral("A10.20.30.40.50.60//192.168.1.50|2a");
    EXPECT_EQ(first.size(), 35);
    // The message line masks the password field, empty or not.
    const QString line = QStringLiteral("Parancs: A10.20.30.40.50.60/*****/192.168.1.50|2a");
    // The button logs the row index, the new address and the masked command, in this order.
    EXPECT_EQ(since(at), (QStringList{QStringLiteral("Sor: 0"), QStringLiteral("Setip: 192.168.1.50"), line}));
    EXPECT_EQ(Probe(m).LastCommand(), first);
    // Busy with the UDP timer running: the window now waits for the device's answer.
    EXPECT_TRUE(m->IsBusy());
    EXPECT_TRUE(Probe(m).UdpTimerActive());

    // The password step sends the same command again with the password between the separators.
    // What went out is the wire's (the exchange tests read it there); the
    // last command and the dialog keep no password once it was sent.
    const struct {
        const char *password;
        const char *command;
    } cases[] = {
        {"titok", "A10.20.30.40.50.60/*****/192.168.1.50|2a"},
        {"a/b|c", "A10.20.30.40.50.60/*****/192.168.1.50|2a"},
        {"//", "A10.20.30.40.50.60/*****/192.168.1.50|2a"},
        {"", "A10.20.30.40.50.60//192.168.1.50|2a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password);
        ModalSteps pw;
        QLineEdit *entry = nullptr;
        pw.then("f_passw", [&](QWidget *d) {
            entry = d->findChild<QLineEdit *>(QStringLiteral("em_passw"));
            TypeAndEnter(d, "em_passw", QString::fromLatin1(c.password));
        });
        pw.start();
        at = mark();
        // The password step logs its own line first, then the same three lines as the button.
        m->AskPassword();
        EXPECT_TRUE(pw.done());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), QString()) << "the dialog forgot the password";
        EXPECT_EQ(Probe(m).LastCommand(), QString::fromLatin1(c.command));
        EXPECT_EQ(since(at), (QStringList{QStringLiteral("Jelszó bekérés"), QStringLiteral("Sor: 0"),
                                          QStringLiteral("Setip: 192.168.1.50"), line}));
    }
}

TEST_F(ConfigUnit, CollisionWarningDecidesWhetherTheCommandGoesOut)
{
    Tf_main *m = main();
    FeedDevices(m, {Row("10.77.128.5", "10.20.30.40.50.60")});
    FeedDevices(m, {Row("10.77.128.6", "10.20.30.40.50.61")});
    // Keeping the row's own address also collides, as that address is in the table; Cancel keeps
    // the command from going out, OK sends it.
    const struct {
        const char *name;
        const char *typed; // nullptr: take the shown address as it is
        QMessageBox::StandardButton button;
        bool sent;
    } cases[] = {
        {"own address, Cancel", nullptr, QMessageBox::Cancel, false},
        {"other row's address, Cancel", "10.77.128.6", QMessageBox::Cancel, false},
        {"other row's address, OK", "10.77.128.6", QMessageBox::Ok, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts idle with no reply window open, whatever the previous case sent.
        m->SetBusy(false);
        m->UdpTimerTimer(); // ends the reply window the previous case opened
        m->SelectRow(Probe(m).Table().FindDeviceRow(QStringLiteral("10.77.128.5")));
        ModalSteps::SeenBox seen;
        ModalSteps steps;
        steps.then("f_setip", [&](QWidget *d) {
            if (c.typed)
                TypeAndEnter(d, "me_ip_addr", QString::fromLatin1(c.typed));
            else
                PressButton(d, "bbtn_set");
        });
        steps.thenBox(c.button, &seen);
        steps.start();
        const int at = mark();
        const QString commandBefore = Probe(m).LastCommand();
        Control<QPushButton>(m, "bbtn_change_ip")->click();
        EXPECT_TRUE(steps.done()) << steps.failedStep();
        EXPECT_EQ(seen.title, QStringLiteral("Figyelmeztetés"));
        EXPECT_EQ(seen.text, QStringLiteral("IP cím ütközés van a megadott értékkel! Biztosan folytatja?"));
        // Busy and a changed last command both mean the command went out.
        EXPECT_EQ(m->IsBusy(), c.sent);
        EXPECT_EQ(Probe(m).LastCommand() != commandBefore, c.sent);
        const QStringList lines = since(at);
        EXPECT_EQ(lines.value(0), QStringLiteral("Sor: 0"));
        // Cancel stops after the row line; a sent command adds the address and command lines.
        EXPECT_EQ(lines.size(), c.sent ? 3 : 1);
    }
}

TEST_F(ConfigUnit, SetIpStepWithoutSelectedRowEndsTheFlowWithTheButtonsEnabled)
{
    Tf_main *m = main();
    FeedDevices(m, {Row("10.77.128.5", "10.20.30.40.50.60")});
    // No row selected.
    m->SelectRow(-1);
    ModalSteps none;
    none.start();

    // From the button: only the row index is logged.
    int at = mark();
    Control<QPushButton>(m, "bbtn_change_ip")->click();
    EXPECT_EQ(since(at), QStringList{QStringLiteral("Sor: -1")});
    EXPECT_FALSE(m->IsBusy());
    // "X" is the broadcast FeedDevices sent; nothing replaced it.
    EXPECT_EQ(Probe(m).LastCommand(), QStringLiteral("X")) << "nothing sent after the rows came";

    // From the password step, which left the window waiting: the buttons come back.
    m->SetBusy(true);
    at = mark();
    // Called as the password step calls it, with a password and an address while busy; without a
    // row it logs the index and clears busy.
    m->ChangeDeviceIP(QStringLiteral("titok"), QStringLiteral("192.168.1.50"));
    EXPECT_EQ(since(at), QStringList{QStringLiteral("Sor: -1")});
    EXPECT_FALSE(m->IsBusy());
    EXPECT_EQ(Probe(m).LastCommand(), QStringLiteral("X")) << "nothing sent after the rows came";

    // No dialog steps were given, so any modal dialog opened during the test shows up as
    // unexpected.
    ASSERT_TRUE(none.settle());
    EXPECT_TRUE(none.unexpected().isEmpty()) << none.unexpected().join(u',').toStdString();
}

TEST_F(ConfigUnit, BackInThePasswordDialogSendsNothingAndEnablesTheButtons)
{
    Tf_main *m = main();
    FeedDevices(m, {Row("10.77.128.5", "10.20.30.40.50.60")});
    m->SelectRow(0);
    // Busy, as the window is while it waits for the password.
    m->SetBusy(true);
    ModalSteps steps;
    steps.then("f_passw", [](QWidget *d) { PressButton(d, "bbtn_back"); });
    steps.start();
    const int at = mark();
    m->AskPassword();
    EXPECT_TRUE(steps.done());
    // Only the asking line: no row, address or command line follows.
    EXPECT_EQ(since(at), QStringList{QStringLiteral("Jelszó bekérés")});
    EXPECT_FALSE(m->IsBusy());
    EXPECT_EQ(Probe(m).LastCommand(), QStringLiteral("X")) << "nothing sent after the rows came";
}

// ---------------------------------------------------------------- settings: repeated password answers

TEST_F(ConfigUnit, ARepeatedPasswordAnswerWhileTheDialogsAreOpenOpensNothingMore)
{
    // The sender resends the password read while the user types, so the
    // device's answer can come again while a dialog of this flow is open.
    Tf_main *m = main();
    // A number in tavow makes this a TAVO device, fed with an AETEI packet.
    FeedDevices(m, {Row("10.77.128.5", "0.26.75.12.200.3", "4000")});
    m->SelectRow(0);

    int spinAfter = -1;
    ModalSteps steps;
    steps
        .then("f_passw",
              [&](QWidget *d) {
                  // A repeated answer while the password dialog is open must not open a second
                  // one.
                  m->CheckDevicePassword("titok"); // again while the password dialog is open
                  TypeAndEnter(d, "em_passw", QStringLiteral("titok"));
              })
        .then("f_settings", [&](QWidget *d) {
            m->CheckDevicePassword("titok"); // and while the settings dialog is open
            auto *first = d->findChild<ByteSpinEdit *>(QStringLiteral("SpinEdit1"));
            // A value the user changed; the empty-password answer that follows must not refill the
            // fields, which spinAfter checks below.
            first->setValue(99);
            m->CheckDevicePassword(QByteArray()); // a device without password answering again
            spinAfter = first->value();
            PressButton(d, "bbtn_back");
        });
    steps.start();
    // The first answer starts the flow: password dialog, then settings dialog.
    m->CheckDevicePassword("titok");
    ASSERT_TRUE(steps.settle());
    EXPECT_TRUE(steps.done()) << steps.failedStep();
    // Empty means no dialog opened besides the two steps.
    EXPECT_TRUE(steps.unexpected().isEmpty()) << steps.unexpected().join(u',').toStdString();
    EXPECT_EQ(spinAfter, 99) << "the open dialog's fields were refilled";
}

TEST_F(ConfigUnit, PasswordIsComparedByteForByte)
{
    Tf_main *m = main();
    FeedDevices(m, {Row("10.77.128.5", "0.26.75.12.200.3", "4000")});
    m->SelectRow(0);
    // Byte for byte: case, a trailing space, a prefix and an empty entry all fail; "jelszó"
    // matches the device's single byte 0xF3 for ó, so the typed text is compared in the device's
    // one-byte encoding, not as UTF-8.
    const struct {
        const char *typed;
        QByteArray device;
        bool opens;
    } cases[] = {
        {"titok", "titok", true}, {"Titok", "titok", false}, {"titok ", "titok", false},
        {"tito", "titok", false}, {"", "titok", false},      {"jelszó", "jelsz\xF3", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        ModalSteps steps;
        steps.then("f_passw", [&](QWidget *d) { TypeAndEnter(d, "em_passw", QString::fromUtf8(c.typed)); });
        // Only a matching password opens the settings dialog, which the step closes with back; a
        // mismatch opens nothing after the password dialog.
        if (c.opens)
            steps.then("f_settings", [](QWidget *d) { PressButton(d, "bbtn_back"); });
        steps.start();
        m->CheckDevicePassword(c.device);
        ASSERT_TRUE(steps.settle());
        EXPECT_TRUE(steps.done()) << steps.failedStep();
        EXPECT_TRUE(steps.unexpected().isEmpty()) << steps.unexpected().join(u',').toStdString();
    }
}

// ---------------------------------------------------------------- addresses

TEST(AddressToBytes, OneLowByteForEachDottedPart)
{
    // Each dotted part gives its value's low byte: 256 gives 0, a non-numeric part gives 0,
    // leading zeros read as decimal ("010" is 10), and two parts give two bytes.
    const struct {
        const char *dotted;
        QByteArray bytes;
    } cases[] = {
        {"192.168.1.50", QByteArray("\xC0\xA8\x01\x32", 4)},
        {"0.0.0.0", QByteArray(4, '\0')},
        {"255.255.255.255", QByteArray(4, '\xFF')},
        {"001.010.100.000", QByteArray("\x01\x0A\x64\x00", 4)},
        {"256.1.1.1", QByteArray("\x00\x01\x01\x01", 4)},
        {"1.x.3.4", QByteArray("\x01\x00\x03\x04", 4)},
        {"10.20", QByteArray("\x0A\x14", 2)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddressToBytes(QString::fromLatin1(c.dotted)), c.bytes) << c.dotted;
}

// ---------------------------------------------------------------- MAC dialog

TEST_F(ConfigUnit, MacDialogOpensWithTheRowsMacAndBackSendsNothing)
{
    Tf_main *m = main();
    FeedDevices(m, {Row("10.77.128.5", "0.26.75.12.200.3")});
    m->SelectRow(0);
    QList<int> shown;
    ModalSteps steps;
    steps.then("f_setMAC", [&](QWidget *d) {
        // The six spin boxes show the row's dotted MAC parts as numbers.
        for (int i = 1; i <= 6; ++i)
            shown.append(d->findChild<ByteSpinEdit *>(QStringLiteral("SpinEdit%1").arg(i))->value());
        PressButton(d, "bbtn_back");
    });
    steps.start();
    const int at = mark();
    Control<QPushButton>(m, "BitBtn1")->click();
    EXPECT_TRUE(steps.done());
    steps.stop();
    EXPECT_EQ(shown, (QList<int>{0, 26, 75, 12, 200, 3}));
    // Back logs nothing, starts no TCP timer and leaves the window idle.
    EXPECT_TRUE(since(at).isEmpty());
    EXPECT_FALSE(Probe(m).TcpTimerActive());
    EXPECT_FALSE(m->IsBusy());

    // No row selected: neither the button nor the menu item opens anything.
    m->SelectRow(-1);
    ModalSteps none;
    none.start();
    Control<QPushButton>(m, "BitBtn1")->click();
    m->MACcmtllts1Click();
    ASSERT_TRUE(none.settle());
    EXPECT_TRUE(none.unexpected().isEmpty());
    EXPECT_FALSE(Probe(m).TcpTimerActive());
}

// ---------------------------------------------------------------- the TCP connection's lifetime

namespace {

// A device's port 1001 on the workstation's second address.
struct FakeDevice {
    // Silent reads without answering; Written answers a complete frame with a successful ASYWE
    // frame; WrittenThenClose also closes after answering; Refused never listens, so the
    // connection fails.
    enum Reply { Silent, Written, WrittenThenClose, Refused };
    Reply reply = Silent;
    QTcpServer server;
    QList<QTcpSocket *> peers;
    QByteArray received;
    int disconnects = 0;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Takes every pending connection, not just one per signal.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                peers.append(s);
                QObject::connect(s, &QTcpSocket::disconnected, [this] { ++disconnects; });
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    received += s->readAll();
                    // received gathers the bytes of all peers; the device answers only once they
                    // end with the end byte 0xFC, that is, after a complete frame.
                    if (!received.endsWith('\xFC'))
                        return;
                    if (reply == Written || reply == WrittenThenClose)
                        s->write(FrameOf(QByteArray("ASYWE\x01", 6)));
                    if (reply == WrittenThenClose) {
                        s->flush();
                        s->disconnectFromHost();
                    }
                });
            }
        });
        // The fixed address must exist on the machine, or listen fails and the test stops at its
        // assertion.
        return server.listen(QHostAddress(QStringLiteral("10.78.0.1")), wire::kTcpPort);
    }
};

// Expected outcomes: a connection made, the write confirmed in the log, and a refresh started
// afterwards.
struct TcpCase {
    const char *name;
    FakeDevice::Reply reply;
    bool connected;
    bool confirmed;
    bool refresh;
};

} // namespace

class TcpLifetime : public ConfigUnit, public ::testing::WithParamInterface<TcpCase> {};

TEST_P(TcpLifetime, TimerEndsTheConnectionAfterTwoSecondsAndRefreshesOnlyAfterAConfirmedWriteOnAnOpenConnection)
{
    const TcpCase &c = GetParam();
    Tf_main *m = main();
    FakeDevice dev;
    dev.reply = c.reply;
    // Without a listener the opening is refused.
    if (c.reply != FakeDevice::Refused) {
        ASSERT_TRUE(dev.listen());
    }
    // These six bytes must arrive as the end of the write command.
    windows->f_setMAC->SetMAC(QByteArray("\x02\x00\x0A\x4E\x00\x01", 6));
    m->SetTavoRemoteAddress(QStringLiteral("10.78.0.1"));
    const int at = mark();
    QElapsedTimer clock;
    clock.start();
    m->OpenTavoConnection();
    EXPECT_TRUE(m->IsBusy());
    // The flow ends with a "TCP timer" line; the elapsed time checks that it came about two
    // seconds after the opening.
    ASSERT_TRUE(testlan::pumpUntil([&] { return since(at).contains(QStringLiteral("TCP timer")); }, 8000));
    const qint64 took = clock.elapsed();
    EXPECT_GE(took, 1850); // a coarse timer may fire up to 5 % early
    // Late by up to 1.5 s on a busy machine (a loaded CI runner can hold the
    // loop that long); a lifetime of twice the 2 s still fails.
    EXPECT_LT(took, 3500);
    const QStringList lines = since(at);
    EXPECT_EQ(lines.value(0), QStringLiteral("TCP kapcsolat megnyitása: 10.78.0.1"));
    EXPECT_EQ(lines.contains(QStringLiteral("A kapcsolat létrejött!")), c.connected);
    EXPECT_EQ(lines.contains(QStringLiteral("Az EEPROM írás sikeres.")), c.confirmed);
    if (c.connected) {
        TTAVOProtocol decoder;
        QByteArray data;
        decoder.DecodeTAVOW(dev.received, data);
        // One CSYWE frame arrived, ending with the six MAC bytes given to SetMAC.
        EXPECT_EQ(data, QByteArray("CSYWE\xD3\x00\x06\x02\x00\x0A\x4E\x00\x01", 14));
    }
    // The refresh starts after the window went idle, so it stays busy with its own exchange.
    EXPECT_EQ(m->IsBusy(), c.refresh);
    // The refresh is a new discovery broadcast "X"; without it the last command stays empty.
    EXPECT_EQ(Probe(m).LastCommand(), c.refresh ? QStringLiteral("X") : QString());
    EXPECT_EQ(Probe(m).UdpTimerActive(), c.refresh);
    // The socket is closed in every case.
    EXPECT_EQ(Probe(m).TcpState(), QAbstractSocket::UnconnectedState);
    if (c.reply == FakeDevice::Silent) {
        // Only the silent device leaves the closing to the timer; the wait ends as soon as the
        // disconnect comes.
        testlan::pumpUntil([&] { return dev.disconnects > 0; }, 1000);
        EXPECT_EQ(dev.disconnects, 1) << "the timer closes the connection";
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, TcpLifetime,
                         ::testing::Values(TcpCase{"silent", FakeDevice::Silent, true, false, false},
                                           TcpCase{"written", FakeDevice::Written, true, true, true},
                                           TcpCase{"written_then_closed", FakeDevice::WrittenThenClose, true, true, false},
                                           TcpCase{"refused", FakeDevice::Refused, false, false, false}),
                         [](const ::testing::TestParamInfo<TcpCase> &i) { return std::string(i.param.name); });

TEST_F(ConfigUnit, ASecondOpeningAbortsTheRunningConnection)
{
    Tf_main *m = main();
    FakeDevice dev;
    ASSERT_TRUE(dev.listen());
    m->SetTavoRemoteAddress(QStringLiteral("10.78.0.1"));
    const int at = mark();
    m->OpenTavoConnection();
    // Waits until the first connection is made and its write received.
    ASSERT_TRUE(testlan::pumpUntil([&] { return dev.peers.size() == 1 && !dev.received.isEmpty(); }, 2000));
    // Time for the first connection's timer to run: one that the second
    // opening does not restart then ends the flow too early below.
    testlan::pumpFor(500);
    QElapsedTimer clock;
    clock.start();
    m->OpenTavoConnection();
    // The second opening makes a second peer and aborts the first, which the device sees as its
    // one disconnect.
    ASSERT_TRUE(testlan::pumpUntil([&] { return dev.peers.size() == 2 && dev.disconnects == 1; }, 1500));
    ASSERT_TRUE(testlan::pumpUntil([&] { return since(at).contains(QStringLiteral("TCP timer")); }, 8000));
    // The timer counts from the second opening and ends the flow once: no
    // timer is left that could end it again.
    EXPECT_GE(clock.elapsed(), 1850);
    // Both openings connected.
    EXPECT_EQ(since(at).count(QStringLiteral("A kapcsolat létrejött!")), 2);
    EXPECT_FALSE(Probe(m).TcpTimerActive());
    // Runs the posted events, so a timer event still queued would log a second "TCP timer" line.
    ASSERT_TRUE(testlan::pumpPosted());
    EXPECT_EQ(since(at).count(QStringLiteral("TCP timer")), 1);
    EXPECT_FALSE(m->IsBusy());
}
