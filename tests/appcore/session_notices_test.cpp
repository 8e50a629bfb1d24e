// What the session says in the message pane about the limits it keeps: a log
// file it refuses, and a table that stops growing at its bound.
#include "app/core/ArdelSession.h"
#include "app/core/DeviceTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ardel;

namespace {

struct Pane {
    QStringList lines;
    QStringList refusals;
    explicit Pane(TArdelSession &session)
    {
        QObject::connect(&session, &TArdelSession::messageWritten,
                         [this](const TClockStamp &, const QString &text) { lines.append(text); });
        QObject::connect(&session, &TArdelSession::logFileRefused, [this](const QString &text) { refusals.append(text); });
    }
};

TEST(SessionNotices, ASymlinkedLogIsRefusedWithOneLineInThePane)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString log = dir.filePath(QStringLiteral("Ardel.log"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(log).constData()), 0);

    TArdelSession session(log);
    Pane pane(session);
    session.WriteMessage(QStringLiteral("Saját IP címek"));
    session.WriteMessage(QStringLiteral("10.77.0.1"));

    const QString refused = QStringLiteral("Naplófájl hiba: a(z) %1 szimbolikus link, a program naplófájl nélkül fut tovább")
                                .arg(QDir::cleanPath(log));
    EXPECT_EQ(pane.lines, (QStringList{QStringLiteral("Saját IP címek"), refused, QStringLiteral("10.77.0.1")}));
    EXPECT_EQ(pane.refusals, QStringList{refused});
    EXPECT_FALSE(QFile::exists(target)) << "nothing was written through the link";
}

// One host can answer from any number of addresses: the table stops at its
// bound, says so once, and takes new devices again once it has room.
TEST(SessionNotices, TheTableStopsGrowingAtItsBound)
{
    TArdelSession session{QString()};
    Pane pane(session);
    TDeviceTableModel &table = session.Table();
    const auto merge = [&](int i) {
        const QString ip = QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
        const QString mac = QStringLiteral("2.0.%1.%2.%3.1").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
        table.MergeDeviceRow(DeviceRow{mac, QStringLiteral("1001"), QStringLiteral("N**I*"), QString(), QStringLiteral("o"),
                                       QStringLiteral("n"), ip, QString(), QString(), QString()});
    };
    for (int i = 0; i < kMaxDeviceRows; ++i)
        merge(i);
    ASSERT_EQ(table.RowCount(), kMaxDeviceRows);
    EXPECT_TRUE(pane.lines.isEmpty());

    merge(kMaxDeviceRows);
    merge(kMaxDeviceRows + 1);
    EXPECT_EQ(table.RowCount(), kMaxDeviceRows);
    const QString reached = QStringLiteral("A táblázat elérte a 262144 soros korlátot, további eszközök nem kerülnek bele");
    EXPECT_EQ(pane.lines, QStringList{reached});
    // A device already in the table is still updated.
    merge(0);
    EXPECT_EQ(table.RowCount(), kMaxDeviceRows);

    // A refresh that confirms all but one makes room; a new bound is said anew.
    table.MarkRowsEmpty();
    for (int i = 1; i < kMaxDeviceRows; ++i)
        merge(i);
    table.DropEmptyRows();
    ASSERT_EQ(table.RowCount(), kMaxDeviceRows - 1);
    merge(kMaxDeviceRows);
    merge(kMaxDeviceRows + 1);
    EXPECT_EQ(table.RowCount(), kMaxDeviceRows);
    EXPECT_EQ(pane.lines, (QStringList{reached, reached}));
}

// Cells written after the merge (a version reply, a name read over TAVO)
// keep at most 255 characters too.
TEST(SessionNotices, CellsKeepAtMost255Characters)
{
    TArdelSession session{QString()};
    TDeviceTableModel &table = session.Table();
    table.MergeDeviceRow(DeviceRow{QStringLiteral("2.0.0.0.0.1"), QStringLiteral("1001"), QStringLiteral("N**I*"), QString(),
                                   QString(300, QLatin1Char('o')), QString(300, QLatin1Char('n')), QStringLiteral("10.77.1.1"),
                                   QString(), QString(), QString()});
    ASSERT_EQ(table.RowCount(), 1);
    EXPECT_EQ(table.Cell(0, ColOwner), QString(255, QLatin1Char('o')));
    EXPECT_EQ(table.Cell(0, ColDeviceName), QString(255, QLatin1Char('n')));
    ASSERT_TRUE(table.SetCell(0, ColVersion, QStringLiteral("AV") + QString(70000, QLatin1Char('v'))));
    EXPECT_EQ(table.Cell(0, ColVersion).size(), 255);
}

} // namespace
