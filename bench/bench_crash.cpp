// The fault handler's cost on the way in: installing it (the raw record file
// opened, five signal actions, the terminate handler, the reporter found) at
// start-up, and setting a context line, which the flows do as they start.
// Nothing else runs until a fault.
#include "base/CrashContext.h"
#include "base/CrashHandler.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

ardel::crash::TCrashSetup Setup()
{
    ardel::crash::TCrashSetup setup;
    setup.Program = "bench_crash";
    setup.Version = "0";
    setup.Caption = "Ardel";
    setup.Window = true;
    setup.LogFile = "Ardel.log";
    setup.Reporters = ardel::crash::ReporterCandidates("/nonexistent/ardel-crashreport");
    return setup;
}

void BM_InstallUninstall(benchmark::State &state)
{
    const ardel::crash::TCrashSetup setup = Setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ardel::crash::Install(setup));
        ardel::crash::Uninstall();
    }
}
BENCHMARK(BM_InstallUninstall)->Unit(benchmark::kMicrosecond);

void BM_SetContext(benchmark::State &state)
{
    const std::string line = "Flow: set IP 0.26.75.12.2.31 -> 10.77.1.5";
    for (auto _ : state)
        ardel::crash::SetContext(ardel::crash::SlotFlow, line);
}
BENCHMARK(BM_SetContext);

void BM_ScopedContext(benchmark::State &state)
{
    for (auto _ : state) {
        ardel::crash::TCrashContext guard("Command: scan");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScopedContext);

} // namespace

BENCHMARK_MAIN();
