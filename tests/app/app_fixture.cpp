/*
 * Fixture and helpers for the main-window tests. SetUp moves into the fixture's own directory, so
 * the window's Ardel.log is written where logBytes reads it, and TearDown destroys the windows
 * before moving back. Tests create the windows, then read the memo lines with their time stamps
 * cut off. FeedDevices plays a discovery round: it sends the broadcast, hands the window one reply
 * per row, plain or encoded as an AETEI packet, and runs the UDP timer's handler at once.
 * OnNextModal runs an action on the next modal dialog.
 */
#include "tests/app/app_fixture.h"

#include "tests/common/TestLan.h"

#include "base/Cp1250.h"
#include "base/DecimalText.h"
#include "tavo/TAVOProtocol.h"
#include "tavo/TavoWire.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

void AppTest::SetUp()
{
    oldCwd = QDir::currentPath();
    ASSERT_TRUE(dir.isValid());
    QDir::setCurrent(dir.path());
}

void AppTest::TearDown()
{
    windows.reset();
    QDir::setCurrent(oldCwd);
}

void AppTest::create()
{
    windows = std::make_unique<ardel::TArdelWindows>();
}

bool AppTest::waitIdle(int timeoutMs)
{
    return testlan::pumpUntil([this] { return main()->IsIdle(); }, timeoutMs);
}

void AppTest::showAndWaitIdle(int timeoutMs)
{
    if (!windows)
        create();
    main()->show();
    ASSERT_TRUE(waitIdle(timeoutMs));
}

QByteArray AppTest::logBytes() const
{
    // The window's log appends the lines of a turn of the event loop when the
    // loop turns again.
    QCoreApplication::processEvents();
    QFile f(dir.filePath(QStringLiteral("Ardel.log")));
    // A missing log reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList AppTest::memoTexts() const
{
    QStringList out;
    for (const QString &line : main()->MemoLines())
        out.append(line.mid(14)); // "HH:NN:SS:ZZZ: "
    return out;
}

QByteArray DiscoveryReplyOf(const ardel::DeviceRow &row)
{
    using namespace ardel;
    return ToCp1250(QStringLiteral("A") + row.value(RowMac) + QLatin1Char('/') + row.value(RowPort) + QLatin1Char('/')
                    + row.value(RowStatus) + QLatin1Char('/') + row.value(RowHidden) + QLatin1Char('/') + row.value(RowOwner)
                    + QLatin1Char('/') + row.value(RowName));
}

QByteArray AeteiPacketOf(const ardel::DeviceRow &row)
{
    using namespace ardel;
    // Turns dotted text into exactly n bytes, one per part through DigitsOr with 0 as fallback;
    // missing parts stay zero and extra ones are ignored, so "10.77" with n 4 gives 10, 77, 0, 0.
    const auto dotted = [](const QString &text, qsizetype n) {
        QByteArray out(n, '\0');
        const QStringList parts = text.split(QLatin1Char('.'));
        for (qsizetype i = 0; i < n && i < parts.size(); ++i)
            out[i] = char(DigitsOr(parts.at(i), 0));
        return out;
    };
    // The payload is "AETEI", six MAC bytes, four bytes each of address, gateway and mask, then
    // one status byte: 23 bytes in all.
    QByteArray data = QByteArrayLiteral("AETEI") + dotted(row.value(RowMac), 6) + dotted(row.value(RowIp), 4)
                      + dotted(row.value(RowGateway), 4) + dotted(row.value(RowMask), 4);
    data.append(char(0)); // not connected
    TTAVOProtocol codec;
    wire::SetProgramStartValues(codec);
    codec.Felado = DigitsOr(row.value(RowTavow), 0);
    codec.Cimzett = wire::kOwnAddress;
    QByteArray packet;
    codec.Encode(data, packet);
    return packet;
}

void FeedDevices(ardel::Tf_main *m, const QList<ardel::DeviceRow> &rows)
{
    using namespace ardel;
    m->SendCommand(QStringLiteral("X"), QStringLiteral("255.255.255.255"));
    for (const DeviceRow &row : rows) {
        // Rows without a TAVOW number answer as plain devices on the plain port; the others answer
        // with an AETEI packet on the TAVO port, each from the row's own address.
        if (row.value(RowTavow).isEmpty())
            m->IdUDPServer1UDPRead(DiscoveryReplyOf(row), row.value(RowIp), wire::kPlainPort);
        else
            m->IdUDPServer1UDPRead(AeteiPacketOf(row), row.value(RowIp), wire::kTavoPort);
    }
    m->UdpTimerTimer();
}

void OnNextModal(std::function<void(QWidget *)> fn, int timeoutMs)
{
    auto *timer = new QTimer;
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    timer->setInterval(10);
    // Polls every 10 ms; once a modal widget is seen, or timeoutMs passes without one, the timer
    // stops and frees itself and the clock, so fn runs at most once and not at all on timeout.
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, fn, timeoutMs] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w && elapsed->elapsed() < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        if (w)
            fn(w);
    });
    timer->start();
}
