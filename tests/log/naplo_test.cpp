/*
 * Tests TNaplo, which writes each log entry as one stamped code page 1250 line to a file, to a
 * memo and, on request, to a database sink, and which also runs an entry handler, cuts a file that
 * grows past its limit, reopens a file that was deleted or renamed, refuses symlinks and other
 * users' files, resynchronises its time stamp and can hold lines until the next event loop turn.
 * NaploTest builds a writer on the fixture's fake clock with a log file, logging on and a memo
 * attached, so each test starts from a writer that is ready to write. Many cases build their own
 * writer and remove the file first, so earlier cases leave nothing behind. CutTail is the model
 * that the cut tests compare the file against.
 */
#include "log/Naplo.h"
#include "log/SqliteTableSink.h"
#include "log_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <climits>
#include <stdexcept>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace ardel;
using namespace logtest;
using namespace std::literals;

namespace {

// The stamp the fixture's clock gives, with the two spaces that come before the entry text; it is
// 23 bytes long, and tests that call SetLogTime(false) expect no stamp.
const QByteArray kStamp = QByteArrayLiteral("24.03.05 14:03:07.123  ");

// What a cut keeps of all: at most its last keep bytes, from the first line
// start among them; a tail that is one line only is kept from the byte.
QByteArray CutTail(const QByteArray &all, qsizetype keep)
{
    // from <= 0 means that everything fits in keep; a line feed just before from means that from
    // is already a line start, so the tail is kept whole.
    const qsizetype from = all.size() - keep;
    if (from <= 0 || all.at(from - 1) == '\n')
        return all.mid(qMax<qsizetype>(from, 0));
    // Example from CutKeepsTheLastHalfOfTheLimit: all is 103 bytes and keep is 50, so from is 53,
    // inside the 60-byte "a" line; the first line feed at or after 53 is at 59, and the tail kept
    // starts at 60.
    const qsizetype lf = all.indexOf('\n', from);
    // When there is no line end after from, or when the only one is the last byte, the tail is one
    // line and is kept from the byte: 1000 "o" bytes plus "z\r\n" with keep 50 gives 47 "o" bytes
    // and then "z\r\n".
    return lf < 0 || lf + 1 >= all.size() ? all.mid(from) : all.mid(lf + 1);
}

class NaploTest : public LogDirTest {
protected:
    // The file name is set before logging is turned on, and the memo is attached so that every
    // written line can be checked in memo.lines.
    void SetUp() override
    {
        LogDirTest::SetUp();
        naplo = std::make_unique<TNaplo>(clock);
        naplo->SetLogFile(LogPath());
        naplo->SetLogging(true);
        naplo->SetLogMemo(&memo);
    }
    QString LogPath() const { return PathOf(QStringLiteral("Ardel.log")); }
    QByteArray File() const { return ReadAll(LogPath()); }
    // Lines of exactly n bytes with their CR LF (no stamp).
    static QString Text(int n, char c = 'x') { return QString(n - 2, QLatin1Char(c)); }
    void AttachSink()
    {
        // An ASSERT in this helper returns from the helper only, so a failed open lets the test go
        // on without a sink.
        ASSERT_TRUE(sink.Open(QStringLiteral(":memory:")));
        naplo->DBLog().SetDataSet(&sink);
    }

    std::unique_ptr<TNaplo> naplo;
    TSqliteTableSink sink;
};

TEST_F(NaploTest, OneWriteIsOneStampedCp1250Line)
{
    // The reader is opened only after the first write, so it shows what is in the file at that
    // moment; each later readAll returns only the bytes added since the previous read.
    QFile reader(LogPath());
    naplo->WriteLog(QStringLiteral("14:03:07: Saját IP címek"), false);

    const QByteArray expected = kStamp + QByteArrayLiteral("14:03:07: Saj\xE1t IP c\xEDmek\r\n");
    EXPECT_EQ(File(), expected);
    // Offset 13 after the stamp is the "á" of "Saját", which has to be the single code page 1250
    // byte and not a UTF-8 pair.
    EXPECT_EQ(File().at(kStamp.size() + 13), '\xE1');
    ASSERT_EQ(memo.lines.size(), 1);
    EXPECT_EQ(memo.lines[0], QStringLiteral("24.03.05 14:03:07.123  14:03:07: Saját IP címek"));
    EXPECT_EQ(memo.scrolls, 0);

    // Each entry is in the file as soon as WriteLog returns: a reader that
    // keeps the file open sees every line at once.
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_EQ(reader.readAll(), expected);
    // Each readAll right after WriteLog must show exactly the new line, so the line has to reach
    // the file before WriteLog returns.
    for (int i = 0; i < 3; ++i) {
        naplo->WriteLog(QStringLiteral("sor %1").arg(i), false);
        EXPECT_EQ(reader.readAll(), kStamp + QByteArrayLiteral("sor ") + QByteArray::number(i) + QByteArrayLiteral("\r\n"));
    }
}

TEST_F(NaploTest, LineFormats)
{
    struct Case {
        const char *name;
        bool logTime;
        bool convert;
        std::string_view text; // UTF-8
        std::string_view file; // bytes after the stamp
        std::string_view memo; // UTF-8, after the stamp
    };
    // Each case gives the flags, the UTF-8 input, the file bytes after the stamp and the memo text
    // after the stamp; with conversion on, control characters become "#" and their decimal code,
    // while the memo keeps any character that the code page lacks and the file gets "?" for it.
    const Case cases[] = {
        {"CR LF converted", true, true, "a\r\nb"sv, "a#13#10b\r\n"sv, "a#13#10b"sv},
        {"CR LF raw", true, false, "a\r\nb"sv, "a\r\nb\r\n"sv, "a\r\nb"sv},
        {"TAB and NUL", true, true, "x\ty\0z"sv, "x#9y#0z\r\n"sv, "x#9y#0z"sv},
        {"e acute unchanged", true, true, "é"sv, "\xE9\r\n"sv, "é"sv},
        // DEL and the C1 controls (code page 1250 bytes 0x81, 0x83, 0x88, 0x90
        // and 0x98 decode to them; U+009B is a terminal's CSI) are control
        // characters like the others.
        {"DEL converted, o double acute unchanged", true, true, "\x7F ő"sv, "#127 \xF5\r\n"sv, "#127 ő"sv},
        {"C1 controls converted", false, true, "a\u0081b\u0090c\u0098\u009B\u0080"sv, "a#129b#144c#152#155#128\r\n"sv,
         "a#129b#144c#152#155#128"sv},
        {"C1 controls raw: their code page 1250 bytes", false, false, "a\u0081\u0090\x7F"sv, "a\x81\x90\x7F\r\n"sv,
         "a\u0081\u0090\x7F"sv},
        {"NBSP and accents are no controls", false, true, "\u00A0é"sv, "\xA0\xE9\r\n"sv, "\u00A0é"sv},
        {"empty with stamp", true, true, ""sv, "\r\n"sv, ""sv},
        {"empty without stamp", false, true, ""sv, "\r\n"sv, ""sv},
        {"text without stamp", false, true, "abc"sv, "abc\r\n"sv, "abc"sv},
        {"outside code page 1250", false, true, "€ ✓ 😀"sv, "\x80 ? ?\r\n"sv, "€ ✓ 😀"sv},
        {"accented with a TAB, converted", true, true, "Küldőlista\tvége Ő€"sv, "K\xFCld\xF5lista#9v\xE9ge \xD5\x80\r\n"sv,
         "Küldőlista#9vége Ő€"sv},
        {"accented, then a character the code page lacks", false, true, "ű ✓ é"sv, "\xFB ? \xE9\r\n"sv, "ű ✓ é"sv},
        // Longer texts, with the odd character inside a run of plain ones.
        {"long, TAB and DEL inside", false, true, "abcdefghijklm\tnopqrs\x7Ftuvwxyz0123"sv,
         "abcdefghijklm#9nopqrs#127tuvwxyz0123\r\n"sv, "abcdefghijklm#9nopqrs#127tuvwxyz0123"sv},
        {"long, a C1 control after a run", false, true, "abcdefghijklmnopq\u009Brstuvwxyz"sv,
         "abcdefghijklmnopq#155rstuvwxyz\r\n"sv, "abcdefghijklmnopq#155rstuvwxyz"sv},
        {"a C1 control beside a character the code page lacks", false, true, "\u0083✓"sv, "#131?\r\n"sv, "#131✓"sv},
        {"long raw, ESC kept, o double acute late", false, false,
         "abcdefghijklmnop\x1B"
         "qrstuvwxyz0123ő!"sv,
         "abcdefghijklmnop\x1B"
         "qrstuvwxyz0123\xF5!\r\n"sv,
         "abcdefghijklmnop\x1B"
         "qrstuvwxyz0123ő!"sv},
        {"long, US at the end", true, true, "abcdefghijklmnopqrstuvwxyz012345\x1F"sv, "abcdefghijklmnopqrstuvwxyz012345#31\r\n"sv,
         "abcdefghijklmnopqrstuvwxyz012345#31"sv},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(LogPath());
        memo.lines.clear();
        // A fresh writer for each case, so the time stamp and conversion flags of one case never
        // carry over to the next.
        TNaplo writer(clock);
        writer.SetLogFile(LogPath());
        writer.SetLogging(true);
        writer.SetLogMemo(&memo);
        writer.SetLogTime(c.logTime);
        writer.SetConvertToPrintable(c.convert);
        writer.WriteLog(QString::fromUtf8(c.text.data(), qsizetype(c.text.size())), false);

        // Cases with logTime false expect no stamp in the file or the memo.
        const QByteArray stamp = c.logTime ? kStamp : QByteArray();
        EXPECT_EQ(File(), stamp + QByteArray(c.file.data(), qsizetype(c.file.size())));
        ASSERT_EQ(memo.lines.size(), 1);
        EXPECT_EQ(memo.lines[0], QString::fromLatin1(stamp) + QString::fromUtf8(c.memo.data(), qsizetype(c.memo.size())));
    }
}

TEST_F(NaploTest, LoggingOffDoesNothingAtAll)
{
    AttachSink();
    int handlerCalls = 0;
    // The handler, the memo, the file and the database step are all armed, so the test proves that
    // logging off skips every one of them.
    naplo->SetOnWriteLog([&](TNaplo *, QString &) { ++handlerCalls; });
    naplo->SetLogEvertythingToDB(true);
    naplo->SetLogging(false);
    naplo->WriteLog(QStringLiteral("semmi"), true);

    EXPECT_FALSE(QFile::exists(LogPath()));
    EXPECT_FALSE(naplo->IsOpen());
    EXPECT_TRUE(memo.lines.isEmpty());
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_TRUE(ReadRows(sink).isEmpty());
}

// The text that reaches the database depends on whether a file name is set: the stamped, converted
// file line followed by two spaces, or the raw text with CR and LF shown as spaces.
TEST_F(NaploTest, DatabaseStepGetsTheLineOrTheRawText)
{
    AttachSink();
    struct Case {
        const char *name;
        bool withFile;
        bool toDB;
        bool everything;
        const char *stored; // nullptr: no row
    };
    // The third column asks for this entry to go to the database and the fourth sends every entry
    // there; either one is enough for a row.
    const Case cases[] = {
        {"file line, asked for", true, true, false, "24.03.05 14:03:07.123  a#13#10b  "},
        {"file line, everything", true, false, true, "24.03.05 14:03:07.123  a#13#10b  "},
        {"not asked", true, false, false, nullptr},
        {"no file name: raw text", false, true, false, "a  b"},
        {"no file name, everything: raw text", false, false, true, "a  b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(LogPath());
        memo.lines.clear();
        int handlerCalls = 0;
        TNaplo writer(clock);
        writer.DBLog().SetDataSet(&sink);
        writer.SetLogging(true);
        writer.SetLogMemo(&memo);
        writer.SetOnWriteLog([&](TNaplo *, QString &) { ++handlerCalls; });
        if (c.withFile)
            writer.SetLogFile(LogPath());
        writer.SetLogEvertythingToDB(c.everything);
        // The sink is shared by every case, so rows pile up and each case checks only the row
        // count that it added.
        const qsizetype before = ReadRows(sink).size();
        writer.WriteLog(QStringLiteral("a\r\nb"), c.toDB);

        const QList<DbRow> rows = ReadRows(sink);
        if (c.stored) {
            ASSERT_EQ(rows.size(), before + 1);
            EXPECT_EQ(rows.last().szoveg, QString::fromLatin1(c.stored));
            // Every stored row carries "Default" and level 1 here, whatever the case.
            EXPECT_EQ(rows.last().tul, QStringLiteral("Default"));
            EXPECT_EQ(rows.last().szint, 1);
        } else {
            EXPECT_EQ(rows.size(), before);
        }
        EXPECT_EQ(QFile::exists(LogPath()), c.withFile);
        // Without a file name neither the memo nor the handler sees the entry, although the
        // database may still get the raw text.
        EXPECT_EQ(memo.lines.size(), c.withFile ? 1 : 0);
        EXPECT_EQ(handlerCalls, c.withFile ? 1 : 0);
    }
}

TEST_F(NaploTest, HandlerChangesTheEntryButNotTheStamp)
{
    AttachSink();
    TNaplo *seen = nullptr;
    // The handler gets the entry before the stamp and before conversion, and it can replace the
    // entry through the reference.
    naplo->SetOnWriteLog([&](TNaplo *sender, QString &msg) {
        seen = sender;
        EXPECT_EQ(msg, QStringLiteral("eredeti"));
        msg = QStringLiteral("módosított\n");
    });
    naplo->WriteLog(QStringLiteral("eredeti"), true);

    EXPECT_EQ(seen, naplo.get());
    // The newline that the handler added is converted to #10 and the stamp still goes in front, so
    // the handler's change goes through the same steps as the original text.
    EXPECT_EQ(File(), kStamp + QByteArrayLiteral("m\xF3\x64os\xEDtott#10\r\n"));
    EXPECT_EQ(memo.lines, QStringList{QStringLiteral("24.03.05 14:03:07.123  módosított#10")});
    const QList<DbRow> rows = ReadRows(sink);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].szoveg, QStringLiteral("24.03.05 14:03:07.123  módosított#10  "));
}

TEST_F(NaploTest, AThrowingHandlerSkipsOnlyThatEntrysFileStep)
{
    AttachSink();
    bool fail = true;
    // The handler appends "!" before it throws, which shows that the database step runs after the
    // handler and takes the changed text.
    naplo->SetOnWriteLog([&](TNaplo *, QString &msg) {
        msg += QStringLiteral("!");
        if (fail)
            throw std::runtime_error("handler");
    });
    naplo->WriteLog(QStringLiteral("első"), true);
    // The throw cancels this entry's file and memo steps only; the next entry at 699 is written
    // normally.
    EXPECT_EQ(File(), QByteArray());
    EXPECT_TRUE(memo.lines.isEmpty());
    ASSERT_EQ(ReadRows(sink).size(), 1);
    EXPECT_EQ(ReadRows(sink)[0].szoveg, QStringLiteral("első!"));

    fail = false;
    naplo->WriteLog(QStringLiteral("második"), false);
    EXPECT_EQ(File(), kStamp + QByteArrayLiteral("m\xE1sodik!\r\n"));
}

TEST_F(NaploTest, MemoScrollsOnlyWhenAsked)
{
    // scrolls counts the memo's scroll requests; none are made until SetAutoScrollMemo(true).
    naplo->WriteLog(QStringLiteral("a"), false);
    EXPECT_EQ(memo.scrolls, 0);
    naplo->SetAutoScrollMemo(true);
    naplo->WriteLog(QStringLiteral("b"), false);
    naplo->WriteLog(QStringLiteral("c"), false);
    EXPECT_EQ(memo.scrolls, 2);
    EXPECT_EQ(memo.lines.size(), 3);
}

TEST_F(NaploTest, LimitSetterIgnoresZeroAndNegative)
{
    // The default limit of 10000000 bytes stays in place for zero, negative and INT_MIN values; at
    // 720 the smallest valid limit, 1, is taken.
    for (const qint32 bad : {0, -1, INT_MIN}) {
        naplo->SetLogLimit(bad);
        EXPECT_EQ(naplo->LogLimit(), 10000000) << bad;
    }
    naplo->SetLogLimit(1);
    EXPECT_EQ(naplo->LogLimit(), 1);
}

TEST_F(NaploTest, NewFileNameDoesNotReopen)
{
    naplo->WriteLog(QStringLiteral("egy"), false);
    const QString other = PathOf(QStringLiteral("Masik.log"));
    // The open file keeps getting the lines after a new name is set: both lines end up in
    // Ardel.log and Masik.log is never created.
    naplo->SetLogFile(other);
    EXPECT_EQ(naplo->LogFile(), other);
    naplo->WriteLog(QStringLiteral("kettő"), false);

    EXPECT_EQ(File(), kStamp + QByteArrayLiteral("egy\r\n") + kStamp + QByteArrayLiteral("kett\xF5\r\n"));
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(NaploTest, CutKeepsTheLastHalfOfTheLimit)
{
    naplo->SetLogTime(false);
    // 60 + 40 bytes fill the 100-byte limit exactly; the 3-byte line makes 103, which is over the
    // limit, so the file is cut to about half the limit.
    naplo->SetLogLimit(100);
    naplo->WriteLog(Text(60, 'a'), false);
    naplo->WriteLog(Text(40, 'b'), false);
    EXPECT_EQ(File().size(), 100) << "a file of exactly the limit is not cut";

    naplo->WriteLog(Text(3, 'c'), false);
    const QByteArray all = QByteArray(58, 'a') + "\r\n" + QByteArray(38, 'b') + "\r\n" + "c\r\n";
    // The last 50 bytes begin inside the "a" line: the file starts with the next whole line.
    EXPECT_EQ(File(), QByteArray(38, 'b') + "\r\nc\r\n");
    EXPECT_EQ(File(), CutTail(all, 50));
    // The cut goes through a ".tmp" file next to the log, which must be gone afterwards.
    EXPECT_FALSE(QFile::exists(LogPath() + QStringLiteral(".tmp")));
    EXPECT_TRUE(naplo->Logging());
    EXPECT_EQ(memo.lines.size(), 3);

    // After the cut the file holds 43 bytes; 5 more make 48, so no second cut follows.
    naplo->WriteLog(Text(5, 'd'), false);
    EXPECT_EQ(File(), CutTail(all, 50) + "ddd\r\n");
}

TEST_F(NaploTest, CutOfAnOddLimitAndOfAnOldBigFile)
{
    // A 1000-byte file that is already there counts toward the limit from the first write.
    ASSERT_TRUE(WriteAll(LogPath(), QByteArray(1000, 'o')));
    naplo->SetLogTime(false);
    naplo->SetLogLimit(101);
    naplo->WriteLog(QStringLiteral("z"), false);
    // 101 div 2 = 50 bytes; the old file has no line end, so the tail is one
    // line and is kept from the byte.
    EXPECT_EQ(File(), QByteArray(47, 'o') + "z\r\n");
}

TEST_F(NaploTest, CutWorksOnTheOpenFileAfterARename)
{
    naplo->SetLogTime(false);
    naplo->SetLogLimit(100);
    naplo->WriteLog(Text(90, 'a'), false);
    const QString other = PathOf(QStringLiteral("Masik.log"));
    ASSERT_TRUE(WriteAll(other, QByteArrayLiteral("keep me\r\n")));
    // The new name does not reopen, so the cut at 776 (90 + 20 = 110 bytes) applies to Ardel.log
    // and leaves Masik.log as it was.
    naplo->SetLogFile(other);
    naplo->WriteLog(Text(20, 'b'), false);

    EXPECT_EQ(File(), CutTail(QByteArray(88, 'a') + "\r\n" + QByteArray(18, 'b') + "\r\n", 50));
    EXPECT_EQ(ReadAll(other), QByteArrayLiteral("keep me\r\n"));
}

TEST_F(NaploTest, FailedCutKeepsTheLogAndLoggingOn)
{
    naplo->SetLogTime(false);
    naplo->SetLogLimit(100);
    // A directory with content where the ".tmp" file must go: it can be
    // neither deleted nor created.
    const QString tmp = LogPath() + QStringLiteral(".tmp");
    // A non-empty directory at the ".tmp" path cannot be removed or replaced by a file, so every
    // cut attempt fails.
    ASSERT_TRUE(QDir().mkpath(tmp + QStringLiteral("/x")));

    naplo->WriteLog(Text(90, 'a'), false);
    naplo->WriteLog(Text(20, 'b'), false);
    EXPECT_TRUE(naplo->Logging());
    const QByteArray kept = QByteArray(88, 'a') + "\r\n" + QByteArray(18, 'b') + "\r\n";
    EXPECT_EQ(File(), kept);

    // After the failure the file is 120 bytes, over the limit, but no cut is tried on this write.
    naplo->WriteLog(Text(10, 'c'), false); // not tried on every line; nothing lost
    EXPECT_EQ(File(), kept + QByteArray(8, 'c') + "\r\n");
    EXPECT_EQ(memo.lines.size(), 3);

    // With the way clear, the cut waits until another half of the limit (50
    // bytes) has been written since the failure.
    ASSERT_TRUE(QDir(tmp).removeRecursively());
    // Only 20 bytes (the c and d lines) have been written since the failure, short of the 50 that
    // another try waits for.
    naplo->WriteLog(Text(10, 'd'), false);
    const QByteArray all = kept + QByteArray(8, 'c') + "\r\n" + QByteArray(8, 'd') + "\r\n";
    EXPECT_EQ(File(), all);
    // c, d and e together make 50 bytes since the failure, so this write tries again, and the cut
    // succeeds now that the path is clear.
    naplo->WriteLog(Text(30, 'e'), false);
    EXPECT_EQ(File(), CutTail(all + QByteArray(28, 'e') + "\r\n", 50));
    EXPECT_FALSE(QFile::exists(tmp));
}

// file holds lines[k..] with CR LF, whole, once each and in order, for some
// k <= first: the lines from first on are all there, and no line twice.
::testing::AssertionResult HoldsTailFrom(const QByteArray &file, const QStringList &lines, qsizetype first)
{
    // Tails are built from the last line backwards; a match at any k up to first passes, so lines
    // before first may be missing, but none can appear twice or out of order.
    QByteArray tail;
    for (qsizetype k = lines.size(); k-- > 0;) {
        tail.prepend(Cp1250(lines[k]) + "\r\n");
        // Each tail has the same CR LF ending as the writer's lines, so a file with a line cut
        // short or written twice matches no tail.
        if (k <= first && file == tail)
            return ::testing::AssertionSuccess() << "from line " << k;
    }
    return ::testing::AssertionFailure() << "the file (" << file.size() << " bytes, starting \"" << file.left(40).toStdString()
                                         << "\") is no tail of the " << lines.size() << " lines that takes in line " << first;
}

TEST_F(NaploTest, ReplacedFileIsOpenedAgain)
{
    struct Case {
        const char *name;
        bool rename; // else delete
    };
    // The same steps are run for a deleted file and for a renamed one; only the expected files
    // differ.
    for (const Case c : {Case{"deleted", false}, Case{"renamed", true}}) {
        SCOPED_TRACE(c.name);
        const QString old = PathOf(QStringLiteral("Ardel.old"));
        QFile::remove(LogPath());
        QFile::remove(old);
        memo.lines.clear();
        TNaplo writer(clock);
        writer.SetLogFile(LogPath());
        writer.SetLogging(true);
        writer.SetLogTime(false);
        writer.SetLogMemo(&memo);
        writer.WriteLog(QStringLiteral("egy"), false);
        if (c.rename)
            ASSERT_TRUE(QFile::rename(LogPath(), old));
        else
            ASSERT_TRUE(QFile::remove(LogPath()));
        // The file is looked at once a second: until then lines go to the
        // file that was opened.
        writer.WriteLog(QStringLiteral("még a régiben"), false);
        // The clock moves a full second so that the next write is the one that looks at the file.
        clock->Advance(1000);
        writer.WriteLog(QStringLiteral("kettő"), false);
        if (c.rename) {
            // After the rename, the open handle kept writing into Ardel.old until the look; the
            // fresh Ardel.log starts with the first line written after it.
            EXPECT_EQ(File(), QByteArrayLiteral("kett\xF5\r\n"));
            EXPECT_EQ(ReadAll(old), QByteArrayLiteral("egy\r\nm\xE9g a r\xE9giben\r\n"));
        } else {
            // What went into the deleted file since the last look is written again.
            EXPECT_TRUE(HoldsTailFrom(File(), memo.lines, 1));
        }
    }
}

// A deleted log is noticed a second later, or sooner once enough was written;
// the lines written since the last look are in the fresh file, each once.
TEST_F(NaploTest, DeletedFileGetsTheLinesSinceTheLastLook)
{
    struct Case {
        const char *name;
        int linesAfter; // written after the deletion, before the clock moves
        int advanceMs;
        bool directoryGone; // the name cannot be opened again at first
    };
    const Case cases[] = {
        {"noticed a second later", 3, 1000, false},
        {"noticed by the amount written, clock standing", 1500, 0, false},
        {"name openable only later", 3, 1000, true},
    };
    // A subdirectory, so that the "name openable only later" case can remove the directory as well
    // as the file.
    const QString sub = PathOf(QStringLiteral("sub"));
    const QString path = sub + QStringLiteral("/Ardel.log");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(sub));
        QFile::remove(path);
        memo.lines.clear();
        TNaplo writer(clock);
        writer.SetLogFile(path);
        writer.SetLogging(true);
        writer.SetLogTime(false);
        writer.SetLogMemo(&memo);
        // Each line is 98 characters plus CR LF, 100 bytes; in the second case, 1500 of them,
        // 150000 bytes, are written while the clock stands still.
        const auto line = [](const char *what, int i) {
            return QStringLiteral("%1 %2 ").arg(QLatin1String(what)).arg(i).leftJustified(98, QLatin1Char('.'));
        };
        for (int i = 0; i < 5; ++i)
            writer.WriteLog(line("before", i), false);
        ASSERT_TRUE(QFile::remove(path));
        if (c.directoryGone) {
            ASSERT_TRUE(QDir(sub).removeRecursively());
        }
        const qsizetype firstAfter = memo.lines.size();
        for (int i = 0; i < c.linesAfter; ++i)
            writer.WriteLog(line("after", i), false);
        clock->Advance(c.advanceMs);
        writer.WriteLog(line("checked", 0), false);
        // With the directory gone nothing can be opened: the "checked" line is neither shown nor
        // written, and the "back" line after mkpath opens the file again.
        if (c.directoryGone) {
            EXPECT_FALSE(writer.IsOpen());
            EXPECT_EQ(memo.lines.size(), firstAfter + c.linesAfter) << "a line with nowhere to go is not shown";
            ASSERT_TRUE(QDir().mkpath(sub));
            writer.WriteLog(line("back", 0), false);
        }
        ASSERT_EQ(memo.lines.size(), firstAfter + c.linesAfter + 1);
        // Every line shown since the deletion, from firstAfter on, must be in the recreated file
        // once each and in order.
        EXPECT_TRUE(HoldsTailFrom(ReadAll(path), memo.lines, firstAfter));
    }
}

// The size is counted here after each write; another process's changes to the
// file are taken in when the file is looked at, and before any cut.
TEST_F(NaploTest, SizeChangedByAnotherProcess)
{
    struct Case {
        const char *name;
        int ours;      // bytes written first
        bool truncate; // the other process empties the file before writing
        int others;    // bytes the other process then writes
        int second;    // written next, still counted from the old size
        bool cut;      // after a second, 10 bytes more
    };
    // Case 1: 90 bytes of ours, the other process empties the file and writes 70, ours adds 20, so
    // the counted size is 110 but the file holds 90; the look a second later takes in the real
    // size, and 90 + 10 = 100 is not over the limit. Case 2: 40 of ours plus 70 appended and our
    // 10 make 120, though only 50 are counted, so there is no cut until the look, where the real
    // size plus 10 (130) leads to a cut.
    const Case cases[] = {
        {"emptied and refilled to exactly the limit: no cut", 90, true, 70, 20, false},
        {"appended to beyond the limit: cut once noticed", 40, false, 70, 10, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(LogPath());
        TNaplo writer(clock);
        writer.SetLogFile(LogPath());
        writer.SetLogging(true);
        writer.SetLogTime(false);
        writer.SetLogLimit(100);
        writer.WriteLog(Text(c.ours, 'a'), false);
        QFile other(LogPath());
        ASSERT_TRUE(other.open(c.truncate ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append));
        const QByteArray theirs = QByteArray(c.others - 2, 'o') + "\r\n";
        ASSERT_EQ(other.write(theirs), theirs.size());
        other.close();
        writer.WriteLog(Text(c.second, 'b'), false);
        clock->Advance(1000);
        writer.WriteLog(Text(10, 'c'), false);

        const QByteArray ours = QByteArray(c.ours - 2, 'a') + "\r\n";
        const QByteArray all =
            (c.truncate ? QByteArray() : ours) + theirs + QByteArray(c.second - 2, 'b') + "\r\n" + QByteArray(8, 'c') + "\r\n";
        EXPECT_EQ(File(), c.cut ? CutTail(all, 50) : all);
    }
}

TEST_F(NaploTest, MissingDirectoryIsRetriedByEveryWrite)
{
    AttachSink();
    int handlerCalls = 0;
    naplo->SetOnWriteLog([&](TNaplo *, QString &) { ++handlerCalls; });
    const QString sub = PathOf(QStringLiteral("nincs"));
    naplo->SetLogFile(sub + QStringLiteral("/Ardel.log"));
    // The directory does not exist, so the file cannot be opened: nothing goes to the memo or the
    // handler, but the database step still stores the raw text, with CR LF as two spaces.
    naplo->WriteLog(QStringLiteral("elveszett\r\n"), true);

    EXPECT_FALSE(naplo->IsOpen());
    EXPECT_TRUE(memo.lines.isEmpty());
    EXPECT_EQ(handlerCalls, 0);
    ASSERT_EQ(ReadRows(sink).size(), 1);
    EXPECT_EQ(ReadRows(sink)[0].szoveg, QStringLiteral("elveszett  "));

    ASSERT_TRUE(QDir().mkpath(sub));
    // The next write tries to open the file again and succeeds once the directory is there; the
    // handler runs for this entry.
    naplo->WriteLog(QStringLiteral("megvan"), false);
    EXPECT_EQ(ReadAll(sub + QStringLiteral("/Ardel.log")), kStamp + QByteArrayLiteral("megvan\r\n"));
    EXPECT_EQ(handlerCalls, 1);
}

TEST_F(NaploTest, APipeUnderTheLogNameDoesNotHang)
{
    // Opening a FIFO for writing with no reader could block, so the test checks that the writer
    // stays closed and shows nothing rather than waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(LogPath()).constData(), 0600), 0);
    naplo->WriteLog(QStringLiteral("cső"), false);
    EXPECT_FALSE(naplo->IsOpen());
    EXPECT_TRUE(memo.lines.isEmpty());

    ASSERT_TRUE(QFile::remove(LogPath()));
    // Once the FIFO is gone, the same name is created as a regular file.
    naplo->WriteLog(QStringLiteral("fájl"), false);
    EXPECT_EQ(File(), kStamp + QByteArrayLiteral("f\xE1jl\r\n"));
}

// In a folder others can write to, a symlink or another user's file under the
// log's name would get every line (device texts among them): the writer
// refuses it, says so once, and goes on without a file.
class RefusedLogTest : public NaploTest {
protected:
    // Two writes before the check: the file must stay closed after each one, and the target must
    // keep its "before" content.
    void expectRefused(const QString &why, const QString &untouched)
    {
        naplo->WriteLog(QStringLiteral("első"), false);
        naplo->WriteLog(QStringLiteral("második"), false);
        EXPECT_FALSE(naplo->IsOpen());
        EXPECT_TRUE(naplo->Refused());
        EXPECT_EQ(ReadAll(untouched), QByteArrayLiteral("before\r\n"));
        EXPECT_TRUE(memo.lines.isEmpty());
        // TakeRefusal hands over the message once and then clears it, and writing again does not
        // raise it a second time.
        EXPECT_EQ(naplo->TakeRefusal(),
                  QStringLiteral("Naplófájl hiba: a(z) %1 %2, a program naplófájl nélkül fut tovább").arg(LogPath(), why));
        EXPECT_EQ(naplo->TakeRefusal(), QString()) << "said once";
        naplo->WriteLog(QStringLiteral("harmadik"), false);
        EXPECT_EQ(naplo->TakeRefusal(), QString());
        EXPECT_EQ(ReadAll(untouched), QByteArrayLiteral("before\r\n"));
    }
};

TEST_F(RefusedLogTest, ASymlink)
{
    const QString target = PathOf(QStringLiteral("elsewhere"));
    ASSERT_TRUE(WriteAll(target, "before\r\n"));
    // The log name is a symlink to a file outside it, which the writer must refuse rather than
    // follow.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(LogPath()).constData()), 0);
    expectRefused(QStringLiteral("szimbolikus link"), target);
}

TEST_F(RefusedLogTest, AnotherUsersFile)
{
    // chown to another user's id needs root; without root the test is skipped, not failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_TRUE(WriteAll(LogPath(), "before\r\n"));
    ASSERT_EQ(::chown(QFile::encodeName(LogPath()).constData(), 65534, 65534), 0);
    expectRefused(QStringLiteral("más felhasználó fájlja"), LogPath());
}

TEST_F(NaploTest, ANewLogIsNotWritableByOthers)
{
    // With umask 0 the mode of the new file comes from the writer alone, so 0644 shows that it
    // never asks for group or other write bits.
    const mode_t old = ::umask(0);
    naplo->WriteLog(QStringLiteral("x"), false);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(LogPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(naplo->Refused());
}

TEST_F(NaploTest, WindowsStyleNamesStartAtTheCurrentDirectory)
{
    // Relative names are resolved against the current directory, so the test makes the temporary
    // directory current first.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(QDir().mkpath(PathOf(QStringLiteral("sub"))));
    struct Case {
        const char *name;
        const char *file;
    };
    const Case cases[] = {
        {".\\Ardel.log", "Ardel.log"}, {".\\sub\\Ardel.log", "sub/Ardel.log"}, {"sub\\Kelvi.log", "sub/Kelvi.log"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TNaplo writer(clock);
        writer.SetLogFile(QString::fromLatin1(c.name));
        writer.SetLogging(true);
        writer.WriteLog(QStringLiteral("x"), false);
        EXPECT_EQ(writer.OpenFileName(), PathOf(QString::fromLatin1(c.file)));
        EXPECT_EQ(ReadAll(PathOf(QString::fromLatin1(c.file))), kStamp + "x\r\n");
    }
    for (const QString &entry : QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        EXPECT_FALSE(entry.contains(QLatin1Char('\\'))) << entry.toStdString();
}

// The stamp follows the millisecond counter for up to 2000 ms after a
// resynchronisation, while it agrees with the wall clock within 120 ms.
TEST_F(NaploTest, TimeStampResynchronisation)
{
    struct Step {
        const char *name;
        int nowMs;   // wall clock: 14:03:07.000 + nowMs
        int tickMs;  // counter: start + tickMs
        int stampMs; // expected stamp: 14:03:07.000 + stampMs
        bool resync;
    };
    // The stamp is the wall time of the last resync plus the counter ticks since then. Example,
    // row 3: sync at 123 ms with tick 0, tick 60 predicts 183 against the clock's 233, 50 behind,
    // so 183 is kept. Row 5: 183 against 304 is 121 behind, so the stamp resyncs to 304. Row 6:
    // 304 + 124 = 428 against 304 is 124 ahead, so it resyncs again. Row 10: 2305 + 200 = 2505
    // against 2405 is 100 ahead, within 120, so 2505 stands.
    const Step steps[] = {
        {"first stamp always resynchronises", 123, 0, 123, true},
        {"counter and clock agree", 133, 10, 133, false},
        {"counter behind by 50: counter", 233, 60, 183, false},
        {"behind by exactly 120: counter", 303, 60, 183, false},
        {"behind by 121: clock", 304, 60, 304, true},
        {"ahead by 124: clock", 304, 184, 304, true},
        {"exactly 2000 ms later: counter", 2304, 2184, 2304, false},
        {"2001 ms later: clock even though they agree", 2305, 2185, 2305, true},
        {"100 ms later: counter", 2405, 2285, 2405, false},
        {"counter 100 ahead of clock: counter", 2405, 2385, 2505, false},
    };
    // The counter wraps around during the steps.
    const quint32 start = 0xFFFFF800u;
    // Only the time of day is checked; the date in the stamp is the "24.03.05" prefix.
    const QDateTime base(QDate(2024, 3, 5), QTime(14, 3, 7));
    naplo->SetLogTime(true);
    quint32 syncTick = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        clock->now = base.addMSecs(s.nowMs);
        clock->tick = start + quint32(s.tickMs);
        naplo->WriteLog(QStringLiteral("t"), false);
        ASSERT_FALSE(memo.lines.isEmpty());
        EXPECT_EQ(memo.lines.last().left(21),
                  QStringLiteral("24.03.05 ") + QTime(14, 3, 7).addMSecs(s.stampMs).toString(QStringLiteral("HH:mm:ss.zzz")));
        // syncTick follows the tick of the last resync step, so SyncTick() must change only on
        // those steps.
        if (s.resync)
            syncTick = clock->tick;
        EXPECT_EQ(naplo->SyncTick(), syncTick);
    }
}

// A database writer whose every WriteRecord throws, counting how often it was called.
class ThrowingDBNaplo : public TDBNaplo {
public:
    using TDBNaplo::TDBNaplo;
    int calls = 0;
    void WriteRecord(const QString &, const QString &, qint32) override
    {
        ++calls;
        throw std::runtime_error("boom");
    }
};

TEST_F(NaploTest, DatabaseErrorIsReportedOnceInTheLog)
{
    for (const bool everything : {false, true}) {
        SCOPED_TRACE(everything ? "everything to DB" : "asked for");
        QFile::remove(LogPath());
        TNaplo writer(clock);
        auto db = std::make_unique<ThrowingDBNaplo>(clock);
        ThrowingDBNaplo *seen = db.get();
        // The writer takes over the throwing database log; seen stays valid because the writer
        // keeps it alive for the whole case.
        writer.SetDBLog(std::move(db));
        writer.SetLogFile(LogPath());
        writer.SetLogging(true);
        writer.SetLogTime(false);
        writer.SetLogEvertythingToDB(everything);
        // The entry asks for the database itself only when not everything goes there, so both
        // cases send exactly one entry to the database.
        writer.WriteLog(QStringLiteral("adat"), !everything);
        EXPECT_EQ(File(), QByteArrayLiteral("adat\r\nDBLog Hiba:boom\r\n"));
        // The report goes to the database too when everything does, but a
        // second failure is not reported again.
        EXPECT_EQ(seen->calls, everything ? 2 : 1);
    }
}

} // namespace

// Lines held for the turn of the event loop: the file ends up exactly as if
// every line had been appended on its own (cuts, deletion by another
// process, the writer's end included), and a held line reaches the file at
// the next turn at the latest.
TEST_F(NaploTest, HeldLinesEndAsLinesWrittenOneByOne)
{
    struct Step {
        // Lines writes count lines of length bytes, Turn runs one event loop turn, Delete removes
        // the file, Advance moves the clock by count ms, and End destroys the writer early.
        enum Kind { Lines, Turn, Delete, Advance, End } kind;
        int count = 0; // Lines: how many; Advance: ms
        int length = 40;
    };
    struct Case {
        const char *name;
        qint32 limit;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"lines over three turns",
         10000000,
         {{Step::Lines, 3}, {Step::Turn}, {Step::Lines, 1}, {Step::Turn}, {Step::Lines, 5}, {Step::Turn}}},
        {"cuts inside a turn",
         700,
         {{Step::Lines, 7, 33}, {Step::Turn}, {Step::Lines, 40, 51}, {Step::Turn}, {Step::Lines, 3, 90}, {Step::Turn}}},
        {"more than 64 KB in one turn", 10000000, {{Step::Lines, 800, 100}, {Step::Turn}}},
        {"deleted while lines are held",
         10000000,
         {{Step::Lines, 4},
          {Step::Turn},
          {Step::Lines, 2},
          {Step::Delete},
          {Step::Lines, 2},
          {Step::Advance, 1000},
          {Step::Lines, 1},
          {Step::Turn}}},
        {"the writer ends with lines held", 10000000, {{Step::Lines, 2}, {Step::Turn}, {Step::Lines, 3}, {Step::End}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Indexed by hold: 0 is the run with each line appended at once, 1 is the run with lines
        // held for the turn.
        QByteArray result[2];
        for (const bool hold : {false, true}) {
            const QString path = PathOf(QStringLiteral("held-%1.log").arg(hold));
            QFile::remove(path);
            // Each run gets its own clock and file, so the two runs see the same times and start
            // from nothing.
            auto clk = std::make_shared<FakeClock>();
            auto writer = std::make_unique<TNaplo>(clk);
            writer->SetLogFile(path);
            writer->SetLogging(true);
            writer->SetLogLimit(c.limit);
            writer->SetHoldLinesForTurn(hold);
            int n = 0;
            QString lastLine;
            bool deleted = false;
            for (const Step &s : c.steps) {
                switch (s.kind) {
                case Step::Lines:
                    for (int i = 0; i < s.count; ++i, ++n) {
                        const QByteArray before = ReadAll(path);
                        lastLine = QStringLiteral("line %1 ").arg(n).leftJustified(s.length, QLatin1Char('-'));
                        writer->WriteLog(lastLine, false);
                        // (after the deletion has been noticed the lines owed to the log are written at once)
                        if (hold && s.count * s.length < 60000 && c.limit == 10000000 && !deleted) {
                            EXPECT_EQ(ReadAll(path), before) << "line " << n << " was held";
                        }
                    }
                    break;
                case Step::Turn:
                    // One turn of the event loop has to be enough to bring every held line into
                    // the file.
                    QCoreApplication::processEvents();
                    if (hold) {
                        EXPECT_TRUE(ReadAll(path).endsWith(lastLine.toLatin1() + "\r\n"))
                            << "the held lines are in the file after the turn";
                    }
                    break;
                case Step::Delete:
                    ASSERT_TRUE(QFile::remove(path));
                    break;
                case Step::Advance:
                    clk->Advance(s.count);
                    // The deletion is taken as noticed once a clock advance has happened with the
                    // file gone, which is when the writer looks at it again.
                    deleted = !QFile::exists(path);
                    break;
                case Step::End:
                    // Destroying the writer with lines held must still write them; the reset at
                    // 1221 then finds nothing to destroy.
                    writer.reset();
                    break;
                }
            }
            writer.reset();
            result[hold] = ReadAll(path);
            // Neither run may leave a file over the limit, held lines included.
            EXPECT_LE(result[hold].size(), c.limit);
        }
        EXPECT_FALSE(result[0].isEmpty());
        // Holding may change when the bytes reach the file but never the bytes that end up there.
        EXPECT_EQ(result[1], result[0]);
    }
}
