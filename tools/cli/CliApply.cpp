/*
 * Turns the results of a commissioning plan into what `apply` prints and returns. It builds the
 * warning about a plan file that holds passwords and is readable by others, the one-line-per-row
 * preview for --check, the one-line-per-row result list, and the exit status.
 */
#include "tools/cli/CliApply.h"

#include "tools/cli/CliOptions.h"

#include <QFile>

#include <sys/stat.h>

namespace ardel::cli {

QString PlanFileWarning(const QString &path, const QByteArray &utf8)
{
    struct stat st {};
    // No warning is given when stat fails or when no group/other bit is set, and
    // PlanHoldsPasswords is only read once both checks pass. For example, mode 0644 gives 0644 &
    // 077 = 044, which is non-zero, so the text ends "(mode 0644)": base 8, width 4, padded with
    // '0'.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 077) == 0 || !PlanHoldsPasswords(utf8))
        return QString();
    return QStringLiteral("ardel-cli: warning: %1 holds passwords and other users can read it (mode %2); chmod 600 %1")
        .arg(path)
        .arg(uint(st.st_mode & 0777), 4, 8, QLatin1Char('0'));
}

QString PlanPreview(const TPlan &plan)
{
    QString out;
    for (const TPlanRow &r : plan.Rows) {
        // An unchanged row shows only its old address, and a row with a password says so without
        // showing the password.
        if (r.Unchanged())
            out += QStringLiteral("%1  %2  unchanged\n").arg(r.Mac, r.OldIp);
        else
            out += QStringLiteral("%1  %2 -> %3%4\n")
                       .arg(r.Mac, r.OldIp, r.NewIp, r.Password.isEmpty() ? QString() : QStringLiteral("  (with password)"));
    }
    return out;
}

QString ResultLines(const QList<TPlanRowResult> &results)
{
    QString out;
    for (const TPlanRowResult &r : results)
        out += QStringLiteral("line %1: %2  %3 -> %4  %5\n")
                   .arg(r.Row.Line)
                   .arg(r.Row.Mac, r.Row.OldIp, r.Row.NewIp, OutcomeText(r.Outcome));
    return out;
}

int ApplyExitStatus(const QList<TPlanRowResult> &results)
{
    // Any other outcome fails the whole run, however many rows succeeded.
    for (const TPlanRowResult &r : results)
        if (r.Outcome != TPlanOutcome::Moved && r.Outcome != TPlanOutcome::Unchanged)
            return ExitApplyFailed;
    return ExitOk;
}

} // namespace ardel::cli
