// The find bar at 65,000 rows: what one keystroke costs. Each figure is one
// change of the filter text: the rows tested and the filter's model reset,
// and in the View_ cases also the table view taking the reset (offscreen,
// as the window's QTableView, without painting). Goal: <= 30 ms.
#include "app/DeviceViewModel.h"
#include "app/core/DeviceFilter.h"
#include "app/core/DeviceTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <memory>

using namespace ardel;

namespace {

constexpr int kRows = 65000;

// 65,000 devices on 10.77.1.0 and up, as `ardel-devsim --generate 65000
// --base 10.77.1.0` lists them, with names, owners and versions.
TDeviceTableModel &Table()
{
    static TDeviceTableModel *table = [] {
        auto *t = new TDeviceTableModel;
        for (int i = 0; i < kRows; ++i) {
            const quint32 ip = (10u << 24) | (77u << 16) | (1u << 8) | 0u;
            const quint32 a = ip + static_cast<quint32>(i);
            const QString ipText =
                QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
            const QString mac =
                QStringLiteral("2.0.%1.%2.%3.%4").arg((a >> 24) & 0xFF).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
            t->MergeDeviceRow(DeviceRow{mac, QStringLiteral("1001"), QStringLiteral("N**I*"), QStringLiteral("x"),
                                        QStringLiteral("Tulajdonos %1").arg(i % 97), QStringLiteral("Készülék %1").arg(i), ipText,
                                        QString(), QString(), QString()});
            t->SetCell(t->RowCount() - 1, ColVersion, QStringLiteral("AV 1.%1.%2").arg(i % 13).arg(i % 7));
        }
        t->Resort();
        return t;
    }();
    return *table;
}

// From no filter to needle: the first keystroke, or a pasted text.
void FromEmpty(benchmark::State &state, const char *needle, bool view)
{
    TDeviceFilterModel filter(Table());
    std::unique_ptr<QTableView> v;
    if (view) {
        v = std::make_unique<QTableView>();
        v->setModel(&filter);
        v->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        v->resize(833, 404);
    }
    const QString text = QString::fromUtf8(needle);
    int shown = 0;
    for (auto _ : state) {
        filter.SetFilterText(text);
        shown = filter.rowCount();
        state.PauseTiming();
        filter.SetFilterText(QString());
        state.ResumeTiming();
    }
    state.counters["rows_shown"] = shown;
    state.counters["rows"] = Table().RowCount();
}

// From one text to the next: one more character typed (the shown rows
// are the only candidates) or a backspace (every row is tested again).
void Change(benchmark::State &state, const char *from, const char *to, bool view)
{
    TDeviceFilterModel filter(Table());
    std::unique_ptr<QTableView> v;
    if (view) {
        v = std::make_unique<QTableView>();
        v->setModel(&filter);
        v->resize(833, 404);
    }
    const QString a = QString::fromUtf8(from);
    const QString b = QString::fromUtf8(to);
    int shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        filter.SetFilterText(a);
        state.ResumeTiming();
        filter.SetFilterText(b);
        shown = filter.rowCount();
    }
    state.counters["rows_shown"] = shown;
}

// A text no row holds: every searched cell of every row is read.
BENCHMARK_CAPTURE(FromEmpty, NoMatch, "zzq", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FromEmpty, View_NoMatch, "zzq", true)->Unit(benchmark::kMillisecond);
// One digit: almost every row matches, all shown.
BENCHMARK_CAPTURE(FromEmpty, OneDigit, "7", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FromEmpty, View_OneDigit, "7", true)->Unit(benchmark::kMillisecond);
// A name: ten-odd rows of 65,000.
BENCHMARK_CAPTURE(FromEmpty, Name, "Készülék 6499", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FromEmpty, View_HexMac, "4D:02:FF", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Change, View_IpDigit, "10.77.12", "10.77.123", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Change, View_Backspace, "10.77.123", "10.77.12", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Change, View_BackspaceToOneChar, "ké", "k", true)->Unit(benchmark::kMillisecond);

// The address conflicts looked for again (after a batch of merges, at the
// end of a refresh): 65,000 rows, two of them on one address.
void Conflicts(benchmark::State &state)
{
    TDeviceTableModel &t = Table();
    // Two factory-fresh devices on the address of the first row.
    t.MergeDeviceRow(DeviceRow{QStringLiteral("2.1.0.0.0.1"), QStringLiteral("1001"), QStringLiteral("N***C"),
                               QStringLiteral("x"), QString(), QStringLiteral("Új"), t.Cell(0, ColIp), QString(), QString(),
                               QString()});
    TDeviceViewModel view(t, QFont());
    int addresses = 0;
    for (auto _ : state) {
        view.UpdateConflicts();
        addresses = static_cast<int>(view.ConflictAddresses().size());
    }
    state.counters["conflict_addresses"] = addresses;
}
BENCHMARK(Conflicts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The view cases need a widget platform; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Table();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
