// The fault handler's cost on the way in: installing it (the raw record file
// opened, five signal actions, the terminate handler, the reporter found) at
// start-up, setting a context line, which the flows do as they start, and a
// throw, whose site is kept. Nothing else runs until a fault.
#include "base/CrashContext.h"
#include "base/CrashHandler.h"

#include <benchmark/benchmark.h>

#include <cxxabi.h>
#include <execinfo.h>
#include <new>
#include <typeinfo>

#include <stdexcept>
#include <string>

extern "C" [[noreturn]] void __real___cxa_throw(void *, std::type_info *, void (*)(void *));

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

// A throw and its catch, with the throw site kept for the report (every
// throw of the program's own code pays this; the program throws on errors).
void BM_ThrowCatch(benchmark::State &state)
{
    for (auto _ : state) {
        try {
            throw std::runtime_error("x");
        } catch (const std::exception &e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(BM_ThrowCatch);

// The same throw past the wrapper (straight to the runtime's __cxa_throw):
// the difference to BM_ThrowCatch is what the wrapper costs.
[[noreturn]] void ThrowUnwrapped()
{
    void *memory = abi::__cxa_allocate_exception(sizeof(std::runtime_error));
    new (memory) std::runtime_error("x");
    __real___cxa_throw(memory, const_cast<std::type_info *>(&typeid(std::runtime_error)),
                       [](void *p) { static_cast<std::runtime_error *>(p)->~runtime_error(); });
}

void BM_ThrowCatchUnwrapped(benchmark::State &state)
{
    for (auto _ : state) {
        try {
            ThrowUnwrapped();
        } catch (const std::exception &e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(BM_ThrowCatchUnwrapped);

// The walk the throw wrapper adds, alone, from the same depth.
void BM_ThrowSiteWalk(benchmark::State &state)
{
    void *frames[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(::backtrace(frames, 64));
}
BENCHMARK(BM_ThrowSiteWalk);

} // namespace

BENCHMARK_MAIN();
