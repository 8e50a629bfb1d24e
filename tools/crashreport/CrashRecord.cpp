/*
 * Reads the fault handler's text record back into a CrashRecord. After a required header line,
 * each line is "key value" and is dispatched on its key. Numbers may be decimal or "0x" hex, and
 * anything unreadable becomes 0. Lines between maps-begin and maps-end are handed one by one to
 * ParseMapsLine, which is also usable alone on a /proc maps line.
 */
#include "tools/crashreport/CrashRecord.h"

namespace ardel::crashreport {

namespace {

// Accepts "0x1f" (31, read as hex) or "31" (decimal). On failure it returns 0 and sets ok to
// false, so a caller that ignores ok cannot tell a bad value from a real zero.
quint64 Number(const QByteArray &text, bool *ok = nullptr)
{
    bool good = false;
    const quint64 v = text.startsWith("0x") ? text.mid(2).toULongLong(&good, 16) : text.toULongLong(&good, 10);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

} // namespace

bool ParseMapsLine(const QByteArray &line, Mapping &m)
{
    // "start-end perms offset dev inode [path]"; the path may hold spaces.
    const QList<QByteArray> parts = line.simplified().split(' ');
    // After whitespace is collapsed, start-end, perms, offset, dev and inode are required; the
    // path is optional.
    if (parts.size() < 5)
        return false;
    const int dash = parts[0].indexOf('-');
    // A dash at index 0 or no dash at all would leave an empty start, so the line is rejected.
    if (dash <= 0)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    m.start = parts[0].left(dash).toULongLong(&ok1, 16);
    m.end = parts[0].mid(dash + 1).toULongLong(&ok2, 16);
    m.perms = QString::fromLatin1(parts[1]);
    m.offset = parts[2].toULongLong(&ok3, 16);
    m.path.clear();
    // The path is taken from the raw line, not from the split parts, so runs of spaces inside it
    // survive: for "1000-2000 r-xp 0 08:01 7   /a b/c.so" the five fields are skipped, the spaces
    // after them are skipped, and the path is "/a b/c.so".
    if (parts.size() > 5) {
        // Everything after the inode, as it stands in the line.
        int at = 0;
        for (int field = 0; field < 5; ++field) {
            while (at < line.size() && line[at] == ' ')
                ++at;
            while (at < line.size() && line[at] != ' ')
                ++at;
        }
        while (at < line.size() && line[at] == ' ')
            ++at;
        m.path = QString::fromUtf8(line.mid(at).trimmed());
    }
    // dev and inode are not checked; an empty or inverted range fails even when all three numbers
    // parse.
    return ok1 && ok2 && ok3 && m.start < m.end;
}

bool ParseRecord(const QByteArray &data, CrashRecord &r, QString *error)
{
    // The record is reset first, so a failed parse never leaves values from an earlier record
    // behind.
    r = CrashRecord();
    const QList<QByteArray> lines = data.split('\n');
    if (lines.isEmpty() || !lines[0].startsWith("ardel-crash-record ")) {
        if (error)
            *error = QStringLiteral("not a crash record");
        return false;
    }
    bool inMaps = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // Inside the map block, lines that ParseMapsLine rejects are dropped silently. If maps-end
        // never comes, every remaining line is read as a map line.
        if (inMaps) {
            if (line == "maps-end") {
                inMaps = false;
                continue;
            }
            Mapping m;
            if (ParseMapsLine(line, m))
                r.maps.append(m);
            continue;
        }
        // A line without a space is a key with an empty value, which is how "altstack",
        // "maps-begin" and "end" are written.
        const int space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        const QString text = QString::fromUtf8(value);
        // Unknown keys are ignored, and a repeated scalar key overwrites the earlier value.
        // "window" is true only for the exact value "1", and si_code is read as a signed decimal
        // rather than through Number.
        if (key == "program")
            r.program = text;
        else if (key == "version")
            r.version = text;
        else if (key == "caption")
            r.caption = text;
        else if (key == "window")
            r.window = value == "1";
        else if (key == "pid")
            r.pid = qint64(Number(value));
        else if (key == "time")
            r.time = qint64(Number(value));
        else if (key == "signal")
            r.signal = int(Number(value));
        else if (key == "si_code")
            r.siCode = value.toInt();
        else if (key == "address")
            r.address = Number(value);
        else if (key == "sender")
            r.sender = qint64(Number(value));
        else if (key == "tid")
            r.tid = qint64(Number(value));
        else if (key == "thread")
            r.thread = text;
        else if (key == "altstack")
            r.altStack = true;
        else if (key == "exception")
            r.exceptionType = text;
        else if (key == "what")
            r.exceptionWhat = text;
        else if (key == "where")
            r.exceptionWhere = text;
        else if (key == "context") {
            const int sp = value.indexOf(' ');
            // A context line is "<slot> <text>"; sp > 0 requires a non-empty slot before the
            // space.
            if (sp > 0)
                r.context.append({value.left(sp).toInt(), QString::fromUtf8(value.mid(sp + 1))});
        } else if (key == "reg") {
            const int sp = value.indexOf(' ');
            if (sp > 0)
                r.registers.append({QString::fromLatin1(value.left(sp)), Number(value.mid(sp + 1))});
        } else if (key == "pc") {
            // hasPc is true only when the pc value actually parsed, which lets a pc of 0 be told
            // apart from no pc.
            r.pc = Number(value, &r.hasPc);
        } else if (key == "sp") {
            r.sp = Number(value);
        } else if (key == "code") {
            const int sp = value.indexOf(' ');
            // "<start> <hex bytes>": the start address and the bytes read from there.
            if (sp > 0) {
                r.codeStart = Number(value.left(sp));
                r.code = QByteArray::fromHex(value.mid(sp + 1));
            }
        } else if (key == "frame") {
            bool ok = false;
            const quint64 ip = Number(value, &ok);
            // Each frame list is capped at 1024 entries, and unreadable addresses are skipped
            // rather than stored as 0.
            if (ok && r.frames.size() < 1024)
                r.frames.append(ip);
        } else if (key == "throw-frame") {
            bool ok = false;
            const quint64 ip = Number(value, &ok);
            if (ok && r.throwFrames.size() < 1024)
                r.throwFrames.append(ip);
        } else if (key == "maps-begin") {
            inMaps = true;
        } else if (key == "end") {
            r.complete = true;
        }
    }
    // A record that had the right header but neither a signal nor a program name is treated as
    // empty.
    if (r.signal == 0 && r.program.isEmpty()) {
        if (error)
            *error = QStringLiteral("the record is empty");
        return false;
    }
    return true;
}

} // namespace ardel::crashreport
