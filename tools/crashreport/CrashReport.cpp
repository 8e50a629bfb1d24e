/*
 * Turns a parsed CrashRecord into a readable report made of a one-sentence summary and titled
 * sections. Symbols loads the modules named in the recorded memory map into libdwfl offline, and
 * one instance serves the stack, module and code sections to resolve addresses to function, offset
 * and source line. The code section disassembles the bytes around the faulting pc with capstone
 * for the architecture the tool was built for, and the process section lists the live processes of
 * one user from a proc directory. CrashReport::Text joins the sections in the order BuildReport
 * appended them.
 */
#include "tools/crashreport/CrashReport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <capstone/capstone.h>
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdwfl.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace ardel::crashreport {

namespace {

QString Hex(quint64 v, int width = 16)
{
    // Zero-padded to width hex digits, so the default gives 16 digits and a width of 1 gives the
    // shortest form, such as "0x1f".
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}

QString Demangle(const char *name)
{
    if (!name)
        return {};
    int status = 0;
    char *out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // Falls back to the raw symbol name when demangling fails. std::free accepts the null that a
    // failed demangle returns.
    const QString text = QString::fromUtf8(status == 0 && out ? out : name);
    std::free(out);
    return text;
}

QString ReadSmallFile(const QString &path, qint64 limit = 4096)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most limit bytes are read; an unopenable file gives an empty string.
    return QString::fromUtf8(f.read(limit));
}

// The modules of the recorded map, reported to libdwfl at their load bases:
// the process is gone, so its /proc entry cannot be asked any more.
class Symbols {
public:
    explicit Symbols(const QList<Mapping> &maps)
    {
        // If dwfl_begin fails, m_dwfl stays null and every lookup returns an empty result.
        m_dwfl = dwfl_begin(&kCallbacks);
        if (!m_dwfl)
            return;
        dwfl_report_begin(m_dwfl);
        QMap<QString, quint64> bases;
        for (const Mapping &m : maps) {
            // Only absolute paths can be opened, and a path ending in " (deleted)" does not name a
            // file that can be opened as written.
            if (!m.path.startsWith(QLatin1Char('/')) || m.path.endsWith(QStringLiteral(" (deleted)")))
                continue;
            // The load base of a file is the start of its first mapping at file offset 0; mappings
            // at later offsets belong to the same module.
            if (!bases.contains(m.path) && m.offset == 0)
                bases.insert(m.path, m.start);
        }
        for (auto it = bases.cbegin(); it != bases.cend(); ++it) {
            const QByteArray path = QFile::encodeName(it.key());
            const QByteArray name = QFile::encodeName(QFileInfo(it.key()).fileName());
            // Each module is reported under its file name, and fd -1 lets libdwfl open the file
            // itself by path.
            dwfl_report_elf(m_dwfl, name.constData(), path.constData(), -1, it.value(), false);
        }
        dwfl_report_end(m_dwfl, nullptr, nullptr);
    }
    ~Symbols()
    {
        if (m_dwfl)
            dwfl_end(m_dwfl);
    }
    Symbols(const Symbols &) = delete;
    Symbols &operator=(const Symbols &) = delete;

    struct Where {
        QString module;
        QString function;
        quint64 functionStart = 0;
        quint64 offset = 0;
        QString source; // "file:line"
    };

    Where Find(quint64 address) const
    {
        Where w;
        if (!m_dwfl)
            return w;
        // The module comes first; the symbol and the source line are then each looked up only when
        // available, so a Where can carry a module but no function.
        Dwfl_Module *mod = dwfl_addrmodule(m_dwfl, Dwarf_Addr(address));
        if (!mod)
            return w;
        const char *modName = dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        w.module = QString::fromUtf8(modName ? modName : "");
        GElf_Off offset = 0;
        GElf_Sym sym{};
        const char *name = dwfl_module_addrinfo(mod, Dwarf_Addr(address), &offset, &sym, nullptr, nullptr, nullptr);
        if (name) {
            w.function = Demangle(name);
            w.offset = offset;
            // functionStart is derived from the symbol offset: an address 0x401234 at offset 0x14
            // gives a start of 0x401220.
            w.functionStart = address - offset;
        }
        if (Dwfl_Line *line = dwfl_module_getsrc(mod, Dwarf_Addr(address))) {
            int lineNo = 0;
            const char *file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr);
            if (file)
                w.source = QString::fromUtf8(file) + QLatin1Char(':') + QString::number(lineNo);
        }
        return w;
    }

    // Modules are matched by file name alone, and the walk stops at the first module with that
    // name whether or not it has a build ID.
    QString BuildId(const QString &path) const
    {
        if (!m_dwfl)
            return {};
        QString found;
        struct Ctx {
            QByteArray name;
            QString *out;
        } ctx{QFile::encodeName(QFileInfo(path).fileName()), &found};
        dwfl_getmodules(
            m_dwfl,
            [](Dwfl_Module *mod, void **, const char *name, Dwarf_Addr, void *arg) -> int {
                auto *c = static_cast<Ctx *>(arg);
                if (!name || c->name != name)
                    return DWARF_CB_OK;
                const unsigned char *bits = nullptr;
                GElf_Addr vaddr = 0;
                const int n = dwfl_module_build_id(mod, &bits, &vaddr);
                if (n > 0)
                    *c->out = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bits), n).toHex());
                return DWARF_CB_ABORT;
            },
            &ctx, 0);
        return found;
    }

private:
    static char *s_debugPath;
    static const Dwfl_Callbacks kCallbacks;
    Dwfl *m_dwfl = nullptr;
};

char *Symbols::s_debugPath = nullptr;
// Modules are located by build ID with the library's standard helpers, and sections are placed as
// for offline files; the debug path is left null.
const Dwfl_Callbacks Symbols::kCallbacks = {
    dwfl_build_id_find_elf,
    dwfl_standard_find_debuginfo,
    dwfl_offline_section_address,
    &Symbols::s_debugPath,
};

bool StackOverflow(const CrashRecord &r)
{
    // Only a SIGSEGV raised by the fault itself, not one sent by a process, and with a recorded
    // stack pointer, can count.
    if (r.signal != SIGSEGV || r.sender >= 0 || !r.sp)
        return false;
    // The faulting access lies just below the stack pointer (a call or a
    // push into the guard page), or the handler had to run on its own stack
    // and the address is near the stack pointer.
    const qint64 distance = qint64(r.sp) - qint64(r.address);
    // With sp 0x7ffd1000 and address 0x7ffd0ff8, distance is 8 and counts. The address may lie up
    // to 4096 bytes above sp and up to 64 KiB below it, or up to 1 MiB below it when the handler
    // ran on the alternate stack.
    return distance >= -4096 && distance < (r.altStack ? (1 << 20) : 65536);
}

QString ProcessName(qint64 pid)
{
    return ReadSmallFile(QStringLiteral("/proc/%1/comm").arg(pid), 64).trimmed();
}

QString SummarySection(const CrashRecord &r, const QString &summary)
{
    QString out;
    QTextStream s(&out);
    s << summary << "\n\n";
    s << "Program: " << r.program << ' ' << r.version << " (pid " << r.pid << ")\n";
    s << "Idő: " << QDateTime::fromSecsSinceEpoch(r.time).toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")) << '\n';
    // A signal sent by another process carries no fault address.
    s << "Jel: " << SignalName(r.signal) << " (si_code " << r.siCode << ")";
    // The address is shown only when no process is recorded as the sender.
    if (r.sender < 0)
        s << ", cím: " << Hex(r.address);
    s << '\n';
    if (r.sender >= 0)
        s << "Küldő folyamat: " << r.sender << '\n';
    s << "Szál: " << r.tid << " \"" << r.thread << "\"" << (r.altStack ? " (a hibakezelő a tartalék vermen futott)" : "") << '\n';
    if (!r.exceptionType.isEmpty()) {
        s << "Kivétel: " << r.exceptionType << '\n';
        if (!r.exceptionWhat.isEmpty())
            s << "what(): " << r.exceptionWhat << '\n';
        if (!r.exceptionWhere.isEmpty())
            s << "Elkapta: " << r.exceptionWhere << '\n';
    }
    if (!r.complete)
        s << "A nyers rekord csonka: a hibakezelő nem jutott a végéig.\n";
    return out;
}

// firstIsPc: the first address is the faulting instruction itself, not a
// return address.
QString StackSection(const QList<quint64> &frames, const Symbols &symbols, bool firstIsPc = true)
{
    QString out;
    QTextStream s(&out);
    for (int i = 0; i < frames.size(); ++i) {
        // A return address points after the call: its caller's line is the
        // one before it.
        const quint64 ip = frames[i];
        // Only the first frame of a fault stack is the exact pc. Every other address is looked up
        // one byte back, and the printed offset adds that byte back again, so it still equals ip
        // minus the function start.
        const bool exact = i == 0 && firstIsPc;
        const Symbols::Where w = symbols.Find(exact ? ip : ip - 1);
        s << '#' << QString::number(i).leftJustified(3) << Hex(ip) << "  ";
        if (!w.function.isEmpty())
            s << w.function << " + 0x" << QString::number(w.offset + (exact ? 0 : 1), 16);
        else
            s << "??";
        if (!w.module.isEmpty())
            s << "  [" << w.module << ']';
        if (!w.source.isEmpty())
            s << "  " << w.source;
        s << '\n';
    }
    // An empty list still yields one line, so the section is never blank.
    if (frames.isEmpty())
        s << "(a verem nem volt bejárható)\n";
    return out;
}

QString ModulesSection(const CrashRecord &r, const Symbols &symbols)
{
    struct Range {
        quint64 start = 0, end = 0;
    };
    QList<QString> order;
    QMap<QString, Range> ranges;
    // Program code only: a font or a locale file mapped into memory is no module.
    QSet<QString> code;
    // A path counts as code if any of its mappings is executable; after that, all of its mappings
    // widen the range shown, not only the executable ones.
    for (const Mapping &m : r.maps)
        if (m.perms.contains(QLatin1Char('x')))
            code.insert(m.path);
    for (const Mapping &m : r.maps) {
        if (!m.path.startsWith(QLatin1Char('/')) || !code.contains(m.path))
            continue;
        if (!ranges.contains(m.path)) {
            // order keeps the first-seen order of the map, while the QMap holds the ranges sorted
            // by path.
            order.append(m.path);
            ranges.insert(m.path, {m.start, m.end});
        } else {
            Range &x = ranges[m.path];
            x.start = std::min(x.start, m.start);
            x.end = std::max(x.end, m.end);
        }
    }
    QString out;
    QTextStream s(&out);
    for (const QString &path : order) {
        const Range x = ranges.value(path);
        const QString id = symbols.BuildId(path);
        s << Hex(x.start, 12) << '-' << Hex(x.end, 12) << "  " << path;
        if (!id.isEmpty())
            s << "  build-id " << id;
        s << '\n';
    }
    return out;
}

QString RegistersSection(const CrashRecord &r)
{
    QString out;
    QTextStream s(&out);
    int column = 0;
    for (const auto &[name, value] : r.registers) {
        s << name.rightJustified(6) << ' ' << Hex(value);
        // Three registers per line. With seven registers the last line holds one entry and is
        // closed by the check below.
        s << (++column % 3 == 0 ? "\n" : "   ");
    }
    if (column % 3 != 0)
        s << '\n';
    if (r.registers.isEmpty())
        s << "(nincs regiszter adat)\n";
    return out;
}

// The bytes lie in one executable mapping of the record's map (the handler
// reads only such; a record from elsewhere is checked again).
bool FromProgramCode(const CrashRecord &r)
{
    // The first mapping that holds the whole byte range decides the result; a range that no
    // mapping covers is rejected.
    const quint64 end = r.codeStart + quint64(r.code.size());
    for (const Mapping &m : r.maps)
        if (m.start <= r.codeStart && end <= m.end)
            return m.perms.contains(QLatin1Char('x'));
    return false;
}

QString CodeSection(const CrashRecord &r, const Symbols &symbols)
{
    QString out;
    QTextStream s(&out);
    // Nothing is disassembled unless the bytes exist, a pc was recorded, the pc lies inside the
    // bytes, and the bytes come from executable memory.
    if (r.code.isEmpty() || !r.hasPc || r.pc < r.codeStart || r.pc >= r.codeStart + quint64(r.code.size())
        || !FromProgramCode(r)) {
        s << "(a hiba helyén a kód nem olvasható: pc " << Hex(r.pc) << ")\n";
        return out;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(r.code.constData());
    const quint64 end = r.codeStart + quint64(r.code.size());
#if defined(__x86_64__)
    const cs_arch arch = CS_ARCH_X86;
    const cs_mode mode = CS_MODE_64;
#elif defined(__aarch64__)
    const cs_arch arch = CS_ARCH_ARM64;
    const cs_mode mode = CS_MODE_ARM;
#else
    const cs_arch arch = CS_ARCH_X86;
    const cs_mode mode = CS_MODE_32;
#endif
    csh handle = 0;
    if (cs_open(arch, mode, &handle) == CS_ERR_OK) {
        // x86 instructions have no fixed length: start where the decoding
        // runs into the pc exactly, the function's start if it is in view.
        auto landsOnPc = [&](quint64 from) {
            cs_insn *insn = nullptr;
            const size_t n = cs_disasm(handle, bytes + (from - r.codeStart), size_t(r.pc - from), from, 0, &insn);
            bool hit = false;
            if (n > 0)
                hit = insn[n - 1].address + insn[n - 1].size == r.pc;
            cs_free(insn, n);
            return hit || from == r.pc;
        };
        quint64 from = r.pc;
        const Symbols::Where w = symbols.Find(r.pc);
        // When the function start is in the dump and decodes cleanly onto the pc, a start at most
        // 64 bytes before the pc is preferred, and the function start is used if that nearer start
        // does not land on the pc.
        if (w.functionStart >= r.codeStart && w.functionStart <= r.pc && landsOnPc(w.functionStart)) {
            from = std::max(w.functionStart, r.pc > 64 ? r.pc - 64 : 0);
            if (!landsOnPc(from))
                from = w.functionStart;
        } else {
            // Without a usable function start, each byte from 64 before the pc onward is tried,
            // and the first one that decodes onto the pc is taken; if none does, the listing
            // starts at the pc.
            for (quint64 at = std::max(r.codeStart, r.pc > 64 ? r.pc - 64 : 0); at < r.pc; ++at)
                if (landsOnPc(at)) {
                    from = at;
                    break;
                }
        }
        cs_insn *insn = nullptr;
        const size_t n = cs_disasm(handle, bytes + (from - r.codeStart), size_t(end - from), from, 0, &insn);
        int after = 0;
        // The listing runs to the end of the bytes or stops after twelve instructions past the pc,
        // and the faulting instruction is marked with "=>".
        for (size_t i = 0; i < n && after < 12; ++i) {
            const bool fault = insn[i].address == r.pc;
            if (insn[i].address > r.pc)
                ++after;
            QByteArray raw(reinterpret_cast<const char *>(insn[i].bytes), insn[i].size);
            s << (fault ? "=> " : "   ") << Hex(insn[i].address) << "  " << QString::fromLatin1(raw.toHex(' ')).leftJustified(24)
              << ' ' << insn[i].mnemonic << ' ' << insn[i].op_str << '\n';
        }
        cs_free(insn, n);
        cs_close(&handle);
    }
    s << "\nNyers bájtok (" << Hex(r.codeStart) << " - " << Hex(end) << ", pc " << Hex(r.pc) << "):\n";
    // The raw dump follows even when capstone could not be opened: 16 bytes per row, with the byte
    // at the pc in brackets.
    for (int i = 0; i < r.code.size(); i += 16) {
        s << Hex(r.codeStart + quint64(i)) << "  ";
        for (int k = i; k < std::min<int>(i + 16, int(r.code.size())); ++k) {
            const bool at = r.codeStart + quint64(k) == r.pc;
            s << (at ? '[' : ' ') << QString::fromLatin1(r.code.mid(k, 1).toHex()) << (at ? ']' : ' ');
        }
        s << '\n';
    }
    return out;
}

QString ProcessesSection(const CrashRecord &r, const ReportOptions &o)
{
    QString out;
    QTextStream s(&out);
    QList<qint64> pids;
    // A negative uid in the options means the current user. A directory counts only if its name is
    // numeric and its owner is that uid.
    const qint64 uid = o.uid >= 0 ? o.uid : qint64(::getuid());
    for (const QString &name : QDir(o.procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        struct stat st {};
        if (ok && ::stat(QFile::encodeName(o.procRoot + QLatin1Char('/') + name).constData(), &st) == 0
            && qint64(st.st_uid) == uid)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    for (qint64 pid : std::as_const(pids)) {
        const QString dir = o.procRoot + QLatin1Char('/') + QString::number(pid);
        const QString comm = ReadSmallFile(dir + QStringLiteral("/comm"), 64).trimmed();
        QFile f(dir + QStringLiteral("/cmdline"));
        QStringList args;
        if (f.open(QIODevice::ReadOnly)) {
            // cmdline holds NUL-separated arguments: one trailing NUL is dropped before splitting,
            // and at most 4096 bytes are read.
            QByteArray line = f.read(4096);
            if (line.endsWith('\0'))
                line.chop(1);
            for (const QByteArray &a : line.split('\0'))
                args.append(QString::fromUtf8(a));
        }
        // Kernel threads have no command line: they are left out.
        if (args.isEmpty() || (args.size() == 1 && args[0].isEmpty()))
            continue;
        // Secrets are masked on the argument list before it is flattened and cut to 200
        // characters, so cutting the text cannot expose a masked value.
        QString cmd = MaskSecrets(args);
        // One line per process: a script given on the command line may hold line breaks.
        for (QChar &ch : cmd)
            if (ch.unicode() < 32)
                ch = QLatin1Char(' ');
        if (cmd.size() > 200)
            cmd = cmd.left(200) + QStringLiteral("...");
        // The crashed process, when it is still listed, is marked with "*".
        s << (pid == r.pid ? "* " : "  ") << QString::number(pid).rightJustified(7) << "  " << comm.leftJustified(16) << "  "
          << cmd << '\n';
    }
    return out;
}

QString ContextSection(const CrashRecord &r)
{
    QString out;
    QTextStream s(&out);
    for (const auto &[slot, text] : r.context)
        s << '[' << slot << "] " << text << '\n';
    // An empty list gets a placeholder line, as the other sections do.
    if (r.context.isEmpty())
        s << "(nincs környezeti sor)\n";
    return out;
}

} // namespace

QString SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        // Any other number is shown with its numeric value.
        return QStringLiteral("jel %1").arg(signal);
    }
}

QString Summary(const CrashRecord &r)
{
    QString what;
    // A signal a process sent to itself, sender equal to pid, is not counted as coming from
    // another process and falls through to the later cases.
    const bool sentByOther = r.sender >= 0 && r.sender != r.pid;
    // The order of checks sets precedence: an exception first, then a signal sent by another
    // process, then a stack overflow, and only then the plain signal.
    if (!r.exceptionType.isEmpty()) {
        what = QStringLiteral("kezeletlen C++ kivétel miatt leállt (%1%2)")
                   .arg(r.exceptionType, r.exceptionWhat.isEmpty() ? QString() : QStringLiteral(": ") + r.exceptionWhat);
    } else if (sentByOther) {
        // The sender's name is read from /proc at report time, so it is empty once that process
        // has ended.
        const QString name = ProcessName(r.sender);
        what = QStringLiteral("%1 jelet kapott a(z) %2%3 folyamattól, és leállt")
                   .arg(SignalName(r.signal))
                   .arg(r.sender)
                   .arg(name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name));
    } else if (StackOverflow(r)) {
        what = QStringLiteral("elfogyott a verem (veremtúlcsordulás, SIGSEGV)");
    } else {
        switch (r.signal) {
        case SIGSEGV:
            what = QStringLiteral("érvénytelen memóriacímre hivatkozott (SIGSEGV, cím: %1)").arg(Hex(r.address, 1));
            break;
        case SIGBUS:
            what = QStringLiteral("buszhibát okozott (SIGBUS, cím: %1)").arg(Hex(r.address, 1));
            break;
        case SIGFPE:
            what = QStringLiteral("aritmetikai hibát okozott (SIGFPE, például osztás nullával)");
            break;
        case SIGILL:
            what = QStringLiteral("érvénytelen utasítást hajtott végre (SIGILL)");
            break;
        case SIGABRT:
            what = QStringLiteral("megszakította a saját futását (SIGABRT)");
            break;
        default:
            what = QStringLiteral("%1 miatt leállt").arg(SignalName(r.signal));
        }
    }
    return QStringLiteral("Az %1 %2 program %3 a(z) \"%4\" szálban, %5.")
        .arg(r.program, r.version, what, r.thread,
             QDateTime::fromSecsSinceEpoch(r.time).toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")));
}

QString MaskSecrets(const QStringList &arguments)
{
    // The pattern is a case-insensitive substring match on the part before '=', so "--db-pass" or
    // "APIKEY=x" also match.
    static const QRegularExpression secret(QStringLiteral("pass|pwd|secret|token|apikey|api-key"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    bool maskNext = false;
    for (const QString &a : arguments) {
        if (maskNext) {
            out.append(QStringLiteral("***"));
            maskNext = false;
            continue;
        }
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? a : a.left(eq);
        // "--token=abc" becomes "--token=***". A matching word without '=' is itself kept as it
        // stands.
        if (secret.match(key).hasMatch()) {
            if (eq >= 0) {
                out.append(key + QStringLiteral("=***"));
                continue;
            }
            // "--password P": the word itself stays, the value goes; a word
            // naming a file of passwords ("--password-file") is not a secret.
            if (a.startsWith(QLatin1Char('-')) && !a.endsWith(QStringLiteral("-file")) && !a.endsWith(QStringLiteral("-stdin")))
                maskNext = true;
        }
        out.append(a);
    }
    return out.join(QLatin1Char(' '));
}

QString ReportFileName(const CrashRecord &r)
{
    // The name is built from the record's time rather than the time of the report, so reports of
    // the same record get the same name.
    return QStringLiteral("Ardel-crash-%1.txt")
        .arg(QDateTime::fromSecsSinceEpoch(r.time).toString(QStringLiteral("yyMMdd-HHmmss")));
}

CrashReport BuildReport(const CrashRecord &r, const ReportOptions &o)
{
    CrashReport report;
    report.summary = Summary(r);
    // One Symbols instance is built and shared by every section that resolves addresses.
    const Symbols symbols(r.maps);
    report.sections.append({QStringLiteral("Összefoglalás"), SummarySection(r, report.summary)});
    report.sections.append({QStringLiteral("Hívási verem"), StackSection(r.frames, symbols)});
    // The throw-site stack is added only when the record has one, and all of its frames are return
    // addresses.
    if (!r.throwFrames.isEmpty())
        report.sections.append({QStringLiteral("A kivétel dobásának helye"), StackSection(r.throwFrames, symbols, false)});
    report.sections.append({QStringLiteral("Betöltött modulok"), ModulesSection(r, symbols)});
    report.sections.append({QStringLiteral("Processzor regiszterek"), RegistersSection(r)});
    report.sections.append({QStringLiteral("Kód a hiba helyén"), CodeSection(r, symbols)});
    // The live process list is read only on request; the other sections depend on the record
    // alone.
    if (o.readProcesses)
        report.sections.append({QStringLiteral("Futó folyamatok"), ProcessesSection(r, o)});
    report.sections.append({QStringLiteral("Környezeti sorok"), ContextSection(r)});
    return report;
}

QString CrashReport::Text() const
{
    QString out = QStringLiteral("Ardel hibajelentés\n");
    for (const ReportSection &s : sections) {
        // Each title is underlined with as many '=' characters as the title has.
        out += QLatin1Char('\n') + s.title + QLatin1Char('\n') + QString(s.title.size(), QLatin1Char('=')) + QLatin1Char('\n');
        out += s.text;
    }
    return out;
}

} // namespace ardel::crashreport
