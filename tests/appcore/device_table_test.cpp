// Merge rules, row lookup, refresh marking and sorting of the device table.
#include "device_table_fixture.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <functional>
#include <random>

namespace ardel::test {
namespace {

const QString kIpA = QStringLiteral("10.77.128.1");
const QString kIpB = QStringLiteral("10.77.128.2");
const QString kMacA = QStringLiteral("0.1.2.3.4.5");
// The two MACs differ only in their last piece, and the two addresses likewise.
const QString kMacB = QStringLiteral("0.1.2.3.4.6");

// Refresh life of one device: M merge its reply, E mark every row "üres"
// (start of a refresh), D drop the rows still "üres" (end of a refresh).
struct LifeCase {
    // A string of M, E and D steps, replayed in order on a new table.
    const char *steps;
    // The number of rows expected after the steps. status and state describe row 0's list-status
    // cell.
    int rows;
    QStringView status;
    TCellState state;
};

// Worked traces follow. A merge creates a row as new. E marks it empty but keeps the ListNew
// colour. A merge into a marked row makes it old with ListOld. D removes only rows still marked,
// so "MEMD" keeps the row and "MED" leaves none. In "MEDM" a device that was dropped comes back as
// new.
const LifeCase kLifeCases[] = {
    {"M", 1, kListStatusNew, TCellState::ListNew},
    {"MM", 1, kListStatusNew, TCellState::ListNew},
    {"ME", 1, kListStatusEmpty, TCellState::ListNew}, // marking keeps the colour
    {"MEM", 1, kListStatusOld, TCellState::ListOld},
    {"MEMM", 1, kListStatusOld, TCellState::ListOld},
    {"MEMD", 1, kListStatusOld, TCellState::ListOld},
    {"MEMEM", 1, kListStatusOld, TCellState::ListOld},
    {"MED", 0, {}, TCellState::Plain},
    {"MEDM", 1, kListStatusNew, TCellState::ListNew},
};

TEST_F(DeviceTableTest, ListStatusFollowsTheRefreshes)
{
    for (const LifeCase &c : kLifeCases) {
        SCOPED_TRACE(c.steps);
        // A new table for each case, so no state carries over from the previous steps.
        TDeviceTableModel table;
        // Any step other than M or E is taken as a drop.
        for (const char *s = c.steps; *s; ++s) {
            if (*s == 'M')
                table.MergeDeviceRow(MakeRow({}));
            else if (*s == 'E')
                table.MarkRowsEmpty();
            else
                table.DropEmptyRows();
        }
        ASSERT_EQ(table.RowCount(), c.rows);
        // An empty table has no cell left to check.
        if (c.rows == 0)
            continue;
        EXPECT_EQ(table.Cell(0, ColListStatus), c.status.toString());
        EXPECT_EQ(table.CellState(0, ColListStatus), c.state);
    }
}

TEST_F(DeviceTableTest, SameIpDifferentMacGivesTwoRowsAndLookupPrefersTheUpperOne)
{
    Merge({.mac = kMacA, .ip = kIpA, .tavow = QStringLiteral("7")});
    Merge({.mac = kMacB, .ip = kIpA, .tavow = QStringLiteral("8")});
    ASSERT_EQ(model.RowCount(), 2);
    // Without a MAC, the lookup returns the upper of the rows that share the IP. A MAC, or a TAVOW
    // address given as the third argument, narrows the lookup to that row. If the MAC and the
    // TAVOW belong to different rows, the result is -1. An empty IP finds nothing here because
    // both rows have an address.
    EXPECT_EQ(model.FindDeviceRow(kIpA), 0);
    EXPECT_EQ(model.FindDeviceRow(kIpA, kMacB), 1);
    EXPECT_EQ(model.FindDeviceRow(kIpA, QString(), QStringLiteral("8")), 1);
    EXPECT_EQ(model.FindDeviceRow(kIpA, kMacA, QStringLiteral("8")), -1);
    EXPECT_EQ(model.FindDeviceRow(kIpB), -1);
    EXPECT_EQ(model.FindDeviceRow(QString()), -1);

    // Sorting by MAC, descending, puts the second device on top: the lookup
    // without a MAC must follow the new order.
    model.sort(ColMac, Qt::DescendingOrder);
    ASSERT_EQ(model.Cell(0, ColMac), kMacB);
    EXPECT_EQ(model.FindDeviceRow(kIpA), 0);
    EXPECT_EQ(model.FindDeviceRow(kIpA, kMacA), 1);
    EXPECT_EQ(model.FindDeviceRow(kIpA, QString(), QStringLiteral("7")), 1);

    // Sorting by IP keeps rows with equal addresses in their current order.
    model.sort(ColIp, Qt::AscendingOrder);
    // The rows have equal IPs, so the sort keeps the kMacB row on top, where the MAC sort left it.
    EXPECT_EQ(model.Cell(0, ColMac), kMacB);

    // A hand-edited MAC gives two rows the same address and MAC: an answer
    // goes into the upper one, whichever was indexed first.
    for (const int edited : {0, 1}) {
        SCOPED_TRACE(edited);
        TDeviceTableModel table;
        table.MergeDeviceRow(MakeRow({.mac = kMacA, .ip = kIpA, .tavow = QStringLiteral("7")}));
        table.MergeDeviceRow(MakeRow({.mac = kMacB, .ip = kIpA, .tavow = QStringLiteral("8")}));
        table.sort(ColTavow, edited == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
        table.SetCell(edited, ColMac, edited == 0 ? table.Cell(1, ColMac) : table.Cell(0, ColMac));
        table.MergeDeviceRow(MakeRow({.mac = table.Cell(0, ColMac), .ip = kIpA, .tavow = QStringLiteral("9")}));
        ASSERT_EQ(table.RowCount(), 2);
        EXPECT_EQ(table.Cell(0, ColTavow), QStringLiteral("9"));
    }
}

TEST_F(DeviceTableTest, RowsSharingAnAddressWithAnotherMacAreConflicts)
{
    const QString kMacC = QStringLiteral("0.1.2.3.4.7");
    const QString kNotAnIp = QStringLiteral("x");
    Merge({.mac = kMacA, .ip = kIpA});
    Merge({.mac = kMacB, .ip = kIpB});
    // kMacC at kIpA makes two rows share a valid address with different MACs.
    Merge({.mac = kMacC, .ip = kIpA});
    // The two "x" rows share a text, but it is no IP. They also reuse kMacA and kMacB, and a MAC
    // repeated at another address is no conflict.
    Merge({.mac = kMacA, .ip = kNotAnIp});
    Merge({.mac = kMacB, .ip = kNotAnIp});
    ASSERT_EQ(model.RowCount(), 5);
    const auto rowOf = [&](const QString &ip, const QString &mac) { return model.FindDeviceRow(ip, mac); };

    EXPECT_EQ(model.ConflictingMacs(rowOf(kIpA, kMacA)), QStringList{kMacC});
    EXPECT_EQ(model.ConflictingMacs(rowOf(kIpA, kMacC)), QStringList{kMacA});
    EXPECT_TRUE(model.ConflictingMacs(rowOf(kIpB, kMacB)).isEmpty());
    // A cell that is not an address shares nothing.
    EXPECT_TRUE(model.ConflictingMacs(rowOf(kNotAnIp, kMacA)).isEmpty());
    // Row numbers outside the table give an empty list.
    EXPECT_TRUE(model.ConflictingMacs(-1).isEmpty());
    EXPECT_TRUE(model.ConflictingMacs(5).isEmpty());
    // ConflictRows lists the conflicting rows in ascending row order.
    QList<int> expected{rowOf(kIpA, kMacA), rowOf(kIpA, kMacC)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(model.ConflictRows(), expected);

    // The answers follow the rows through a sort and a drop.
    model.sort(ColMac, Qt::DescendingOrder);
    EXPECT_EQ(model.ConflictingMacs(rowOf(kIpA, kMacA)), QStringList{kMacC});
    model.MarkRowsEmpty();
    Merge({.mac = kMacA, .ip = kIpA});
    Merge({.mac = kMacB, .ip = kIpB});
    // The refresh confirms only A and B, so C's row and both "x" rows are dropped and the conflict
    // goes with them.
    model.DropEmptyRows();
    EXPECT_TRUE(model.ConflictingMacs(rowOf(kIpA, kMacA)).isEmpty());
    EXPECT_TRUE(model.ConflictRows().isEmpty());

    // A device moved onto a taken address becomes a conflict.
    Merge({.mac = kMacB, .ip = kIpA});
    EXPECT_EQ(model.ConflictingMacs(rowOf(kIpA, kMacA)), QStringList{kMacB});
    EXPECT_EQ(model.ConflictRows().size(), 2);
}

// The lookup uses IP and MAC, so a new port goes into the same row, and the merge confirms it as
// old. A new address makes a second row, which starts as new. The old row stays marked empty until
// the drop removes it.
TEST_F(DeviceTableTest, ChangedPortKeepsTheRowChangedIpGetsANewOne)
{
    Merge({.mac = kMacA, .ip = kIpA, .port = QStringLiteral("1010")});
    model.MarkRowsEmpty();
    Merge({.mac = kMacA, .ip = kIpA, .port = QStringLiteral("2020")});
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_EQ(model.Cell(0, ColPort), QStringLiteral("2020"));
    EXPECT_EQ(model.Cell(0, ColListStatus), kListStatusOld.toString());

    // Next refresh: the device answers from a new address.
    model.MarkRowsEmpty();
    Merge({.mac = kMacA, .ip = kIpB, .port = QStringLiteral("2020")});
    ASSERT_EQ(model.RowCount(), 2);
    EXPECT_EQ(model.Cell(1, ColIp), kIpB);
    EXPECT_EQ(model.Cell(1, ColListStatus), kListStatusNew.toString());
    EXPECT_EQ(model.Cell(0, ColListStatus), kListStatusEmpty.toString());
    model.DropEmptyRows();
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_EQ(model.Cell(0, ColIp), kIpB);
    EXPECT_EQ(model.FindDeviceRow(kIpA), -1);
    EXPECT_EQ(model.FindDeviceRow(kIpB, kMacA), 0);
}

// letters is what the status cell shows, the fourth and fifth characters. lime means the cell is
// in the Connected state.
struct StatusCase {
    const char *status;
    const char *letters;
    bool lime;
};

// In these cases Connected follows an upper-case C in the fifth place, whatever the fourth
// character is. A status shorter than five characters is never Connected.
const StatusCase kStatusCases[] = {
    {"000I*", "I*", false},   {"000MC", "MC", true}, {"000*C", "*C", true},
    {"ABCMCxyz", "MC", true}, // longer texts: only the 4th and 5th count
    {"0000c", "0c", false},   // the letter is upper-case only
    {"000M", "M", false},     // no 5th character
    {"000", "", false},       {"0", "", false},      {"", "", false},
};

TEST_F(DeviceTableTest, StatusLettersAndTheirColour)
{
    for (const StatusCase &c : kStatusCases) {
        SCOPED_TRACE(c.status);
        TDeviceTableModel table;
        table.MergeDeviceRow(MakeRow({.status = QString::fromUtf8(c.status)}));
        ASSERT_EQ(table.RowCount(), 1);
        EXPECT_EQ(table.Cell(0, ColStatus), QString::fromUtf8(c.letters));
        EXPECT_EQ(table.CellState(0, ColStatus), c.lime ? TCellState::Connected : TCellState::Idle);
    }
}

// The status state is computed again on each merge, not only when the row is created.
TEST_F(DeviceTableTest, StatusColourFollowsEveryMerge)
{
    Merge({.status = QStringLiteral("000MC")});
    EXPECT_EQ(model.CellState(0, ColStatus), TCellState::Connected);
    Merge({.status = QStringLiteral("000M*")});
    EXPECT_EQ(model.Cell(0, ColStatus), QStringLiteral("M*"));
    EXPECT_EQ(model.CellState(0, ColStatus), TCellState::Idle);
}

TEST_F(DeviceTableTest, DevicesOutsideTheOwnSubnetAreGreyExceptStatusAndListStatus)
{
    QStringList asked;
    bool inside = true;
    model.SetSubnetTest([&asked, &inside](const QString &ip) {
        asked.append(ip);
        return inside;
    });
    Merge({.mac = kMacA, .ip = kIpA});
    inside = false;
    Merge({.mac = kMacB, .ip = QStringLiteral("10.99.0.5"), .status = QStringLiteral("000MC")});
    // The test is asked once per merge, with the merged row's IP.
    EXPECT_EQ(asked, (QStringList{kIpA, QStringLiteral("10.99.0.5")}));
    ASSERT_EQ(model.RowCount(), 2);

    // Starting at ColOwner skips the status column, which keeps its own state and is checked
    // below.
    for (int c = ColOwner; c < kDeviceColumnCount; ++c) {
        SCOPED_TRACE(c);
        if (c == ColListStatus)
            continue;
        EXPECT_EQ(model.CellState(0, c), TCellState::Plain);
        EXPECT_EQ(model.CellState(1, c), TCellState::OutsideSubnet);
    }
    EXPECT_EQ(model.CellState(1, ColStatus), TCellState::Connected);
    EXPECT_EQ(model.CellState(1, ColListStatus), TCellState::ListNew);

    // No rule resets a colour: the grey stays when a later test says inside.
    inside = true;
    // This status differs from the earlier merge, so the merge is not skipped as a repeat, and
    // still the grey stays.
    Merge({.mac = kMacB, .ip = QStringLiteral("10.99.0.5")});
    EXPECT_EQ(model.CellState(1, ColOwner), TCellState::OutsideSubnet);
}

TEST_F(DeviceTableTest, WithoutASubnetTestEveryDeviceIsInside)
{
    Merge({.ip = QStringLiteral("192.0.2.1")});
    EXPECT_EQ(model.CellState(0, ColOwner), TCellState::Plain);
}

TEST_F(DeviceTableTest, RejectedRowsChangeNothing)
{
    Merge({.mac = kMacA, .ip = kIpA, .owner = QStringLiteral("eredeti")});
    // A snapshot of the cells, compared after each rejected merge.
    const QStringList before = model.RowCells(0);

    DeviceRow nine = MakeRow({.mac = kMacA, .ip = kIpA, .owner = QStringLiteral("más")});
    nine.removeLast();
    struct Rejected {
        const char *why;
        DeviceRow row;
    };
    const Rejected rejected[] = {
        {"nine fields", nine},
        {"no fields", DeviceRow()},
        {"five MAC pieces", MakeRow({.mac = QStringLiteral("0.1.2.3.4"), .ip = kIpA})},
        {"MAC piece 256", MakeRow({.mac = QStringLiteral("0.1.2.3.4.256"), .ip = kIpA})},
        {"MAC piece a letter", MakeRow({.mac = QStringLiteral("0.1.2.3.4.x"), .ip = kIpA})},
        {"empty MAC", MakeRow({.mac = QString(), .ip = kIpB})},
    };
    // The spies start after the first merge, so they count only what the rejected rows cause.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (const Rejected &r : rejected) {
        SCOPED_TRACE(r.why);
        model.MergeDeviceRow(r.row);
        EXPECT_EQ(model.RowCount(), 1);
        EXPECT_EQ(model.RowCells(0), before);
    }
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);
}

// The row has two fields past the ten, and the merge reads only the first ten.
TEST_F(DeviceTableTest, ExtraFieldsAreIgnored)
{
    DeviceRow row = MakeRow({.owner = QStringLiteral("Kovács")});
    row << QStringLiteral("extra") << QStringLiteral("more");
    model.MergeDeviceRow(row);
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_EQ(model.Cell(0, ColOwner), QStringLiteral("Kovács"));
}

// The invalid address is stored as an empty IP cell. The lookup by address then finds no row, so
// each merge appends one. Between the two rows with an empty IP and kMacA, the empty IP finds the
// upper one.
TEST_F(DeviceTableTest, InvalidIpKeepsTheIpCellAndAddsARowPerMerge)
{
    const QString bad = QStringLiteral("10.77.128.256");
    Merge({.mac = kMacA, .ip = bad, .port = QStringLiteral("1")});
    Merge({.mac = kMacA, .ip = bad, .port = QStringLiteral("2")});
    ASSERT_EQ(model.RowCount(), 2);
    EXPECT_EQ(ColumnTexts(ColIp), (QStringList{QString(), QString()}));
    EXPECT_EQ(ColumnTexts(ColPort), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(model.FindDeviceRow(bad), -1);
    // Rows without an address are found only by an empty IP.
    EXPECT_EQ(model.FindDeviceRow(QString(), kMacA), 0);
}

// A merge that carries owner and name clears the TAVOW, gateway and mask cells. A merge that
// carries those three clears owner and name. Neither kind touches the version, which only SetCell
// writes. The hex MAC cell is filled from the MAC, as MacToHex does. No port was given, so 1010
// comes from MakeRow.
TEST_F(DeviceTableTest, EachMergeKindOverwritesItsCellsButNeverTheVersion)
{
    // Plain discovery reply.
    Merge({.mac = QStringLiteral("10.20.30.40.50.255"),
           .ip = kIpA,
           .owner = QStringLiteral("Kovács"),
           .name = QStringLiteral("Kazán")});
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_EQ(model.Cell(0, ColMac), QStringLiteral("10.20.30.40.50.255"));
    EXPECT_EQ(model.Cell(0, ColMacHex), QStringLiteral("0A:14:1E:28:32:FF"));
    EXPECT_EQ(model.Cell(0, ColIp), kIpA);
    EXPECT_EQ(model.Cell(0, ColPort), QStringLiteral("1010"));
    ASSERT_TRUE(model.SetCell(0, ColVersion, QStringLiteral("v2.31")));

    // TAVO device information: no owner or name, but TAVOW address, gateway, mask.
    Merge({.mac = QStringLiteral("10.20.30.40.50.255"),
           .ip = kIpA,
           .tavow = QStringLiteral("12"),
           .gateway = QStringLiteral("10.77.0.254"),
           .mask = QStringLiteral("255.255.0.0")});
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_EQ(model.RowCells(0).mid(ColOwner, 2), (QStringList{QString(), QString()}));
    EXPECT_EQ(model.RowCells(0).mid(ColTavow, 3),
              (QStringList{QStringLiteral("12"), QStringLiteral("10.77.0.254"), QStringLiteral("255.255.0.0")}));
    EXPECT_EQ(model.Cell(0, ColVersion), QStringLiteral("v2.31"));

    // Plain reply again: the TAVO cells are emptied, the version stays.
    Merge({.mac = QStringLiteral("10.20.30.40.50.255"),
           .ip = kIpA,
           .owner = QStringLiteral("Kovács"),
           .name = QStringLiteral("Kazán")});
    EXPECT_EQ(model.RowCells(0).mid(ColOwner, 2), (QStringList{QStringLiteral("Kovács"), QStringLiteral("Kazán")}));
    EXPECT_EQ(model.RowCells(0).mid(ColTavow, 3), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(model.Cell(0, ColVersion), QStringLiteral("v2.31"));
}

TEST_F(DeviceTableTest, ModelSignalsAreOnePerOperation)
{
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (int i = 1; i <= 5; ++i)
        Merge({.mac = QStringLiteral("0.0.0.0.0.%1").arg(i), .ip = QStringLiteral("10.77.128.%1").arg(i)});
    EXPECT_EQ(inserted.count(), 5);
    // Each new row raises one rowsInserted and no dataChanged.
    EXPECT_EQ(changed.count(), 0); // new rows go in complete

    model.MarkRowsEmpty();
    ASSERT_EQ(changed.count(), 1);
    // Marking raises one dataChanged that covers only the list-status column, from row 0 down to
    // row 4.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model.index(0, ColListStatus));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model.index(4, ColListStatus));

    Merge({.mac = QStringLiteral("0.0.0.0.0.3"), .ip = QStringLiteral("10.77.128.3")});
    // A merge into an existing row raises one more dataChanged and inserts nothing.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(inserted.count(), 5);
}

// A device answers every broadcast on every endpoint: a repeated answer must
// not make the views repaint, any real change must.
struct RepeatCase {
    const char *what;
    DeviceFields second;
    bool told;
};

TEST_F(DeviceTableTest, RepeatedAnswersTellTheViewsOnlyOfChanges)
{
    const DeviceFields first{.status = QStringLiteral("000I*"),
                             .owner = QStringLiteral("Kovács"),
                             .name = QStringLiteral("Kazán"),
                             .gateway = QStringLiteral("10.77.128.254")};
    // Copies first and applies one edit, so each case differs from first in a single field.
    const auto with = [&](auto edit) {
        DeviceFields f = first;
        edit(f);
        return f;
    };
    // The first three status characters are not shown, so changing only them raises nothing.
    // "connected only" changes the shown letters and the colour.
    const RepeatCase cases[] = {
        {"same answer", first, false},
        {"owner", with([](DeviceFields &f) { f.owner = QStringLiteral("Nagy"); }), true},
        {"name", with([](DeviceFields &f) { f.name.clear(); }), true},
        {"status letters", with([](DeviceFields &f) { f.status = QStringLiteral("000M*"); }), true},
        {"connected only", with([](DeviceFields &f) { f.status = QStringLiteral("000IC"); }), true},
        {"first three status characters", with([](DeviceFields &f) { f.status = QStringLiteral("123I*"); }), false},
        {"port", with([](DeviceFields &f) { f.port = QStringLiteral("1011"); }), true},
        {"gateway", with([](DeviceFields &f) { f.gateway = QStringLiteral("10.77.128.1"); }), true},
    };
    for (const RepeatCase &c : cases) {
        SCOPED_TRACE(c.what);
        TDeviceTableModel table;
        table.MergeDeviceRow(MakeRow(first));
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        table.MergeDeviceRow(MakeRow(c.second));
        ASSERT_EQ(table.RowCount(), 1);
        EXPECT_EQ(changed.count(), c.told ? 1 : 0);
        // Owner and name follow the second answer whether or not a signal was raised.
        EXPECT_EQ(table.RowCells(0).mid(ColOwner, 2), (QStringList{c.second.owner, c.second.name}));
    }

    // The list status turning from "üres" back to "régi" is a change even when
    // the answer is the same.
    TDeviceTableModel table;
    table.MergeDeviceRow(MakeRow(first));
    table.MarkRowsEmpty();
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    table.MergeDeviceRow(MakeRow(first));
    // The cells other than list status are the same, yet the status change alone raises one
    // dataChanged.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(table.Cell(0, ColListStatus), kListStatusOld.toString());
}

// The same answer again changes nothing, unless the row or the subnet test
// changed in between: then it is merged as the first time.
struct AgainCase {
    const char *what;
    std::function<void(TDeviceTableModel &, bool &inside)> between;
    int column;
    QString cell;
    TCellState state;
};

TEST_F(DeviceTableTest, TheSameAnswerAgainUndoesWhatChangedInBetween)
{
    const DeviceFields answer{.port = QStringLiteral("1011"), .owner = QStringLiteral("Kovács"), .name = QStringLiteral("Kazán")};
    // Writing a name or a port between the merges is undone by the repeated answer. Writing the
    // same owner text changes nothing. After RetestSubnets or a new SetSubnetTest, the repeat asks
    // the test again and turns the cells grey. A test whose answer changes without either call is
    // not asked, and the cells stay Plain.
    const AgainCase cases[] = {
        {"nothing", [](TDeviceTableModel &, bool &) {}, ColDeviceName, answer.name, TCellState::Plain},
        {"name written", [](TDeviceTableModel &t, bool &) { t.SetCell(0, ColDeviceName, QStringLiteral("TAVO név")); },
         ColDeviceName, answer.name, TCellState::Plain},
        {"port written", [](TDeviceTableModel &t, bool &) { t.SetCell(0, ColPort, QStringLiteral("9")); }, ColPort, answer.port,
         TCellState::Plain},
        {"same text written", [](TDeviceTableModel &t, bool &) { t.SetCell(0, ColOwner, QStringLiteral("Kovács")); }, ColOwner,
         answer.owner, TCellState::Plain},
        {"refresh started", [](TDeviceTableModel &t, bool &) { t.MarkRowsEmpty(); }, ColListStatus, kListStatusOld.toString(),
         TCellState::ListOld},
        {"own addresses changed",
         [](TDeviceTableModel &t, bool &inside) {
             inside = false;
             t.RetestSubnets();
         },
         ColOwner, answer.owner, TCellState::OutsideSubnet},
        {"subnet test replaced", [](TDeviceTableModel &t, bool &) { t.SetSubnetTest([](const QString &) { return false; }); },
         ColOwner, answer.owner, TCellState::OutsideSubnet},
        // Without a retest the answer is known: the test is not asked again.
        {"test's answer changed unannounced", [](TDeviceTableModel &, bool &inside) { inside = false; }, ColOwner, answer.owner,
         TCellState::Plain},
    };
    for (const AgainCase &c : cases) {
        SCOPED_TRACE(c.what);
        TDeviceTableModel table;
        bool inside = true;
        table.SetSubnetTest([&inside](const QString &) { return inside; });
        table.MergeDeviceRow(MakeRow(answer));
        // between runs after the first merge and before the repeated one, and may flip inside for
        // the subnet test.
        c.between(table, inside);
        const QStringList before = table.RowCells(0);
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        table.MergeDeviceRow(MakeRow(answer));
        ASSERT_EQ(table.RowCount(), 1);
        EXPECT_EQ(table.Cell(0, c.column), c.cell);
        EXPECT_EQ(table.CellState(0, c.column), c.state);
        // A signal is expected when the repeated merge changed any cell, or when the checked cell
        // ends in a state other than Plain.
        const bool differs = before != table.RowCells(0) || table.CellState(0, c.column) != TCellState::Plain;
        EXPECT_EQ(changed.count(), differs ? 1 : 0);
    }
}

TEST_F(DeviceTableTest, CellAccessOutsideTheTableIsHarmless)
{
    Merge({});
    // With one row, row 1 is already outside the table, like -1 and 1000.
    const int rows[] = {-1, 1, 1000};
    const int columns[] = {-1, kDeviceColumnCount, 1000};
    for (const int r : rows) {
        EXPECT_EQ(model.Cell(r, 0), QString());
        EXPECT_EQ(model.CellState(r, ColListStatus), TCellState::Plain);
        EXPECT_FALSE(model.SetCell(r, 0, QStringLiteral("x")));
        EXPECT_TRUE(model.RowCells(r).isEmpty());
    }
    for (const int c : columns) {
        EXPECT_EQ(model.Cell(0, c), QString());
        EXPECT_FALSE(model.SetCell(0, c, QStringLiteral("x")));
    }
    // The failed SetCell calls left the valid row whole, with one cell per column.
    EXPECT_EQ(model.RowCells(0).size(), kDeviceColumnCount);
}

// ---- sorting ----

TEST_F(DeviceTableTest, StartsSortedByIpAscending)
{
    // Before any sort call the table reports IP ascending.
    EXPECT_EQ(model.SortColumn(), ColIp);
    EXPECT_EQ(model.SortOrder(), Qt::AscendingOrder);
}

TEST_F(DeviceTableTest, IpColumnSortsByTheNumbersRowsWithoutAddressFirst)
{
    // Merge order; the last MAC piece numbers the devices.
    const char *ips[] = {"10.0.0.10", "10.0.0.9", "9.255.255.255", "bad", "10.0.1.0", "192.168.0.1", "10.0.0.9", "1.2.3"};
    for (int i = 0; i < 8; ++i)
        Merge({.mac = QStringLiteral("0.0.0.0.0.%1").arg(i), .ip = QString::fromUtf8(ips[i])});
    // Reads the last MAC piece of each row, top to bottom, joined by spaces.
    const auto macOrder = [this]() {
        QStringList last;
        for (const QString &mac : ColumnTexts(ColMac))
            last.append(mac.section(QLatin1Char('.'), 5));
        return last.join(QLatin1Char(' '));
    };

    model.sort(ColIp, Qt::AscendingOrder);
    EXPECT_EQ(macOrder(), QStringLiteral("3 7 2 1 6 0 4 5"));
    model.sort(ColIp, Qt::DescendingOrder);
    // Descending reverses the keys, but the equal pairs 1, 6 and 3, 7 keep their merge order.
    EXPECT_EQ(macOrder(), QStringLiteral("5 4 0 1 6 2 3 7"));
    EXPECT_EQ(model.SortOrder(), Qt::DescendingOrder);
}

TEST_F(DeviceTableTest, OtherColumnsSortAlphabeticallyAndResortKeepsTheChoice)
{
    const char *owners[] = {"Gamma", "Alfa", "Delta", "Beta"};
    for (int i = 0; i < 4; ++i)
        Merge({.mac = QStringLiteral("0.0.0.0.0.%1").arg(i),
               .ip = QStringLiteral("10.77.128.%1").arg(i),
               .owner = QString::fromUtf8(owners[i])});
    model.sort(ColOwner, Qt::AscendingOrder);
    EXPECT_EQ(ColumnTexts(ColOwner).join(QLatin1Char(' ')), QStringLiteral("Alfa Beta Delta Gamma"));
    EXPECT_EQ(model.SortColumn(), ColOwner);

    Merge({.mac = QStringLiteral("0.0.0.0.0.9"), .ip = QStringLiteral("10.77.128.9"), .owner = QStringLiteral("Charlie")});
    EXPECT_EQ(model.Cell(4, ColOwner), QStringLiteral("Charlie")); // a merge appends, it does not sort
    // Resort applies the column and order chosen last, here owner ascending.
    model.Resort();
    EXPECT_EQ(ColumnTexts(ColOwner).join(QLatin1Char(' ')), QStringLiteral("Alfa Beta Charlie Delta Gamma"));

    model.sort(ColOwner, Qt::DescendingOrder);
    EXPECT_EQ(ColumnTexts(ColOwner).join(QLatin1Char(' ')), QStringLiteral("Gamma Delta Charlie Beta Alfa"));
    // Every lookup still lands on the row of its device.
    for (int r = 0; r < model.RowCount(); ++r)
        EXPECT_EQ(model.FindDeviceRow(model.Cell(r, ColIp)), r);
}

TEST_F(DeviceTableTest, SortIgnoresAColumnOutsideTheTable)
{
    Merge({.mac = kMacA, .ip = kIpB});
    Merge({.mac = kMacB, .ip = kIpA});
    // The table starts with kIpB on top. Had either call sorted by IP, kIpA would now be on top,
    // so both calls were ignored.
    model.sort(kDeviceColumnCount, Qt::DescendingOrder);
    model.sort(-1, Qt::DescendingOrder);
    EXPECT_EQ(model.SortColumn(), ColIp);
    EXPECT_EQ(model.SortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(model.Cell(0, ColIp), kIpB);
}

// The resort before every version request must not make the views lay out
// tens of thousands of rows again when nothing moved.
TEST_F(DeviceTableTest, AResortThatMovesNothingLeavesTheLayoutAlone)
{
    Merge({.mac = kMacA, .ip = kIpA});
    Merge({.mac = kMacB, .ip = kIpB});
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    // The two rows are already in IP order, so nothing moves and no layoutChanged is raised.
    model.Resort();
    EXPECT_EQ(layout.count(), 0);

    Merge({.mac = QStringLiteral("0.1.2.3.4.7"), .ip = QStringLiteral("10.77.127.9")});
    model.Resort();
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(ColumnTexts(ColIp), (QStringList{QStringLiteral("10.77.127.9"), kIpA, kIpB}));
    model.sort(ColIp, Qt::DescendingOrder);
    EXPECT_EQ(layout.count(), 2);
    EXPECT_EQ(ColumnTexts(ColIp), (QStringList{kIpB, kIpA, QStringLiteral("10.77.127.9")}));
}

TEST_F(DeviceTableTest, SelectionFollowsItsDeviceThroughSortAndDrop)
{
    for (int i = 9; i >= 0; --i)
        Merge({.mac = QStringLiteral("0.0.0.0.0.%1").arg(i), .ip = QStringLiteral("10.77.128.%1").arg(i)});
    // Devices were merged from 9 down to 0, so row 2 holds device 7. After the IP sort, device 7
    // is on row 7.
    const QPersistentModelIndex selected(model.index(2, ColDeviceName)); // device 7
    model.sort(ColIp, Qt::AscendingOrder);
    ASSERT_TRUE(selected.isValid());
    EXPECT_EQ(selected.row(), 7);
    EXPECT_EQ(selected.column(), ColDeviceName);

    // Rows 0..4 unconfirmed: one run of removals above the selected row.
    model.MarkRowsEmpty();
    for (int i = 5; i <= 9; ++i)
        Merge({.mac = QStringLiteral("0.0.0.0.0.%1").arg(i), .ip = QStringLiteral("10.77.128.%1").arg(i)});
    model.DropEmptyRows();
    ASSERT_EQ(model.RowCount(), 5);
    ASSERT_TRUE(selected.isValid());
    // Devices 5 to 9 remain, so device 7 is now on row 2.
    EXPECT_EQ(model.Cell(selected.row(), ColIp), QStringLiteral("10.77.128.7"));
}

// Which rows a refresh confirms, as a pattern of kept (K) and dropped (.)
// rows: few runs go out as ranged removals, many as one reset.
struct DropCase {
    const char *name;
    std::string pattern;
};

// Starts with a dropped row and alternates, so 150 rows give 75 separate dropped runs.
std::string Alternating(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i % 2) ? 'K' : '.';
    return s;
}

TEST_F(DeviceTableTest, DropRemovesExactlyTheUnconfirmedRows)
{
    const DropCase cases[] = {
        {"none dropped", "KKKK"},          {"all dropped", "...."},      {"one run on top", "..KK"},
        {"one run at the bottom", "KK.."}, {"a few runs", ".K..K.KK.."}, {"many runs", Alternating(150)},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDeviceTableModel table;
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Warning);
        QStringList expectedIps;
        for (size_t i = 0; i < c.pattern.size(); ++i) {
            // The row number is split over the last two pieces, 200 per step, so each address and
            // MAC is distinct and each piece stays a byte.
            const QString ip = QStringLiteral("10.77.%1.%2").arg(128 + i / 200).arg(i % 200);
            // Merges append without sorting, so row i is device i.
            table.MergeDeviceRow(MakeRow({.mac = QStringLiteral("1.1.1.1.%1.%2").arg(i / 200).arg(i % 200), .ip = ip}));
            if (c.pattern[i] == 'K')
                expectedIps.append(ip);
        }
        table.MarkRowsEmpty();
        for (size_t i = 0; i < c.pattern.size(); ++i) {
            if (c.pattern[i] == 'K')
                table.SetCell(static_cast<int>(i), ColListStatus, kListStatusOld.toString());
        }
        table.DropEmptyRows();
        QStringList ips;
        for (int r = 0; r < table.RowCount(); ++r)
            ips.append(table.Cell(r, ColIp));
        EXPECT_EQ(ips, expectedIps);
        // After the drop, each remaining address must lead to its new row.
        for (int r = 0; r < table.RowCount(); ++r)
            EXPECT_EQ(table.FindDeviceRow(ips.at(r)), r);
        if (!c.pattern.empty() && c.pattern[0] == '.') {
            // Device 0 was dropped, and its address must no longer be found.
            EXPECT_EQ(table.FindDeviceRow(QStringLiteral("10.77.128.0")), -1);
        }
    }
}

// Lookup through the index against a plain scan from the top, over a long
// random mix of every operation that moves rows or rewrites their keys.
TEST_F(DeviceTableTest, LookupAgreesWithAScanAfterAnyMixOfOperations)
{
    // The other spellings are different texts to the table. The scan below compares cell text, so
    // the lookup must do the same.
    const QStringList ips{QStringLiteral("10.77.128.1"), QStringLiteral("10.77.128.2"), QStringLiteral("10.77.128.10"),
                          QStringLiteral("10.99.0.1"), QStringLiteral("1.2.3"), QString(),
                          // the same address as the first in other spellings: other texts to the table
                          QStringLiteral("010.77.128.1"), QStringLiteral("10.77.128.01"), QStringLiteral("10.77.128.1 "),
                          QStringLiteral("10.77.128.256")};
    const QStringList macs{QStringLiteral("0.0.0.0.0.1"), QStringLiteral("0.0.0.0.0.2"), QStringLiteral("0.0.0.0.0.3"),
                           QStringLiteral("0.0.0.0.0.4")};
    const QStringList tavows{QString(), QStringLiteral("5"), QStringLiteral("6")};

    // The reference rule: the first row from the top whose IP text is equal, and whose MAC and
    // TAVOW match when they are given.
    const auto scan = [this](const QString &ip, const QString &mac, const QString &tavow) {
        for (int r = 0; r < model.RowCount(); ++r) {
            if (model.Cell(r, ColIp) == ip && (mac.isEmpty() || model.Cell(r, ColMac) == mac)
                && (tavow.isEmpty() || model.Cell(r, ColTavow) == tavow))
                return r;
        }
        return -1;
    };

    // A fixed seed, so a failing step repeats on each run.
    std::mt19937 rng(20240611);
    const auto pick = [&rng](const QStringList &list) {
        return list.at(static_cast<qsizetype>(rng() % static_cast<unsigned>(list.size())));
    };
    // Only called in branches that first check RowCount() > 0, since the modulo would otherwise
    // divide by zero.
    const auto anyRow = [&rng, this]() { return static_cast<int>(rng() % static_cast<unsigned>(model.RowCount())); };
    for (int step = 0; step < 1500; ++step) {
        // 5 of the 12 values merge an answer. The rest mark all rows, mark one row, drop, sort a
        // random column, rewrite an IP, rewrite a MAC or TAVOW, or confirm one row.
        const unsigned op = rng() % 12;
        if (op < 5) {
            // The answer goes into the row the lookup finds, else a new one.
            const DeviceFields f{.mac = pick(macs), .ip = pick(ips), .tavow = pick(tavows)};
            // The merge's target is looked up by IP and MAC only. If a row is found, the row count
            // stays the same and that row takes the new TAVOW. Otherwise one row is appended at
            // the bottom.
            const int into = scan(f.ip, f.mac, QString());
            const int rows = model.RowCount();
            Merge(f);
            const int at = into >= 0 ? into : rows;
            if (model.RowCount() != (into >= 0 ? rows : rows + 1) || model.Cell(at, ColTavow) != f.tavow) {
                ADD_FAILURE() << "step " << step << ": the answer did not go into row " << at;
                // The test stops at the first bad step, so one wrong row does not cascade into
                // hundreds of failures.
                return;
            }
        } else if (op == 5) {
            model.MarkRowsEmpty();
        } else if (op == 6 && model.RowCount() > 0) {
            model.SetCell(anyRow(), ColListStatus, kListStatusEmpty.toString());
        } else if (op == 7) {
            model.DropEmptyRows();
        } else if (op == 8) {
            model.sort(static_cast<int>(rng() % kDeviceColumnCount), (rng() % 2) ? Qt::AscendingOrder : Qt::DescendingOrder);
        } else if (op == 9 && model.RowCount() > 0) {
            model.SetCell(anyRow(), ColIp, pick(ips));
        } else if (op == 10 && model.RowCount() > 0) {
            model.SetCell(anyRow(), (rng() % 2) ? ColMac : ColTavow, (rng() % 2) ? pick(macs) : pick(tavows));
        } else if (op == 11 && model.RowCount() > 0) {
            model.SetCell(anyRow(), ColListStatus, kListStatusOld.toString());
        }
        // A brute-force reference: a row conflicts when its IP is valid and another row has the
        // same IP text with another MAC. Rows are listed ascending, each once, because of the
        // break.
        QList<int> conflicts;
        for (int r = 0; r < model.RowCount(); ++r) {
            for (int o = 0; o < model.RowCount(); ++o) {
                if (IsValidIp(model.Cell(r, ColIp)) && model.Cell(o, ColIp) == model.Cell(r, ColIp)
                    && model.Cell(o, ColMac) != model.Cell(r, ColMac)) {
                    conflicts.append(r);
                    break;
                }
            }
        }
        if (model.ConflictRows() != conflicts) {
            ADD_FAILURE() << "step " << step << " op " << op << ": conflict rows differ from a scan";
            return;
        }
        // Each step checks each IP, each MAC plus none, and each TAVOW: 10 × 5 × 3 = 150 lookups.
        for (const QString &ip : ips) {
            for (const QString &mac : macs + QStringList{QString()}) {
                for (const QString &tavow : tavows) {
                    const int expected = scan(ip, mac, tavow);
                    const int found = model.FindDeviceRow(ip, mac, tavow);
                    if (found != expected) {
                        ADD_FAILURE() << "step " << step << " op " << op << " ip " << ip.toStdString() << " mac "
                                      << mac.toStdString() << " tavow " << tavow.toStdString() << ": " << found
                                      << " != " << expected;
                        return;
                    }
                }
            }
        }
    }
    // The table is not empty at the end, so the last checks compared real rows.
    EXPECT_GT(model.RowCount(), 0);
}

} // namespace
} // namespace ardel::test
