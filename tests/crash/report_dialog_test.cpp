// The crash dialog as the user meets it: the crashed window's caption, the
// summary, one tab per section, and its three buttons.
#include "tools/crashreport/ReportDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace ardel::crashreport;

namespace {

// Two sections, the first repeating the summary, so the test can check that the dialog opens on
// the second tab instead of showing the summary twice.
CrashReport Report()
{
    CrashReport r;
    r.summary = QStringLiteral("Az ardel 1.24 program érvénytelen memóriacímre hivatkozott (SIGSEGV, cím: 0x0).");
    r.sections = {{QStringLiteral("Összefoglalás"), r.summary},
                  {QStringLiteral("Hívási verem"), QStringLiteral("#0  0x0000000000401000  main + 0x10  [ardel]\n")}};
    return r;
}

TEST(ReportDialog, ShowsTheReportAndItsButtonsWork)
{
    ReportDialog dialog(QStringLiteral("Ardel - Kelvara Device Detector v1.24"), Report(),
                        QStringLiteral("/tmp/x/Ardel-crash-1.txt"));
    QString opened;
    // Replaces the real opener, so clicking the folder button records the URL and launches
    // nothing; returning true reports that the open succeeded.
    dialog.OpenUrl = [&](const QString &url) {
        opened = url;
        return true;
    };
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ardel - Kelvara Device Detector v1.24"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("lbl_summary"))->text(), Report().summary);
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tab_sections"));
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Hívási verem"));
    EXPECT_EQ(tabs->currentIndex(), 1) << "the summary is above the tabs; the call stack comes first";

    auto *copy = dialog.findChild<QPushButton *>(QStringLiteral("bbtn_copy"));
    auto *folder = dialog.findChild<QPushButton *>(QStringLiteral("bbtn_folder"));
    auto *close = dialog.findChild<QPushButton *>(QStringLiteral("bbtn_close"));
    ASSERT_TRUE(copy && folder && close);
    EXPECT_EQ(copy->text(), QStringLiteral("Másolás"));
    EXPECT_EQ(close->text(), QStringLiteral("Bezárás"));

    // Copy puts the report's full text on the clipboard: all sections, not just the summary line
    // shown above the tabs.
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), Report().Text());
    QTest::mouseClick(folder, Qt::LeftButton);
    EXPECT_EQ(opened, QStringLiteral("file:///tmp/x"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // Close hides the dialog and ends it as accepted, not rejected.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Texts of the record (a thread's name, an exception's what()) are shown as
// they are: no label reads them as markup.
TEST(ReportDialog, EveryLabelIsPlainText)
{
    CrashReport r = Report();
    // Markup in the summary, and in the report path given below, must reach every label as literal
    // characters; the summary label must still show the text unchanged.
    r.summary = QStringLiteral("Az ardel 1.24 program leállt a(z) \"<img src=x><b>szál</b>\" szálban.");
    ReportDialog dialog(QStringLiteral("Ardel"), r, QStringLiteral("/tmp/<i>x</i>/Ardel-crash-1.txt"));
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel *label : labels) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("lbl_summary"))->text(), r.summary);
}

} // namespace
