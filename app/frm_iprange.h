// The address assignment: consecutive addresses for the devices the user
// checks, shown before anything is sent, then sent through the session's
// plan flow, one device at a time, and verified by one refresh. Plans and
// reports are the client's files. The dialog only shows and answers: the
// plan, its checks and the sending are the core's.
#pragma once

#include "app/core/CommissionPlan.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace ardel {

class AddressEdit;
class TArdelSession;

class Tf_iprange : public QDialog {
    Q_OBJECT
public:
    // Columns of the device list and of the preview.
    enum DeviceColumn { DevCheck, DevMac, DevIp, DevName, DevColumns };
    enum PreviewColumn { PrevMac, PrevOldIp, PrevNewIp, PrevState, PrevColumns };

    explicit Tf_iprange(TArdelSession &session, QWidget *parent = nullptr);

    // Lists the table's devices again (checks kept by MAC) and shows the dialog modally.
    int Open();

    // The file dialogs' answers (tests give their own, so that no native
    // dialog opens): open or save, with the caption; empty: cancelled.
    void SetFileNameSource(std::function<QString(bool save, const QString &caption)> source)
    {
        m_askFileName = std::move(source);
    }

    // The plan's text as the outcome of a row is shown (also for tests).
    static QString OutcomeCaption(TPlanOutcome outcome);

    // Closes the dialog, except while a plan is being sent.
    void reject() override;

private:
    void buildControls();
    // The device list from the session's table.
    void fillDevices();
    void applyFilter();
    void checkAll(bool checked);
    // The preview from the checks and the start address (or the loaded plan).
    void updatePreview();
    void showPreviewRows();
    void updateButtons();
    // Something the plan depends on changed: the loaded plan and the last
    // results no longer stand.
    void planEdited();

    void bbtn_applyClick();
    void bbtn_cancelClick();
    void bbtn_loadClick();
    void bbtn_saveClick();
    void bbtn_reportClick();

    void rowStarted(int index, int count);
    void rowFinished(int index, const TPlanRowResult &result);
    void planFinished(const QList<TPlanRowResult> &results);

    QString askFileName(bool save, const QString &caption);
    QList<TPlanRow> planRows() const;

    TArdelSession &m_session;
    QLineEdit *em_filter = nullptr;
    QCheckBox *cb_all = nullptr;
    AddressEdit *me_start = nullptr;
    QLineEdit *em_passw = nullptr;
    QTableWidget *ngrid_devices = nullptr;
    QTableWidget *ngrid_preview = nullptr;
    QLabel *lbl_summary = nullptr;
    QProgressBar *pbar_progress = nullptr;
    QPushButton *bbtn_load = nullptr;
    QPushButton *bbtn_save = nullptr;
    QPushButton *bbtn_report = nullptr;
    QPushButton *bbtn_apply = nullptr;
    QPushButton *bbtn_cancel = nullptr;
    QPushButton *bbtn_back = nullptr;

    // The rows the preview shows, in plan order.
    QList<TRangeRow> m_rows;
    // Passwords of a loaded plan, by MAC (never shown, never saved).
    QHash<QString, QString> m_loadedPasswords;
    // A loaded plan stands in for the range until the user changes the plan.
    bool m_loaded = false;
    std::optional<QList<TPlanRowResult>> m_results;
    bool m_running = false;
    bool m_filling = false;
    std::function<QString(bool save, const QString &caption)> m_askFileName;
};

} // namespace ardel
