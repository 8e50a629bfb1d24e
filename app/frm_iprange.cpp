/*
 * Assigns consecutive addresses to checked devices. The device grid mirrors the session's table,
 * and the checks with the start address (or a loaded plan file) are planned by the core into the
 * preview grid. Apply hands those rows to the session's plan flow, whose signals update the
 * preview, progress bar and summary. m_running locks every input during a run; planEdited drops a
 * loaded plan and its results whenever the user changes what the plan depends on; m_filling keeps
 * check changes made by code from counting as edits.
 */
#include "app/frm_iprange.h"

#include "app/core/AddressText.h"
#include "app/core/ApplyPlanFlow.h"
#include "app/core/ArdelSession.h"
#include "app/core/DeviceSettings.h"
#include "app/core/DeviceTable.h"
#include "config/AddressEdit.h"
#include "ui/Accessible.h"
#include "ui/Look.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ardel {

namespace {

// A flagged row: red text on a light red cell.
const QColor kFlagText{192, 0, 0};
const QColor kFlagCell{255, 224, 224};
// Background of rows the plan moved or left unchanged, set only once the run has finished.
const QColor kDoneCell{201, 251, 151};

QTableWidget *makeGrid(const char *name, const QString &accessibleName, const QStringList &captions)
{
    // Rows are filled in later. The row height is the font's line height plus 4 pixels and is set
    // after the font so that it matches it.
    auto *g = new QTableWidget(0, int(captions.size()));
    g->setObjectName(QLatin1String(name));
    g->setAccessibleName(accessibleName);
    g->setHorizontalHeaderLabels(captions);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setFont(FixedFont(8));
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 4);
    return g;
}

QTableWidgetItem *textItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Without ItemIsEditable these cells can be selected but not typed into.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QPushButton *makeButton(const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(QLatin1String(name));
    // With autoDefault off, Enter in a line edit does not press one of these buttons.
    b->setAutoDefault(false);
    return b;
}

} // namespace

Tf_iprange::Tf_iprange(TArdelSession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("f_iprange"));
    setWindowTitle(QStringLiteral("IP cím kiosztás"));
    setModal(true);
    buildControls();
    TApplyPlanFlow &flow = m_session.ApplyPlanFlow();
    // The flow belongs to the session. The row and finish slots check m_running, so signals from a
    // run not started here change nothing.
    connect(&flow, &TApplyPlanFlow::rowStarted, this, &Tf_iprange::rowStarted);
    connect(&flow, &TApplyPlanFlow::rowFinished, this, &Tf_iprange::rowFinished);
    connect(&flow, &TApplyPlanFlow::verifying, this, [this] {
        lbl_summary->setText(QStringLiteral("Ellenőrző frissítés…"));
        // Verification follows the last device, so the bar is shown full.
        pbar_progress->setValue(pbar_progress->maximum());
    });
    connect(&flow, &TApplyPlanFlow::finished, this, &Tf_iprange::planFinished);
}

void Tf_iprange::buildControls()
{
    ApplyNavyBackground(this);
    auto *layout = new QVBoxLayout(this);

    QFrame *top = MakeBevelPanel(this, DialogPanelFace());
    auto *row = new QHBoxLayout(top);
    QLabel *label = MakeBoldLabel(QStringLiteral("Szűrő:"));
    row->addWidget(label);
    em_filter = new QLineEdit;
    em_filter->setObjectName(QStringLiteral("em_filter"));
    em_filter->setClearButtonEnabled(true);
    LabelField(label, em_filter, QStringLiteral("Csak a szöveget tartalmazó eszközök látszanak"));
    NameClearButton(em_filter);
    row->addWidget(em_filter, 1);
    cb_all = new QCheckBox(QStringLiteral("Mind"));
    cb_all->setObjectName(QStringLiteral("cb_all"));
    row->addWidget(cb_all);
    row->addSpacing(12);
    label = MakeBoldLabel(QStringLiteral("Kezdő cím:"));
    row->addWidget(label);
    me_start = new AddressEdit;
    me_start->setObjectName(QStringLiteral("me_start"));
    LabelField(label, me_start, QStringLiteral("Az első kijelölt eszköz új címe"));
    row->addWidget(me_start);
    row->addSpacing(12);
    label = MakeBoldLabel(QStringLiteral("Jelszó:"));
    row->addWidget(label);
    em_passw = new QLineEdit;
    em_passw->setObjectName(QStringLiteral("em_passw"));
    em_passw->setEchoMode(QLineEdit::Password);
    em_passw->setMaxLength(kMaxPasswordLength);
    em_passw->setToolTip(QStringLiteral("Azoknak az eszközöknek, amelyek jelszót kérnek"));
    LabelField(label, em_passw);
    row->addWidget(em_passw);
    layout->addWidget(top);

    auto *grids = new QHBoxLayout;
    ngrid_devices = makeGrid("ngrid_devices", QStringLiteral("Eszközök"),
                             {QString(), QStringLiteral("MAC cím"), QStringLiteral("IP cím"), QStringLiteral("Készüléknév")});
    // The check column has no caption on screen; a screen reader reads what it is for.
    ngrid_devices->horizontalHeaderItem(DevCheck)->setData(Qt::AccessibleTextRole, QStringLiteral("Kijelölés"));
    ngrid_preview = makeGrid(
        "ngrid_preview", QStringLiteral("Előnézet"),
        {QStringLiteral("MAC cím"), QStringLiteral("Régi IP cím"), QStringLiteral("Új IP cím"), QStringLiteral("Állapot")});
    // The preview has one column more, and its state texts are the longest.
    grids->addWidget(ngrid_devices, 2);
    grids->addWidget(ngrid_preview, 3);
    layout->addLayout(grids, 1);

    QFrame *bottom = MakeBevelPanel(this, DialogPanelFace());
    auto *status = new QHBoxLayout(bottom);
    lbl_summary = new QLabel;
    lbl_summary->setObjectName(QStringLiteral("lbl_summary"));
    lbl_summary->setTextFormat(Qt::PlainText);
    status->addWidget(lbl_summary, 1);
    pbar_progress = new QProgressBar;
    pbar_progress->setObjectName(QStringLiteral("pbar_progress"));
    // The range is 0..1 until Apply sets it to the row count; the format then reads, for example,
    // "3 / 10".
    pbar_progress->setRange(0, 1);
    pbar_progress->setValue(0);
    pbar_progress->setFormat(QStringLiteral("%v / %m"));
    pbar_progress->setAccessibleName(QStringLiteral("Haladás"));
    status->addWidget(pbar_progress);
    layout->addWidget(bottom);

    auto *buttons = new QHBoxLayout;
    bbtn_load = makeButton("bbtn_load", QStringLiteral("Terv betöltése…"));
    bbtn_save = makeButton("bbtn_save", QStringLiteral("Terv mentése…"));
    bbtn_report = makeButton("bbtn_report", QStringLiteral("Jelentés mentése…"));
    bbtn_apply = makeButton("bbtn_apply", QStringLiteral("Alkalmaz"));
    bbtn_cancel = makeButton("bbtn_cancel", QStringLiteral("Megszakítás"));
    bbtn_back = makeButton("bbtn_back", QStringLiteral("Vissza"));
    for (QPushButton *b : {bbtn_load, bbtn_save, bbtn_report})
        buttons->addWidget(b);
    buttons->addStretch(1);
    for (QPushButton *b : {bbtn_apply, bbtn_cancel, bbtn_back})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(em_filter, &QLineEdit::textChanged, this, &Tf_iprange::applyFilter);
    connect(cb_all, &QCheckBox::clicked, this, &Tf_iprange::checkAll);
    // Editing the start address drops a loaded plan and plans again from the checks.
    connect(me_start, &QLineEdit::textChanged, this, [this] {
        planEdited();
        updatePreview();
    });
    connect(ngrid_devices, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Checks set by code (fillDevices, checkAll, loading a plan) come with m_filling set and
        // are not taken as edits; changes in other columns are ignored.
        if (m_filling || item->column() != DevCheck)
            return;
        planEdited();
        updatePreview();
    });
    connect(bbtn_apply, &QPushButton::clicked, this, &Tf_iprange::bbtn_applyClick);
    connect(bbtn_cancel, &QPushButton::clicked, this, &Tf_iprange::bbtn_cancelClick);
    connect(bbtn_load, &QPushButton::clicked, this, &Tf_iprange::bbtn_loadClick);
    connect(bbtn_save, &QPushButton::clicked, this, &Tf_iprange::bbtn_saveClick);
    connect(bbtn_report, &QPushButton::clicked, this, &Tf_iprange::bbtn_reportClick);
    // Vissza goes through the overridden reject, so it is refused during a run as well.
    connect(bbtn_back, &QPushButton::clicked, this, &Tf_iprange::reject);

    resize(1040, 560);
    updateButtons();
}

int Tf_iprange::Open()
{
    // The table may have changed since the last opening, so the list and the preview are rebuilt
    // before the dialog is shown.
    fillDevices();
    updatePreview();
    return exec();
}

void Tf_iprange::reject()
{
    // Devices are being sent to: the dialog stays until the plan has ended.
    if (m_running)
        return;
    QDialog::reject();
}

void Tf_iprange::fillDevices()
{
    // Checks are remembered by MAC, not by row, so they survive a reordered table; a device gone
    // from the table loses its check.
    QSet<QString> checked;
    for (int r = 0; r < ngrid_devices->rowCount(); ++r)
        if (ngrid_devices->item(r, DevCheck)->checkState() == Qt::Checked)
            checked.insert(ngrid_devices->item(r, DevMac)->data(Qt::UserRole).toString());
    m_filling = true;
    const TDeviceTableModel &table = m_session.Table();
    const QList<TPlannedDevice> devices = TableDevices(table);
    ngrid_devices->setRowCount(0);
    // Clearing to zero first drops every old item. Grid row r is table row r, and devices.at(r)
    // must pair with it, so TableDevices has to return one entry per table row in the same order.
    ngrid_devices->setRowCount(table.RowCount());
    for (int r = 0; r < table.RowCount(); ++r) {
        auto *check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        check->setCheckState(checked.contains(devices.at(r).Mac) ? Qt::Checked : Qt::Unchecked);
        check->setData(Qt::AccessibleTextRole, QStringLiteral("Kijelölés"));
        ngrid_devices->setItem(r, DevCheck, check);
        QTableWidgetItem *mac = textItem(table.Cell(r, ColMac));
        // Checks and plans match on the MAC as TableDevices gives it, kept in UserRole; the
        // visible text is the table's cell.
        mac->setData(Qt::UserRole, devices.at(r).Mac);
        ngrid_devices->setItem(r, DevMac, mac);
        ngrid_devices->setItem(r, DevIp, textItem(table.Cell(r, ColIp)));
        ngrid_devices->setItem(r, DevName, textItem(table.Cell(r, ColDeviceName)));
    }
    m_filling = false;
    // The current filter also applies to the rebuilt rows.
    ngrid_devices->resizeColumnsToContents();
    applyFilter();
}

void Tf_iprange::applyFilter()
{
    const QString f = em_filter->text().trimmed();
    for (int r = 0; r < ngrid_devices->rowCount(); ++r) {
        // An empty filter shows every row; otherwise a row stays if any text column contains the
        // trimmed filter, ignoring case. For example, "a1" keeps a row whose MAC holds "A1".
        bool shown = f.isEmpty();
        for (int c = DevMac; c < DevColumns && !shown; ++c)
            shown = ngrid_devices->item(r, c)->text().contains(f, Qt::CaseInsensitive);
        ngrid_devices->setRowHidden(r, !shown);
    }
}

void Tf_iprange::checkAll(bool checked)
{
    m_filling = true;
    // Only visible rows change, so "Mind" acts on the filtered list and hidden rows keep their
    // checks.
    for (int r = 0; r < ngrid_devices->rowCount(); ++r)
        if (!ngrid_devices->isRowHidden(r))
            ngrid_devices->item(r, DevCheck)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
    // One planEdited and one rebuild after all rows, instead of one per row through itemChanged.
    planEdited();
    updatePreview();
}

void Tf_iprange::planEdited()
{
    // During a run the plan the flow was given stays as it is, with its progress.
    if (m_running)
        return;
    // For example, unchecking a device after loading drops the plan and its passwords, and the
    // preview is planned again from the checks. Clearing m_results allows Apply again.
    m_loaded = false;
    m_loadedPasswords.clear();
    m_results.reset();
    pbar_progress->setValue(0);
}

void Tf_iprange::updatePreview()
{
    if (m_running)
        return;
    const QList<TPlannedDevice> table = TableDevices(m_session.Table());
    if (m_loaded) {
        // A loaded plan keeps its addresses; only its problems are checked again against the
        // current table and own networks.
        for (TRangeRow &r : m_rows)
            r.Problem.clear();
        CheckNewAddresses(m_rows, table, m_session.OwnNetworks());
    } else {
        QList<TPlannedDevice> checked;
        for (int r = 0; r < ngrid_devices->rowCount(); ++r)
            if (ngrid_devices->item(r, DevCheck)->checkState() == Qt::Checked)
                checked.append(
                    {ngrid_devices->item(r, DevMac)->data(Qt::UserRole).toString(), ngrid_devices->item(r, DevIp)->text()});
        m_rows = PlanRange(checked, RemoveSpaces(me_start->FieldText()), table, m_session.OwnNetworks());
    }
    showPreviewRows();
    updateButtons();
}

void Tf_iprange::showPreviewRows()
{
    ngrid_preview->setRowCount(int(m_rows.size()));
    int flagged = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const TRangeRow &r = m_rows.at(i);
        QString state = r.Problem;
        if (state.isEmpty())
            state = r.NewIp == r.OldIp ? QStringLiteral("változatlan") : QStringLiteral("rendben");
        const QStringList cells{r.Mac, r.OldIp, r.NewIp, state};
        for (int c = 0; c < PrevColumns; ++c) {
            QTableWidgetItem *item = textItem(cells.at(c));
            if (!r.Problem.isEmpty()) {
                item->setForeground(kFlagText);
                item->setBackground(kFlagCell);
            }
            ngrid_preview->setItem(i, c, item);
        }
        // The summary then reads, for example, "5 eszköz kijelölve, 2 nem küldhető".
        flagged += r.Problem.isEmpty() ? 0 : 1;
    }
    ngrid_preview->resizeColumnsToContents();
    QString summary = QStringLiteral("%1 eszköz kijelölve").arg(m_rows.size());
    if (flagged)
        summary += QStringLiteral(", %1 nem küldhető").arg(flagged);
    if (m_loaded)
        summary += QStringLiteral(" (betöltött terv)");
    lbl_summary->setText(summary);
}

void Tf_iprange::updateButtons()
{
    // Apply needs a non-empty preview with no flagged row and no results yet. After a run, an edit
    // through planEdited must clear m_results before Apply works again.
    const bool flagged = std::any_of(m_rows.cbegin(), m_rows.cend(), [](const TRangeRow &r) { return !r.Problem.isEmpty(); });
    bbtn_apply->setEnabled(!m_running && !m_rows.isEmpty() && !flagged && !m_results);
    bbtn_cancel->setEnabled(m_running);
    bbtn_back->setEnabled(!m_running);
    bbtn_load->setEnabled(!m_running);
    // Saving needs the same clean preview but ignores m_results, so a plan can still be saved
    // after it has run.
    bbtn_save->setEnabled(!m_running && !m_rows.isEmpty() && !flagged);
    bbtn_report->setEnabled(!m_running && m_results.has_value());
    // Inputs freeze during a run, so the preview keeps showing the rows the flow is sending.
    for (QWidget *w : std::initializer_list<QWidget *>{em_filter, cb_all, me_start, em_passw, ngrid_devices})
        w->setEnabled(!m_running);
}

QList<TPlanRow> Tf_iprange::planRows() const
{
    QList<TPlanRow> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        const TRangeRow &r = m_rows.at(i);
        // Row numbers start at 1. Passwords come only from a loaded plan; a MAC without one gets
        // an empty string from value().
        rows.append(TPlanRow{i + 1, r.Mac, r.OldIp, r.NewIp, m_loadedPasswords.value(r.Mac)});
    }
    return rows;
}

void Tf_iprange::bbtn_applyClick()
{
    updatePreview(); // the table may have changed since the preview was made
    // The rebuild may have flagged a row or emptied the preview and so disabled Apply; the click
    // was made on the old state.
    if (!bbtn_apply->isEnabled())
        return;
    // m_running is set before Start, so any signal the flow emits from within Start already passes
    // the slots' check.
    m_running = true;
    // Progress counts finished rows: rowFinished sets index + 1, for example 3 of 10 after the
    // third row.
    pbar_progress->setRange(0, int(m_rows.size()));
    pbar_progress->setValue(0);
    updateButtons();
    bbtn_cancel->setFocus();
    // The typed password goes along with the rows, each of which may carry its own from a loaded
    // plan.
    m_session.ApplyPlanFlow().Start(planRows(), em_passw->text());
}

void Tf_iprange::bbtn_cancelClick()
{
    // Cancel only asks the flow to stop; the run ends through planFinished, which clears
    // m_running.
    m_session.ApplyPlanFlow().Cancel();
    lbl_summary->setText(QStringLiteral("Megszakítás: a folyamatban lévő eszköz után leáll"));
}

QString Tf_iprange::OutcomeCaption(TPlanOutcome outcome)
{
    // NotFound, and any value not listed, falls through to the text after the switch.
    switch (outcome) {
    case TPlanOutcome::Moved:
        return QStringLiteral("áthelyezve");
    case TPlanOutcome::Unchanged:
        return QStringLiteral("változatlan");
    case TPlanOutcome::Refused:
        return QStringLiteral("elutasítva");
    case TPlanOutcome::NoAnswer:
        return QStringLiteral("nincs válasz");
    case TPlanOutcome::NotFound:
        break;
    }
    return QStringLiteral("nem található");
}

void Tf_iprange::rowStarted(int index, int count)
{
    // Signals outside this dialog's run, and an index past the preview's last row, are ignored.
    if (!m_running || index >= ngrid_preview->rowCount())
        return;
    ngrid_preview->item(index, PrevState)->setText(QStringLiteral("küldés…"));
    ngrid_preview->scrollToItem(ngrid_preview->item(index, PrevState));
    lbl_summary->setText(QStringLiteral("%1. eszköz a %2 közül: %3").arg(index + 1).arg(count).arg(m_rows.at(index).Mac));
}

void Tf_iprange::rowFinished(int index, const TPlanRowResult &result)
{
    if (!m_running || index >= ngrid_preview->rowCount())
        return;
    ngrid_preview->item(index, PrevState)->setText(OutcomeCaption(result.Outcome));
    pbar_progress->setValue(index + 1);
}

void Tf_iprange::planFinished(const QList<TPlanRowResult> &results)
{
    if (!m_running)
        return;
    m_running = false;
    m_results = results;
    // One counter per outcome, indexed by its enum value, so the five entries require
    // TPlanOutcome's values to run from 0 to 4.
    int counts[5] = {};
    for (int i = 0; i < ngrid_preview->rowCount(); ++i) {
        // Rows past the end of the results were not reached, as in a cancelled run. They turn
        // white with black text, read "kihagyva" and are not counted.
        const bool done = i < results.size();
        const TPlanOutcome o = done ? results.at(i).Outcome : TPlanOutcome::NotFound;
        const bool good = done && (o == TPlanOutcome::Moved || o == TPlanOutcome::Unchanged);
        for (int c = 0; c < PrevColumns; ++c) {
            QTableWidgetItem *item = ngrid_preview->item(i, c);
            // Moved or unchanged turns green; any other outcome gets the flag colours.
            item->setBackground(good ? kDoneCell : done ? kFlagCell : QColor(Qt::white));
            item->setForeground(good || !done ? QColor(Qt::black) : kFlagText);
        }
        ngrid_preview->item(i, PrevState)->setText(done ? OutcomeCaption(o) : QStringLiteral("kihagyva"));
        if (done)
            ++counts[int(o)];
    }
    ngrid_preview->resizeColumnsToContents();
    QString summary = QStringLiteral("%1: %2 áthelyezve, %3 változatlan, %4 elutasítva, %5 nincs válasz, %6 nem található")
                          .arg(m_session.ApplyPlanFlow().Cancelled() ? QStringLiteral("Megszakítva") : QStringLiteral("Kész"))
                          .arg(counts[int(TPlanOutcome::Moved)])
                          .arg(counts[int(TPlanOutcome::Unchanged)])
                          .arg(counts[int(TPlanOutcome::Refused)])
                          .arg(counts[int(TPlanOutcome::NoAnswer)])
                          .arg(counts[int(TPlanOutcome::NotFound)]);
    // For example, 10 rows and 4 results add ", 6 kihagyva".
    if (results.size() < ngrid_preview->rowCount())
        summary += QStringLiteral(", %1 kihagyva").arg(ngrid_preview->rowCount() - results.size());
    lbl_summary->setText(summary);
    pbar_progress->setValue(int(results.size()));
    // The devices' addresses have changed: the list shows them as they are now.
    fillDevices();
    // The checks survive the refill by MAC. With m_results set, Apply stays off until an edit, and
    // the report can be saved.
    updateButtons();
}

QString Tf_iprange::askFileName(bool save, const QString &caption)
{
    if (m_askFileName)
        return m_askFileName(save, caption);
    // Both native dialogs start in the working directory and offer CSV files first.
    const QString filter = QStringLiteral("CSV fájlok (*.csv);;Minden fájl (*)");
    if (save)
        return QFileDialog::getSaveFileName(this, caption, QStringLiteral("."), filter);
    return QFileDialog::getOpenFileName(this, caption, QStringLiteral("."), filter);
}

void Tf_iprange::bbtn_loadClick()
{
    const QString path = askFileName(false, QStringLiteral("Terv betöltése"));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, QStringLiteral("Hiba"), QStringLiteral("A terv nem olvasható: ") + f.errorString());
        return;
    }
    // The file is checked against the current table's devices. Any problem rejects the whole plan
    // and leaves the dialog as it was.
    const TPlan plan = ReadPlan(f.readAll(), TableDevices(m_session.Table()));
    if (!plan.Problems.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Hiba"),
                        QStringLiteral("A terv hibás, nem használható:\n") + plan.Problems.join(QLatin1Char('\n')),
                        QMessageBox::Ok, this);
        // Plain text, so the problem lines are shown exactly as written.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    // planEdited runs first because it clears m_loaded and m_loadedPasswords, which are filled
    // right after.
    planEdited();
    m_loaded = true;
    m_rows.clear();
    QSet<QString> macs;
    for (const TPlanRow &r : plan.Rows) {
        // Loaded rows start without a problem; updatePreview below checks them.
        m_rows.append(TRangeRow{r.Mac, r.OldIp, r.NewIp, QString()});
        macs.insert(r.Mac);
        if (!r.Password.isEmpty())
            m_loadedPasswords.insert(r.Mac, r.Password);
    }
    // The plan's devices are the checked ones.
    m_filling = true;
    // m_filling is on here, so itemChanged does not call planEdited, which would drop the plan
    // just loaded.
    for (int r = 0; r < ngrid_devices->rowCount(); ++r)
        ngrid_devices->item(r, DevCheck)
            ->setCheckState(macs.contains(ngrid_devices->item(r, DevMac)->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                                         : Qt::Unchecked);
    m_filling = false;
    updatePreview();
}

void Tf_iprange::bbtn_saveClick()
{
    const QString path = askFileName(true, QStringLiteral("Terv mentése"));
    if (path.isEmpty())
        return;
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit, so a failed open, write or commit leaves an
    // earlier file intact. The rows are the same ones Apply would send.
    if (!f.open(QIODevice::WriteOnly) || f.write(PlanCsv(planRows())) < 0 || !f.commit())
        QMessageBox::critical(this, QStringLiteral("Hiba"), QStringLiteral("A terv nem írható: ") + f.errorString());
}

void Tf_iprange::bbtn_reportClick()
{
    // The button is disabled without results; this guard covers any other call.
    if (!m_results)
        return;
    const QString path = askFileName(true, QStringLiteral("Jelentés mentése"));
    if (path.isEmpty())
        return;
    QSaveFile f(path);
    // The same all-or-nothing write as the plan, with the last run's results.
    if (!f.open(QIODevice::WriteOnly) || f.write(ReportCsv(*m_results)) < 0 || !f.commit())
        QMessageBox::critical(this, QStringLiteral("Hiba"), QStringLiteral("A jelentés nem írható: ") + f.errorString());
}

} // namespace ardel
