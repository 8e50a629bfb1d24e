// The find bar under the device table: shown by Ctrl+F, it filters the table
// while the user types and tells how many rows match; Esc (or its close
// button) clears the filter and hides it. A toggle limits the table to the
// rows in an address conflict.
#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

namespace ardel {

class TFindBar : public QFrame {
    Q_OBJECT
public:
    explicit TFindBar(QWidget *parent = nullptr);

    QString Text() const;
    // Opens the bar with the cursor in the text field.
    void Open();
    // "N / M eszköz": rows shown of all rows.
    void ShowCount(int shown, int total);
    // The conflict toggle shows only while there are conflicts.
    void SetConflictCount(int addresses, int rows);
    void SetConflictsOnly(bool on);
    bool ConflictsOnly() const;
    // Empty text, conflict toggle off (its signals tell the filter).
    void Reset();

signals:
    void textChanged(const QString &text);
    void conflictsOnlyChanged(bool on);
    // Esc or the close button: the filter goes and the bar hides.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *em_find = nullptr;
    QLabel *lbl_find_count = nullptr;
    QToolButton *sbtn_conflicts = nullptr;
    QToolButton *bbtn_find_close = nullptr;
};

} // namespace ardel
