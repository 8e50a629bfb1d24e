// The fault handler on Linux. In the faulting process only system calls and
// plain memory copies run: no allocation, no locks, no stdio. The record it
// writes is a text file of "key value" lines that ardel-crashreport reads
// (tools/crashreport/CrashRecord.cpp).
#include "base/CrashHandler.h"

#include "base/CrashContext.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <exception>
#include <typeinfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sched.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace ardel::crash {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 128;
constexpr int kCodeBefore = 128;
constexpr int kCodeAfter = 128;
constexpr int kCodeChunk = 16;
constexpr int kMaxPending = 4;
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kText = 512;

// The reporter finds the raw record at this descriptor (--raw-fd).
constexpr int kReporterRawFd = 3;
constexpr int kMaxEnvironment = 1024;

struct TState {
    bool Installed = false;
    int RawFd = -1;
    char RawPath[PATH_MAX] = {};
    char RawFdText[8] = {};
    char Dir[PATH_MAX] = {};
    char Program[64] = {};
    char Version[32] = {};
    char Caption[kText] = {};
    char LogFile[PATH_MAX] = {};
    char Reporter[PATH_MAX] = {};
    bool Window = false;
    int WaitSeconds = 30;
    // The reporter's command line, pointing into the arrays above.
    char *Argv[12] = {};
    struct sigaction Previous[sizeof kFatalSignals / sizeof kFatalSignals[0]] = {};
    std::terminate_handler PreviousTerminate = nullptr;
};

TState g;
TPendingBytes g_pending[kMaxPending];
std::atomic<bool> g_pendingTaken[kMaxPending];
// The thread that owns the report (its kernel thread id), 0 while none does.
std::atomic<long> g_owner{0};
// The thread whose exception the g_exc* texts hold, 0 while none.
std::atomic<long> g_excOwner{0};
// The reporter's environment: the program's, less what could send anything
// off the machine (debuginfod would send the modules' build IDs to a server).
char *g_reporterEnv[kMaxEnvironment + 1];

// What ended the program when it was an exception (set before abort()).
char g_excType[kText];
char g_excWhat[kText];
char g_excWhere[128];

// Where the program's own code last threw, per thread (see __wrap___cxa_throw
// below): by the time an exception ends the program, the frames that threw it
// may have been unwound (Qt rethrows from its event loop; notify() catches).
constexpr int kThrowFrames = 64;
thread_local void *t_throwFrames[kThrowFrames];
thread_local int t_throwCount = 0;
thread_local const std::type_info *t_throwType = nullptr;
void *g_throwFrames[kThrowFrames];
int g_throwCount = 0;

void CopyString(char *to, size_t size, const char *from)
{
    size_t n = 0;
    if (from)
        for (; from[n] && n + 1 < size; ++n)
            to[n] = from[n];
    to[n] = '\0';
}

// A buffered writer on a fixed buffer; the only output of the handler.
class TOut {
public:
    explicit TOut(int fd) : m_fd(fd) {}
    ~TOut() { Flush(); }

    void Flush()
    {
        size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buf + done, m_used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        m_used = 0;
    }
    TOut &Bytes(const char *p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (m_used == sizeof m_buf)
                Flush();
            m_buf[m_used++] = p[i];
        }
        return *this;
    }
    TOut &Str(const char *s) { return Bytes(s, std::strlen(s)); }
    // A text value on one line: line breaks and control characters become spaces.
    TOut &Line(const char *s, size_t max = kText)
    {
        for (size_t i = 0; s[i] && i < max; ++i) {
            const char c = (unsigned char)s[i] < 32 ? ' ' : s[i];
            Bytes(&c, 1);
        }
        return *this;
    }
    TOut &Dec(long long v)
    {
        char t[24];
        int i = sizeof t;
        const bool neg = v < 0;
        unsigned long long u = neg ? 0ull - (unsigned long long)v : (unsigned long long)v;
        do {
            t[--i] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg)
            t[--i] = '-';
        return Bytes(t + i, sizeof t - i);
    }
    TOut &Hex(unsigned long long v)
    {
        char t[18];
        int i = sizeof t;
        do {
            t[--i] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        t[--i] = 'x';
        t[--i] = '0';
        return Bytes(t + i, sizeof t - i);
    }
    TOut &Byte(unsigned char b)
    {
        const char t[2] = {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
        return Bytes(t, 2);
    }

private:
    int m_fd;
    size_t m_used = 0;
    char m_buf[2048];
};

void WriteRegisters(TOut &o, const ucontext_t *uc)
{
#if defined(__x86_64__)
    static const struct {
        const char *Name;
        int Index;
    } regs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rsi", REG_RSI},
                {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},    {"r8", REG_R8},   {"r9", REG_R9},
                {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
                {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
                {"cr2", REG_CR2}};
    for (const auto &r : regs)
        o.Str("reg ").Str(r.Name).Str(" ").Hex((unsigned long long)uc->uc_mcontext.gregs[r.Index]).Str("\n");
    o.Str("pc ").Hex((unsigned long long)uc->uc_mcontext.gregs[REG_RIP]).Str("\n");
    o.Str("sp ").Hex((unsigned long long)uc->uc_mcontext.gregs[REG_RSP]).Str("\n");
#elif defined(__aarch64__)
    static const char *const names[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                                        "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                                        "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
    for (int i = 0; i < 31; ++i)
        o.Str("reg ").Str(names[i]).Str(" ").Hex(uc->uc_mcontext.regs[i]).Str("\n");
    o.Str("reg sp ").Hex(uc->uc_mcontext.sp).Str("\n");
    o.Str("reg pc ").Hex(uc->uc_mcontext.pc).Str("\n");
    o.Str("reg pstate ").Hex(uc->uc_mcontext.pstate).Str("\n");
    o.Str("pc ").Hex(uc->uc_mcontext.pc).Str("\n");
    o.Str("sp ").Hex(uc->uc_mcontext.sp).Str("\n");
#else
    (void)o;
    (void)uc;
#endif
}

unsigned long long ProgramCounter(const ucontext_t *uc)
{
#if defined(__x86_64__)
    return (unsigned long long)uc->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    return uc->uc_mcontext.pc;
#else
    (void)uc;
    return 0;
#endif
}

// Reads own memory through the kernel: an address that is not mapped gives
// EFAULT instead of a second fault.
bool ReadSafely(unsigned long long address, void *to, size_t size)
{
    iovec local{to, size};
    iovec remote{reinterpret_cast<void *>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

unsigned long long ParseHex(const char *&p)
{
    unsigned long long v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + unsigned(c - 'a' + 10);
        else
            return v;
    }
}

char g_maps[4096];

// The mapping of /proc/self/maps that holds address, when it is executable.
// After a call through a corrupt pointer the pc points into the heap or a
// stack, where passwords live: code bytes come only from program code.
bool ExecutableRange(unsigned long long address, unsigned long long &low, unsigned long long &high)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only the head of each line matters: "start-end perms ...".
    char line[64];
    size_t used = 0;
    bool found = false, executable = false;
    for (;;) {
        const ssize_t n = ::read(fd, g_maps, sizeof g_maps);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (g_maps[i] != '\n') {
                if (used + 1 < sizeof line)
                    line[used++] = g_maps[i];
                continue;
            }
            line[used] = '\0';
            used = 0;
            const char *p = line;
            const unsigned long long start = ParseHex(p);
            if (*p++ != '-')
                continue;
            const unsigned long long end = ParseHex(p);
            if (*p++ != ' ' || address < start || address >= end)
                continue;
            found = true;
            executable = p[0] && p[1] && p[2] == 'x';
            low = start;
            high = end;
        }
        if (found)
            break;
    }
    ::close(fd);
    return found && executable;
}

void WriteCode(TOut &o, unsigned long long pc)
{
    unsigned char bytes[kCodeBefore + kCodeAfter];
    bool ok[(kCodeBefore + kCodeAfter) / kCodeChunk];
    const unsigned long long start = pc >= kCodeBefore ? pc - kCodeBefore : 0;
    unsigned long long low = 0, high = 0;
    if (pc == 0 || !ExecutableRange(pc, low, high)) {
        o.Str("code none\n");
        return;
    }
    for (int c = 0; c < int(sizeof ok); ++c) {
        const unsigned long long at = start + c * kCodeChunk;
        ok[c] = at >= low && at + kCodeChunk <= high && ReadSafely(at, bytes + c * kCodeChunk, kCodeChunk);
    }
    // The readable run of chunks around the pc.
    const int at = int((pc - start) / kCodeChunk);
    if (pc == 0 || !ok[at]) {
        o.Str("code none\n");
        return;
    }
    int first = at;
    while (first > 0 && ok[first - 1])
        --first;
    int last = at;
    while (last + 1 < int(sizeof ok) && ok[last + 1])
        ++last;
    o.Str("code ").Hex(start + first * kCodeChunk).Str(" ");
    for (int i = first * kCodeChunk; i < (last + 1) * kCodeChunk; ++i)
        o.Byte(bytes[i]);
    o.Str("\n");
}

void WriteStack(TOut &o, ucontext_t *uc)
{
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t *>(uc), UNW_INIT_SIGNAL_FRAME) != 0) {
        o.Str("frame ").Hex(ProgramCounter(uc)).Str("\n");
        return;
    }
    for (int i = 0; i < kMaxFrames; ++i) {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
            break;
        o.Str("frame ").Hex(ip).Str("\n");
        if (unw_step(&cursor) <= 0)
            break;
    }
}

void WriteMaps(TOut &o)
{
    o.Str("maps-begin\n");
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        for (;;) {
            const ssize_t n = ::read(fd, g_maps, sizeof g_maps);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            o.Bytes(g_maps, size_t(n));
        }
        ::close(fd);
    }
    o.Str("maps-end\n");
}

void WriteRecord(int sig, siginfo_t *info, ucontext_t *uc)
{
    (void)!::ftruncate(g.RawFd, 0);
    ::lseek(g.RawFd, 0, SEEK_SET);
    TOut o(g.RawFd);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char thread[17] = {};
    ::prctl(PR_GET_NAME, thread, 0, 0, 0);
    o.Str("ardel-crash-record 1\n");
    o.Str("program ").Line(g.Program).Str("\n");
    o.Str("version ").Line(g.Version).Str("\n");
    o.Str("caption ").Line(g.Caption).Str("\n");
    o.Str("window ").Dec(g.Window ? 1 : 0).Str("\n");
    o.Str("pid ").Dec(::getpid()).Str("\n");
    o.Str("time ").Dec(now.tv_sec).Str("\n");
    o.Str("signal ").Dec(sig).Str("\n");
    o.Str("si_code ").Dec(info ? info->si_code : 0).Str("\n");
    o.Str("address ").Hex(info ? (unsigned long long)info->si_addr : 0).Str("\n");
    if (info && (info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE))
        o.Str("sender ").Dec(info->si_pid).Str("\n");
    o.Str("tid ").Dec(::syscall(SYS_gettid)).Str("\n");
    o.Str("thread ").Line(thread).Str("\n");
    stack_t alt{};
    if (::sigaltstack(nullptr, &alt) == 0 && (alt.ss_flags & SS_ONSTACK))
        o.Str("altstack 1\n");
    if (g_excType[0]) {
        o.Str("exception ").Line(g_excType).Str("\n");
        o.Str("what ").Line(g_excWhat).Str("\n");
        if (g_excWhere[0])
            o.Str("where ").Line(g_excWhere).Str("\n");
        for (int i = 0; i < g_throwCount; ++i)
            o.Str("throw-frame ").Hex(reinterpret_cast<unsigned long long>(g_throwFrames[i])).Str("\n");
    }
    char line[kContextLineMax + 1];
    for (int s = 0; s < kContextSlots; ++s)
        if (ReadContext(s, line, sizeof line) > 0)
            o.Str("context ").Dec(s).Str(" ").Line(line).Str("\n");
    if (uc) {
        WriteRegisters(o, uc);
        o.Flush();
        WriteCode(o, ProgramCounter(uc));
    }
    o.Flush();
    // The maps before the walk: the walk takes the loader's lock and can
    // hang, and the modules are what makes a cut record readable.
    WriteMaps(o);
    o.Flush();
    if (uc)
        WriteStack(o, uc);
    o.Str("end\n");
    o.Flush();
}

// The reporter's process starts on a stack of its own, sharing the memory
// until it has called execve (CLONE_VM | CLONE_VFORK, as vfork): no fork
// handlers and no copy of the faulting process, and unlike vfork() the
// parent's stack stays untouched (vfork misbehaves under the sanitizers).
alignas(64) char g_childStack[64 * 1024];

bool StartsWith(const char *text, const char *prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

// Runs in the child, which has a descriptor table of its own: the record's
// descriptor is made inheritable there only.
int StartReporter(void *)
{
    if (g.RawFd == kReporterRawFd) {
        if (::fcntl(kReporterRawFd, F_SETFD, 0) != 0)
            ::_exit(127);
    } else if (::dup2(g.RawFd, kReporterRawFd) != kReporterRawFd) {
        ::_exit(127);
    }
    int n = 0;
    for (char **e = environ; e && *e && n < kMaxEnvironment; ++e)
        if (!StartsWith(*e, "DEBUGINFOD_URLS="))
            g_reporterEnv[n++] = *e;
    g_reporterEnv[n] = nullptr;
    ::execve(g.Reporter, g.Argv, g_reporterEnv);
    ::_exit(127);
}

enum class TReporterEnd { Done, Failed, RunsOn };

// Starts the reporter and waits for it (at most WaitSeconds).
TReporterEnd RunReporter()
{
    if (!g.Reporter[0])
        return TReporterEnd::Failed;
    const pid_t pid = ::clone(StartReporter, g_childStack + sizeof g_childStack, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
    if (pid < 0)
        return TReporterEnd::Failed;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? TReporterEnd::Done : TReporterEnd::Failed;
        if (r < 0 && errno != EINTR)
            return TReporterEnd::RunsOn; // reaped elsewhere (SIGCHLD ignored): nothing to tell
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= g.WaitSeconds)
            return TReporterEnd::RunsOn; // the program must end; the reporter empties the record when done
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

void RestoreDefaults()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : kFatalSignals)
        ::sigaction(s, &dfl, nullptr);
}

long ThreadId()
{
    return long(::syscall(SYS_gettid));
}

// Another thread owns the report: this one waits until the owner's re-raise
// ends the process (or SIGALRM ends a handler that hangs).
[[noreturn]] void WaitForTheOwner()
{
    for (;;)
        ::pause();
}

void OnFatalSignal(int sig, siginfo_t *info, void *context)
{
    const int saved = errno;
    // The first thread to fail owns the report. The handlers stay in place
    // while it reports: a second thread that fails meanwhile (the reader
    // thread, a Qt thread) must not end the program under the report.
    const long self = ThreadId();
    long owner = 0;
    if (!g_owner.compare_exchange_strong(owner, self)) {
        if (owner != self)
            WaitForTheOwner();
        // The owner failed again inside its own handler (an abort() under
        // it; a fault there is fatal at once, as the signal is blocked): the
        // report cannot be finished.
        RestoreDefaults();
        ::raise(sig);
        errno = saved;
        return;
    }
    // A handler that hangs (a lock held by the faulting code) must not keep
    // the program alive: SIGALRM's default action ends it.
    ::alarm(unsigned(g.WaitSeconds + 15));
    if (g.RawFd >= 0)
        WriteRecord(sig, info, static_cast<ucontext_t *>(context));
    WritePending();
    if (g.RawFd >= 0) {
        switch (RunReporter()) {
        case TReporterEnd::Done:
            ::unlink(g.RawPath);
            break;
        case TReporterEnd::Failed: {
            TOut err(STDERR_FILENO);
            err.Str(g.Program).Str(": a hibajelentés nem készült el; a nyers hibarekord: ").Str(g.RawPath).Str("\n");
            break;
        }
        case TReporterEnd::RunsOn:
            break;
        }
    }
    ::alarm(0);
    // Only now, and only here: the default actions for the final re-raise.
    RestoreDefaults();
    // The default action: a fault repeats at the same instruction, a signal
    // sent by kill or abort() is delivered again once the handler returns.
    ::raise(sig);
    errno = saved;
}

void CopyTypeName(const std::type_info *type)
{
    if (!type) {
        CopyString(g_excType, sizeof g_excType, "unknown");
        return;
    }
    int status = 0;
    char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    CopyString(g_excType, sizeof g_excType, status == 0 && name ? name : type->name());
    std::free(name);
}

void RecordCurrentException()
{
    // One thread's exception only: a second thread ending the same way
    // meanwhile must not write over the texts the report is made of.
    long none = 0;
    const long self = ThreadId();
    if (!g_excOwner.compare_exchange_strong(none, self)) {
        if (none != self)
            WaitForTheOwner();
        return;
    }
    std::exception_ptr current = std::current_exception();
    if (!current) {
        CopyString(g_excType, sizeof g_excType, "std::terminate without an exception");
        return;
    }
    const std::type_info *type = abi::__cxa_current_exception_type();
    CopyTypeName(type);
    // The last throw of this thread, when it threw this type: an exception
    // thrown inside a library passes no wrapper and must not take an older
    // throw site as its own.
    if (type && t_throwType && *type == *t_throwType) {
        for (int i = 0; i < t_throwCount; ++i)
            g_throwFrames[i] = t_throwFrames[i];
        g_throwCount = t_throwCount;
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        CopyString(g_excWhat, sizeof g_excWhat, e.what());
    } catch (...) {
    }
}

void OnTerminate()
{
    RecordCurrentException();
    std::abort();
}

void BuildArgv()
{
    int i = 0;
    static char raw[] = "--raw-fd", dir[] = "--dir", log[] = "--log", window[] = "--window";
    g.Argv[i++] = g.Reporter;
    g.Argv[i++] = raw;
    g.Argv[i++] = g.RawFdText;
    g.Argv[i++] = dir;
    g.Argv[i++] = g.Dir;
    if (g.LogFile[0]) {
        g.Argv[i++] = log;
        g.Argv[i++] = g.LogFile;
    }
    if (g.Window)
        g.Argv[i++] = window;
    g.Argv[i] = nullptr;
}

bool MakeDirs(const std::string &path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// $XDG_STATE_HOME/ardel (~/.local/state/ardel), mode 0700; empty when it is
// not a folder of this user's own (a symlink, someone else's).
std::string StateDirectory()
{
    std::string base;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else if (const char *home = std::getenv("HOME"); home && home[0])
        base = std::string(home) + "/.local/state";
    else
        return {};
    const std::string dir = base + "/ardel";
    if (!MakeDirs(dir))
        return {};
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return {};
    return dir;
}

// Reports go beside the log (the working directory) when it is writable.
std::string ReportsDirectory(const std::string &state)
{
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) && ::access(cwd, W_OK) == 0)
        return cwd;
    return state;
}

// A record of its own: O_EXCL, so that nothing planted or left under the
// name is ever taken for it.
int CreateRecord(const std::string &dir, std::string &path)
{
    const std::string stem = dir + "/.ardel-crash-" + std::to_string(::getpid());
    for (int n = 0; n < 100; ++n) {
        path = stem + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".raw";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

std::string Absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// Empty record files of programs that are gone (ended by SIGKILL, say) are
// removed; a record with content stays: its reporter did not finish.
void RemoveStaleRecords(const std::string &dir)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    const std::string prefix = ".ardel-crash-";
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 5
            || name.compare(name.size() - 4, 4, ".raw") != 0)
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        struct stat st {};
        const std::string path = dir + "/" + name;
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
            && st.st_size == 0)
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

struct TAltStack {
    void *Memory = nullptr;
    ~TAltStack()
    {
        if (!Memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(Memory, kAltStackSize);
    }
};

thread_local TAltStack t_altStack;

} // namespace

void ProtectThread()
{
    if (t_altStack.Memory)
        return;
    void *memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t st{};
    st.ss_sp = memory;
    st.ss_size = kAltStackSize;
    if (::sigaltstack(&st, nullptr) != 0) {
        ::munmap(memory, kAltStackSize);
        return;
    }
    t_altStack.Memory = memory;
}

bool Install(const TCrashSetup &setup)
{
    if (g.Installed)
        return true;
    const std::string state = StateDirectory();
    if (state.empty())
        return false;
    CopyString(g.Dir, sizeof g.Dir, ReportsDirectory(state).c_str());
    RemoveStaleRecords(state);
    std::string raw;
    g.RawFd = CreateRecord(state, raw);
    if (g.RawFd < 0)
        return false;
    CopyString(g.RawPath, sizeof g.RawPath, raw.c_str());
    CopyString(g.RawFdText, sizeof g.RawFdText, std::to_string(kReporterRawFd).c_str());
    CopyString(g.Program, sizeof g.Program, setup.Program.c_str());
    CopyString(g.Version, sizeof g.Version, setup.Version.c_str());
    CopyString(g.Caption, sizeof g.Caption, setup.Caption.c_str());
    CopyString(g.LogFile, sizeof g.LogFile, Absolute(setup.LogFile).c_str());
    g.Window = setup.Window;
    g.WaitSeconds = setup.ReporterWaitSeconds > 0 ? setup.ReporterWaitSeconds : 30;
    for (const std::string &candidate : setup.Reporters) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            CopyString(g.Reporter, sizeof g.Reporter, candidate.c_str());
            break;
        }
    }
    BuildArgv();

    ProtectThread();
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kFatalSignals)
        sigaddset(&sa.sa_mask, s);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        ::sigaction(kFatalSignals[i], &sa, &g.Previous[i]);
    g.PreviousTerminate = std::set_terminate(OnTerminate);
    g.Installed = true;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(Uninstall);
    }
    return true;
}

void Uninstall()
{
    if (!g.Installed)
        return;
    g.Installed = false;
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        ::sigaction(kFatalSignals[i], &g.Previous[i], nullptr);
    std::set_terminate(g.PreviousTerminate);
    if (g.RawFd >= 0) {
        ::close(g.RawFd);
        ::unlink(g.RawPath);
    }
    g.RawFd = -1;
}

bool Installed()
{
    return g.Installed;
}

std::string ReportDirectory()
{
    return g.Dir;
}

std::string RecordPath()
{
    return g.RawPath;
}

void SetLogFile(const std::string &path)
{
    CopyString(g.LogFile, sizeof g.LogFile, Absolute(path).c_str());
    BuildArgv();
}

std::vector<std::string> ReporterCandidates(const std::string &fallback)
{
    std::vector<std::string> out;
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, size_t(n));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            const std::string dir = path.substr(0, slash + 1);
            out.push_back(dir + "../libexec/ardel/ardel-crashreport"); // installed
            out.push_back(dir + "ardel-crashreport");
        }
    }
    if (!fallback.empty())
        out.push_back(fallback);
    return out;
}

void SetCaption(const std::string &caption)
{
    CopyString(g.Caption, sizeof g.Caption, caption.c_str());
}

TPendingBytes *AcquirePending() noexcept
{
    for (int i = 0; i < kMaxPending; ++i) {
        bool taken = false;
        if (g_pendingTaken[i].compare_exchange_strong(taken, true)) {
            g_pending[i].Size.store(0, std::memory_order_release);
            g_pending[i].Fd.store(-1, std::memory_order_release);
            return &g_pending[i];
        }
    }
    return nullptr;
}

void ReleasePending(TPendingBytes *pending) noexcept
{
    for (int i = 0; i < kMaxPending; ++i)
        if (&g_pending[i] == pending) {
            pending->Size.store(0, std::memory_order_release);
            pending->Fd.store(-1, std::memory_order_release);
            g_pendingTaken[i].store(false, std::memory_order_release);
        }
}

void WritePending() noexcept
{
    for (int i = 0; i < kMaxPending; ++i) {
        if (!g_pendingTaken[i].load(std::memory_order_acquire))
            continue;
        TPendingBytes *p = &g_pending[i];
        const int fd = p->Fd.load(std::memory_order_acquire);
        size_t size = p->Size.exchange(0, std::memory_order_acq_rel);
        const char *data = p->Data;
        if (size > kPendingCapacity)
            size = kPendingCapacity;
        if (fd < 0)
            continue;
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data += n;
            size -= size_t(n);
        }
    }
}

void TerminateWithCurrentException(const char *where) noexcept
{
    CopyString(g_excWhere, sizeof g_excWhere, where);
    RecordCurrentException();
    std::terminate();
}

} // namespace ardel::crash

// Every executable that links this library wraps its own code's throws
// (-Wl,--wrap=__cxa_throw, base/CMakeLists.txt): the throw site's return
// addresses are kept for the report. Costs a stack walk per throw; the
// program throws only on errors. Throws inside shared libraries are not seen.
extern "C" {
[[noreturn]] void __real___cxa_throw(void *object, std::type_info *type, void (*destructor)(void *));

[[noreturn]] void __wrap___cxa_throw(void *object, std::type_info *type, void (*destructor)(void *))
{
    // The first entry is this function. glibc's backtrace() walks with the
    // unwinder's cached tables: several times faster here than libunwind's.
    const int n = ::backtrace(ardel::crash::t_throwFrames, ardel::crash::kThrowFrames);
    ardel::crash::t_throwCount = 0;
    ardel::crash::t_throwType = type;
    if (n > 1) {
        for (int i = 1; i < n; ++i)
            ardel::crash::t_throwFrames[i - 1] = ardel::crash::t_throwFrames[i];
        ardel::crash::t_throwCount = n - 1;
    }
    __real___cxa_throw(object, type, destructor);
}
}
