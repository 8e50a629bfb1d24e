// A small program with the fault handler installed that fails on purpose, one
// way per argument, for the crash tests. The failing functions have names of
// their own, which the report's call stack must show. The reporter is
// $ARDEL_CRASHREPORT (a path that does not exist: no reporter, the raw record
// stays). The log file "Ardel.log" holds lines for the event loop's turn, so
// a crash shows whether the held lines still reach it.
#include "base/CrashContext.h"
#include "base/CrashHandler.h"
#include "base/GuardedApplication.h"
#include "log/Naplo.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <pthread.h>

extern "C" {

// The recursion ends only when this is false, which it never is here.
volatile bool g_keepGoing = true;

// A real fault, also in the sanitizer build (UBSan would report the null
// store itself and end the program without a fault).
__attribute__((noinline, no_sanitize("undefined"))) void ardel_fixture_NullWrite()
{
    volatile int *p = nullptr;
    *p = 42;
}

__attribute__((noinline)) int ardel_fixture_Recurse(int depth)
{
    volatile char frame[512];
    frame[depth % 512] = char(depth);
    // Not a tail call: the result is used after the call.
    return (g_keepGoing ? ardel_fixture_Recurse(depth + 1) : 0) + frame[(depth + 7) % 512];
}

__attribute__((noinline)) void ardel_fixture_Throw()
{
    throw std::runtime_error("fixture exception");
}

__attribute__((noinline)) void ardel_fixture_SlotThrows()
{
    throw std::logic_error("thrown from a slot");
}

// A password on the heap, called as if it were code (a corrupt function
// pointer): the pc then points at the password.
const char kHeapSecret[] = "geheim-Jelszo-4711/";

__attribute__((noinline, no_sanitize("undefined"))) void ardel_fixture_JumpToHeap()
{
    constexpr size_t size = 4096;
    auto *heap = static_cast<char *>(std::malloc(size));
    for (size_t i = 0; i < size; ++i)
        heap[i] = kHeapSecret[i % (sizeof kHeapSecret - 1)];
    auto *code = reinterpret_cast<void (*)()>(heap + size / 2);
    code();
    std::free(heap);
}

// Two threads fail at the same moment; each names itself first.
void ardel_fixture_TwoThreadsFault()
{
    std::atomic<int> ready{0};
    const auto fail = [&ready](const char *name) {
        ardel::crash::ProtectThread();
        pthread_setname_np(pthread_self(), name);
        ++ready;
        while (ready.load() < 2) {}
        ardel_fixture_NullWrite();
    };
    std::thread a(fail, "fault-a");
    std::thread b(fail, "fault-b");
    a.join();
    b.join();
}
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    const char *reporter = std::getenv("ARDEL_CRASHREPORT");
    ardel::crash::TCrashSetup setup;
    setup.Program = "ardel-faulting";
    setup.Version = "0.0";
    setup.LogFile = "Ardel.log";
    setup.Reporters = {reporter ? reporter : ""};
    if (!ardel::crash::Install(setup))
        return 3;
    ardel::crash::SetContext(ardel::crash::SlotFlow, "Flow: fixture " + mode);

    ardel::TGuardedApplication<QCoreApplication> app(argc, argv);
    ardel::TNaplo log;
    log.SetLogFile(QStringLiteral("Ardel.log"));
    log.SetLogging(true);
    log.SetHoldLinesForTurn(true);
    QTimer::singleShot(0, &app, [&] {
        log.WriteLog(QStringLiteral("Első sor"));
        log.WriteLog(QStringLiteral("Utolsó sor: ") + QString::fromStdString(mode));
        if (mode == "null-write")
            ardel_fixture_NullWrite();
        else if (mode == "stack-overflow")
            std::printf("%d\n", ardel_fixture_Recurse(0));
        else if (mode == "uncaught-exception")
            ardel_fixture_Throw();
        else if (mode == "slot-exception")
            ardel_fixture_SlotThrows();
        else if (mode == "abort")
            std::abort();
        else if (mode == "heap-jump")
            ardel_fixture_JumpToHeap();
        else if (mode == "two-threads")
            ardel_fixture_TwoThreadsFault();
        QCoreApplication::exit(0);
    });
    if (mode == "uncaught-exception") {
        // Outside the event loop: nothing catches it on the way out.
        log.WriteLog(QStringLiteral("Első sor"));
        log.WriteLog(QStringLiteral("Utolsó sor: ") + QString::fromStdString(mode));
        ardel_fixture_Throw();
    }
    return QCoreApplication::exec();
}
