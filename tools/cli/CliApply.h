// What `ardel-cli apply` prints of a commissioning plan: the warning about a
// plan file others can read, the preview of --check, the result lines and
// the exit status. Reading, checking and sending the plan are the core's.
#pragma once

#include "app/core/CommissionPlan.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ardel::cli {

// The warning for stderr when the plan file at path holds passwords and its
// group or others may read it (mode & 077), or empty.
QString PlanFileWarning(const QString &path, const QByteArray &utf8);

// What --check prints: one line per row.
QString PlanPreview(const TPlan &plan);

// One line per row for stdout.
QString ResultLines(const QList<TPlanRowResult> &results);
// 0 when every row moved or stayed, else the apply failure status.
int ApplyExitStatus(const QList<TPlanRowResult> &results);

} // namespace ardel::cli
