// The crash dialog: the crashed window's caption, the summary, the report's
// sections on tabs, and Másolás / the report's folder / Bezárás.
#pragma once

#include "tools/crashreport/CrashReport.h"

#include <QDialog>

#include <functional>

namespace ardel::crashreport {

class ReportDialog : public QDialog {
public:
    ReportDialog(const QString &caption, const CrashReport &report, const QString &reportPath, QWidget *parent = nullptr);

    // Opens a folder; QDesktopServices::openUrl unless a test replaces it.
    std::function<bool(const QString &url)> OpenUrl;

private:
    void copyClick();
    void folderClick();

    QString m_text;
    QString m_path;
};

} // namespace ardel::crashreport
