/*
 * Builds the crash dialog from a finished report: a bold summary and the report's path as
 * plain-text labels, one read-only tab per report section, and a row of copy, open-folder and
 * close buttons. The constructor keeps the whole report text and its path, so the two button
 * handlers need nothing but those fields. Copying puts the same text on the clipboard that the
 * report file holds. Opening the folder goes through the replaceable OpenUrl hook.
 */
#include "tools/crashreport/ReportDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace ardel::crashreport {

// The full text is built once here, so every later copy gives the same bytes without rebuilding
// the report.
ReportDialog::ReportDialog(const QString &caption, const CrashReport &report, const QString &reportPath, QWidget *parent)
    : QDialog(parent), m_text(report.Text()), m_path(reportPath)
{
    setObjectName(QStringLiteral("f_crashreport"));
    setWindowTitle(caption);
    // This is set before any click can happen, so a test can swap OpenUrl after construction and
    // before it presses the folder button.
    OpenUrl = [](const QString &url) { return QDesktopServices::openUrl(QUrl(url)); };

    auto *layout = new QVBoxLayout(this);
    auto *summary = new QLabel(report.summary, this);
    summary->setObjectName(QStringLiteral("lbl_summary"));
    // Texts from the record (a thread's name, an exception's what()) are
    // shown as they are, never as markup.
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    QFont bold = summary->font();
    bold.setBold(true);
    summary->setFont(bold);
    layout->addWidget(summary);
    auto *where = new QLabel(QStringLiteral("A jelentés helye: %1").arg(reportPath), this);
    where->setObjectName(QStringLiteral("lbl_path"));
    where->setTextFormat(Qt::PlainText);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);

    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tab_sections"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const ReportSection &section : report.sections) {
        auto *text = new QPlainTextEdit(section.text, tabs);
        text->setReadOnly(true);
        // Columns (stack, registers, bytes) stay in line; the summary wraps.
        text->setLineWrapMode(tabs->count() == 0 ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        text->setFont(fixed);
        text->setAccessibleName(section.title);
        tabs->addTab(text, section.title);
    }
    // The summary stands above the tabs: the call stack is the first thing to read.
    if (tabs->count() > 1)
        tabs->setCurrentIndex(1);
    layout->addWidget(tabs, 1);

    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("Másolás"), this);
    copy->setObjectName(QStringLiteral("bbtn_copy"));
    auto *folder = new QPushButton(QStringLiteral("Mappa megnyitása"), this);
    folder->setObjectName(QStringLiteral("bbtn_folder"));
    auto *close = new QPushButton(QStringLiteral("Bezárás"), this);
    close->setObjectName(QStringLiteral("bbtn_close"));
    // Enter in the dialog presses Bezárás, not copy or folder.
    close->setDefault(true);
    buttons->addWidget(copy);
    buttons->addWidget(folder);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, &ReportDialog::copyClick);
    connect(folder, &QPushButton::clicked, this, &ReportDialog::folderClick);
    // Closing accepts the dialog, so exec() returns Accepted for the close button.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(1040, 600);
}

void ReportDialog::copyClick()
{
    QApplication::clipboard()->setText(m_text);
}

void ReportDialog::folderClick()
{
    // If OpenUrl has been cleared, the folder button does nothing.
    if (OpenUrl)
        OpenUrl(QUrl::fromLocalFile(QFileInfo(m_path).absolutePath()).toString());
}

} // namespace ardel::crashreport
