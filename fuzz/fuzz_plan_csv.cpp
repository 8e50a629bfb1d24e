// The commissioning plan from a file the user (or anyone) wrote: the CSV
// reader, the plan's checks, the plan and report writers, and the range of
// consecutive addresses, without a window or sockets. Whatever the file, the
// reader's records read back the same once written; a plan without problems
// holds only rows that can be sent (a known MAC once, a host address once, a
// password the dialog could take) and reads back from its own file; a plan
// with problems holds no rows.
//
// Input: byte 0 picks what runs (bit 0: UTF-8 or Latin-1 text; bit 1: the
// range with the text as its start address, else bit 2: the plan, else the
// CSV reader alone); the rest is the file, at most 256 bytes unless -max_len
// says otherwise.
#include "fuzz/FuzzOptions.h"
#include "fuzz/FuzzSupport.h"

#include "app/core/AddressText.h"
#include "app/core/CommissionPlan.h"
#include "app/core/DeviceSettings.h"

#include <QSet>

using ardelfuzz::Check;
using namespace ardel;

namespace {

const QList<TPlannedDevice> kFound{{QStringLiteral("0.26.75.12.9.90"), QStringLiteral("10.0.0.90")},
                                   {QStringLiteral("0.26.75.12.9.91"), QStringLiteral("10.0.0.91")},
                                   {QStringLiteral("1.2.3.4.5.6"), QStringLiteral("10.0.0.92")},
                                   {QStringLiteral("0.0.0.0.0.1"), QStringLiteral("192.168.5.3")}};
const QList<TOwnNetwork> kOwn{{QStringLiteral("10.0.0.1"), QStringLiteral("255.255.255.0")},
                              {QStringLiteral("192.168.5.1"), QStringLiteral("255.255.255.240")}};

ARDEL_HARNESS void checkCsv(const QString &text)
{
    QString error;
    const QList<TCsvRecord> records = ReadCsv(text, &error);
    int line = 0;
    QStringList lines;
    for (const TCsvRecord &r : records) {
        Check(r.Line > line, "records out of line order");
        Check(r.Line <= text.count(QLatin1Char('\n')) + 1, "a record past the last line");
        Check(!r.Fields.isEmpty(), "a record without fields");
        line = r.Line;
        QStringList fields;
        for (const QString &f : r.Fields)
            fields.append(CsvField(f));
        // A record of one empty field writes as an empty line, which the reader skips.
        if (r.Fields.size() == 1 && r.Fields.first().isEmpty())
            return;
        lines.append(fields.join(QLatin1Char(',')));
    }
    if (!error.isEmpty())
        return;
    // The reader drops one byte order mark at the start; the first field may begin with another.
    const QList<TCsvRecord> again = ReadCsv(QChar(0xFEFF) + lines.join(QStringLiteral("\r\n")), &error);
    Check(error.isEmpty(), "written records do not read back");
    Check(again.size() == records.size(), "written records read back as another number");
    for (qsizetype i = 0; i < again.size(); ++i)
        Check(again.at(i).Fields == records.at(i).Fields, "a written record reads back otherwise");
}

ARDEL_HARNESS void checkPlan(const QByteArray &utf8)
{
    const TPlan plan = ReadPlan(utf8, kFound);
    if (!plan.Problems.isEmpty()) {
        Check(plan.Rows.isEmpty(), "rows beside problems");
        for (const QString &p : plan.Problems)
            Check(p.startsWith(QLatin1String("line ")), "a problem without its line");
        return;
    }
    Check(!plan.Rows.isEmpty(), "a plan without rows or problems");
    QSet<QString> macs, ips;
    bool passwords = false;
    for (const TPlanRow &r : plan.Rows) {
        Check(NormaliseMac(r.Mac) == r.Mac, "a row's MAC is not normalised");
        Check(IsHostAddress(r.NewIp), "a row's address is no host");
        Check(!macs.contains(r.Mac) && !ips.contains(r.NewIp), "a MAC or an address twice");
        Check(r.Password.size() <= kMaxPasswordLength, "a password the dialog cannot take");
        macs.insert(r.Mac);
        ips.insert(r.NewIp);
        passwords = passwords || !r.Password.isEmpty();
        bool known = false;
        for (const TPlannedDevice &d : kFound)
            known = known || (d.Mac == r.Mac && d.Ip == r.OldIp);
        Check(known, "a row for a device the refresh did not find");
    }
    Check(!passwords || PlanHoldsPasswords(utf8), "passwords in a plan that holds none");
    const QByteArray written = PlanCsv(plan.Rows);
    Check(!PlanHoldsPasswords(written), "a written plan holds passwords");
    const TPlan again = ReadPlan(written, kFound);
    Check(again.Problems.isEmpty() && again.Rows.size() == plan.Rows.size(), "a written plan does not read back");
    for (qsizetype i = 0; i < again.Rows.size(); ++i)
        Check(again.Rows.at(i).Mac == plan.Rows.at(i).Mac && again.Rows.at(i).NewIp == plan.Rows.at(i).NewIp
                  && again.Rows.at(i).OldIp == plan.Rows.at(i).OldIp,
              "a written plan reads back otherwise");
    QString error;
    const QList<TPlanRowResult> results{{plan.Rows.first(), TPlanOutcome::NotFound}};
    Check(ReadCsv(QString::fromUtf8(ReportCsv(results)), &error).size() == 2 && error.isEmpty(), "a report does not read back");
}

ARDEL_HARNESS void checkRange(const QString &start)
{
    const QList<TRangeRow> rows = PlanRange(kFound, start, kFound, kOwn);
    Check(rows.size() == kFound.size(), "a range row missing");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TRangeRow &r = rows.at(i);
        Check(r.Mac == kFound.at(i).Mac && r.OldIp == kFound.at(i).Ip, "a range row for another device");
        if (!r.Problem.isEmpty())
            continue;
        Check(IsHostAddress(r.NewIp), "an unflagged address that is no host");
        Check(!r.NewIp.endsWith(QLatin1String(".255")) && !r.NewIp.endsWith(QLatin1String(".0")), "an unflagged .0 or .255");
        QList<TRangeRow> again{r};
        CheckNewAddresses(again, {}, kOwn);
        Check(again.first().Problem.isEmpty(), "an unflagged range address outside the subnets");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // A header and six rows fit; longer files only repeat rows.
    ardelfuzz::DefaultMaxLen(argc, argv, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    ardelfuzz::Reader in(bytes, size);
    const std::uint8_t op = in.Byte();
    const QByteArray raw = in.Rest();
    const QString text = (op & 1) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
    if (op & 2) {
        checkRange(text);
        return 0;
    }
    if (op & 4)
        checkPlan((op & 1) ? raw : text.toUtf8());
    else
        checkCsv(text);
    return 0;
}
