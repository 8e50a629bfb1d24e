// Drives the real windows without a user: first refresh, optionally a TAVOW
// refresh, then screenshots and the export, and the table on stdout.
#include "app/ArdelWindows.h"
#include "app/MainWindowProbe.h"
#include "app/frm_iprange.h"
#include "config/AddressEdit.h"
#include "config/frm_passw.h"
#include "config/frm_setMAC.h"
#include "config/frm_setip.h"
#include "config/frm_settings.h"
#include "net/ui/frm_netparam.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace ardel;

namespace {

// The window's state beyond its widgets, read-only.
ardel::TMainWindowProbe Probe(const ardel::Tf_main *m)
{
    return ardel::TMainWindowProbe(*m);
}

// A control of the window by its object name.
template <class T> T *Control(const QObject *root, const char *name)
{
    return root->findChild<T *>(QLatin1String(name));
}

bool waitIdle(Tf_main *m, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Let the exchange begin before looking for its end.
    while (t.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < timeoutMs) {
        if (m->IsIdle())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

// Lets the window lay out and paint what just changed.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool grab(QWidget *w, const QString &path)
{
    return w->grab().save(path);
}

void printTable(const Tf_main *m, const QString &title)
{
    std::printf("\n%s\n", title.toUtf8().constData());
    const TDeviceTableModel *t = &Probe(m).Table();
    const auto &cols = DeviceColumns();
    QStringList header;
    for (const auto &c : cols)
        header.append(c.caption.toString());
    std::printf("%s\n", header.join(QStringLiteral(" | ")).toUtf8().constData());
    for (int r = 0; r < t->RowCount(); ++r)
        std::printf("%s\n", t->RowCells(r).join(QStringLiteral(" | ")).toUtf8().constData());
    std::fflush(stdout);
}

// Picture, export and printout of the window as it stands.
bool snapshot(Tf_main *m, const QDir &out, const QString &stage, const QString &title)
{
    settle(200);
    bool ok = grab(m, out.filePath(QStringLiteral("main-%1.png").arg(stage)));
    QString error;
    if (Probe(m).Table().RowCount() > 0 && !m->ExportTo(out.filePath(QStringLiteral("table-%1.csv").arg(stage)), &error)) {
        std::fprintf(stderr, "export failed: %s\n", error.toUtf8().constData());
        ok = false;
    }
    printTable(m, title);
    return ok;
}

// Lets the event loop run for ms (a modal dialog's loop too).
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The address assignment: the devices the filter shows are checked, the
// preview from the first start address is saved, then the plan from the
// second one is applied and the dialog with its outcomes is saved.
bool ipRange(Tf_main *m, const QDir &out, const QString &filter, const QString &first, const QString &second, int timeoutMs)
{
    bool ok = false;
    QTimer::singleShot(0, m, [&] {
        auto *d = qobject_cast<Tf_iprange *>(QApplication::activeModalWidget());
        if (!d)
            return;
        Control<QLineEdit>(d, "em_filter")->setText(filter);
        Control<QCheckBox>(d, "cb_all")->click();
        Control<QLineEdit>(d, "em_passw")->setText(QStringLiteral("titok"));
        Control<AddressEdit>(d, "me_start")->SetAddress(first);
        pump(200);
        ok = grab(d, out.filePath(QStringLiteral("f_iprange-preview.png")));
        Control<AddressEdit>(d, "me_start")->SetAddress(second);
        Control<QPushButton>(d, "bbtn_apply")->click();
        QElapsedTimer t;
        t.start();
        auto *report = Control<QPushButton>(d, "bbtn_report");
        while (!report->isEnabled() && t.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pump(200);
        ok = ok && report->isEnabled() && grab(d, out.filePath(QStringLiteral("f_iprange-report.png")));
        d->reject();
    });
    Control<QPushButton>(m, "bbtn_iprange")->click();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ardel"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Runs Ardel unattended and saves what it shows."));
    p.addHelpOption();
    p.addOption({QStringLiteral("out"), QStringLiteral("Directory for the screenshots and the export."), QStringLiteral("dir"),
                 QStringLiteral(".")});
    p.addOption({QStringLiteral("tavo"), QStringLiteral("Run a TAVOW refresh after the first refresh.")});
    p.addOption({QStringLiteral("dialogs"), QStringLiteral("Also save a picture of every dialog.")});
    p.addOption(
        {QStringLiteral("iprange"),
         QStringLiteral(
             "After the first refresh: the address assignment for the devices the filter shows, previewed from START1 and "
             "applied from START2; saves f_iprange-preview.png and f_iprange-report.png."),
         QStringLiteral("filter,START1,START2")});
    p.addOption({QStringLiteral("find"), QStringLiteral("Also save main-find.png: the find bar filtering by text."),
                 QStringLiteral("text")});
    p.addOption(
        {QStringLiteral("conflicts"),
         QStringLiteral("Also save main-conflict.png: the table with its address conflicts marked (hovering the first).")});
    p.addOption({QStringLiteral("timeout"), QStringLiteral("Seconds to wait for each refresh."), QStringLiteral("s"),
                 QStringLiteral("60")});
    p.process(app);
    const QDir out(p.value(QStringLiteral("out")));
    QDir().mkpath(out.path());
    const int timeoutMs = p.value(QStringLiteral("timeout")).toInt() * 1000;

    TArdelWindows w;
    Tf_main *m = w.f_main.get();
    m->show();
    if (!waitIdle(m, timeoutMs)) {
        std::fprintf(stderr, "the first refresh did not end\n");
        return 1;
    }
    int rc = 0;
    // What the plain discovery found: every device, plain and TAVO alike.
    if (!snapshot(m, out, QStringLiteral("refresh"), QStringLiteral("After \"Frissítés\":")))
        rc = 1;
    // Before the TAVOW refresh, which keeps only the TAVO devices.
    if (p.isSet(QStringLiteral("iprange"))) {
        const QStringList a = p.value(QStringLiteral("iprange")).split(QLatin1Char(','));
        if (a.size() != 3 || !ipRange(m, out, a.at(0), a.at(1), a.at(2), timeoutMs * 3)) {
            std::fprintf(stderr, "the address assignment did not run\n");
            rc = 1;
        }
    }
    if (p.isSet(QStringLiteral("tavo"))) {
        Control<QPushButton>(m, "bbtn_tavorefresh")->click();
        if (!waitIdle(m, timeoutMs)) {
            std::fprintf(stderr, "the TAVOW refresh did not end\n");
            return 1;
        }
        // The TAVOW refresh rebuilds the table from the TAVO answers alone.
        if (!snapshot(m, out, QStringLiteral("tavo"), QStringLiteral("After \"Tavow frissítés\":")))
            rc = 1;
    }
    if (p.isSet(QStringLiteral("conflicts"))) {
        // The first conflicting row selected, so that its IP cell shows the
        // mark beside the selection colour too.
        const TDeviceTableModel &t = Probe(m).Table();
        for (const int r : t.ConflictRows()) {
            m->SelectRow(r);
            break;
        }
        settle(300);
        if (!grab(m, out.filePath(QStringLiteral("main-conflict.png"))))
            rc = 1;
        m->SelectRow(-1);
    }
    if (p.isSet(QStringLiteral("find"))) {
        m->ShowFindBar();
        if (auto *edit = Control<QLineEdit>(m, "em_find"))
            edit->setText(p.value(QStringLiteral("find")));
        settle(300);
        if (!grab(m, out.filePath(QStringLiteral("main-find.png"))))
            rc = 1;
        m->HideFindBar();
    }
    if (p.isSet(QStringLiteral("dialogs"))) {
        const QList<QPair<QWidget *, QString>> dialogs{{w.f_setip.get(), QStringLiteral("f_setip.png")},
                                                       {w.f_passw.get(), QStringLiteral("f_passw.png")},
                                                       {w.f_setMAC.get(), QStringLiteral("f_setMAC.png")},
                                                       {w.f_netparam.get(), QStringLiteral("f_netparam.png")},
                                                       {w.f_settings.get(), QStringLiteral("f_settings.png")}};
        for (const auto &d : dialogs) {
            d.first->show();
            QCoreApplication::processEvents();
            if (!grab(d.first, out.filePath(d.second)))
                rc = 1;
            d.first->hide();
        }
    }
    return rc;
}
