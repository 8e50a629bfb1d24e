/*
 * Builds the find bar's row of widgets and passes their changes on as its own signals. Typing
 * emits textChanged and the toggle emits conflictsOnlyChanged; the close button or Esc emit
 * closeRequested. The owner answers with ShowCount and SetConflictCount, which fill in the count
 * label and the toggle's text and visibility. Reset clears the field and unchecks the toggle, and
 * the widgets' own signals then carry those changes to the filter.
 */
#include "app/FindBar.h"

#include "ui/Accessible.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace ardel {

TFindBar::TFindBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnl_find"));
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Keresés"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    auto *caption = new QLabel(QStringLiteral("Keresés:"), this);
    em_find = new QLineEdit(this);
    em_find->setObjectName(QStringLiteral("em_find"));
    em_find->setPlaceholderText(QStringLiteral("IP, MAC, név, tulajdonos vagy verzió"));
    em_find->setClearButtonEnabled(true);
    LabelField(caption, em_find, em_find->placeholderText());
    NameClearButton(em_find);

    lbl_find_count = new QLabel(this);
    lbl_find_count->setObjectName(QStringLiteral("lbl_find_count"));
    lbl_find_count->setAccessibleDescription(QStringLiteral("A látható és az összes eszköz száma"));

    sbtn_conflicts = new QToolButton(this);
    sbtn_conflicts->setObjectName(QStringLiteral("sbtn_conflicts"));
    sbtn_conflicts->setCheckable(true);
    // StrongFocus lets the toggle take focus by Tab as well as by click.
    sbtn_conflicts->setFocusPolicy(Qt::StrongFocus);
    sbtn_conflicts->setToolTip(QStringLiteral("Csak az ütköző IP című eszközök"));
    // Hidden until there is a conflict; its text, which then counts them, is its name.
    sbtn_conflicts->setText(QStringLiteral("Csak IP-ütközők"));
    sbtn_conflicts->hide();

    bbtn_find_close = new QToolButton(this);
    bbtn_find_close->setObjectName(QStringLiteral("bbtn_find_close"));
    bbtn_find_close->setText(QStringLiteral("Bezárás"));
    bbtn_find_close->setToolTip(QStringLiteral("Szűrés vége (Esc)"));
    bbtn_find_close->setFocusPolicy(Qt::StrongFocus);

    row->addWidget(caption);
    row->addWidget(em_find, 1);
    row->addWidget(lbl_find_count);
    row->addWidget(sbtn_conflicts);
    row->addWidget(bbtn_find_close);

    // Signal-to-signal connections: the bar adds nothing between its widgets and whoever listens
    // to it.
    connect(em_find, &QLineEdit::textChanged, this, &TFindBar::textChanged);
    connect(sbtn_conflicts, &QToolButton::toggled, this, &TFindBar::conflictsOnlyChanged);
    connect(bbtn_find_close, &QToolButton::clicked, this, &TFindBar::closeRequested);
    // Esc anywhere in the bar.
    for (QWidget *w : std::initializer_list<QWidget *>{em_find, sbtn_conflicts, bbtn_find_close})
        w->installEventFilter(this);
}

bool TFindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true stops the Esc here, so the watched widget never handles the key itself.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        emit closeRequested();
        return true;
    }
    // Every other event goes on to the watched widget unchanged.
    return QFrame::eventFilter(watched, event);
}

QString TFindBar::Text() const
{
    return em_find->text();
}

void TFindBar::Open()
{
    show();
    em_find->setFocus(Qt::ShortcutFocusReason);
    // Selecting everything keeps the previous search text, but the first key typed replaces it.
    em_find->selectAll();
}

void TFindBar::ShowCount(int shown, int total)
{
    lbl_find_count->setText(QStringLiteral("%1 / %2 eszköz").arg(shown).arg(total));
}

void TFindBar::SetConflictCount(int addresses, int rows)
{
    // The button text counts rows and the tooltip gives both numbers. Two addresses shared by five
    // rows give "Csak IP-ütközők (5)" and "2 IP cím, 5 eszköz".
    sbtn_conflicts->setText(QStringLiteral("Csak IP-ütközők (%1)").arg(rows));
    sbtn_conflicts->setToolTip(QStringLiteral("%1 IP cím, %2 eszköz").arg(addresses).arg(rows));
    // A checked toggle stays visible even at zero rows, so the user can still switch the filter
    // off after the last conflict has gone.
    sbtn_conflicts->setVisible(rows > 0 || sbtn_conflicts->isChecked());
}

void TFindBar::SetConflictsOnly(bool on)
{
    // The toggle is shown first, so one switched on by code is never checked while hidden.
    // Switching it off leaves its visibility to SetConflictCount.
    if (on)
        sbtn_conflicts->show();
    // setChecked emits toggled, and so conflictsOnlyChanged, only when the state actually changes.
    sbtn_conflicts->setChecked(on);
}

bool TFindBar::ConflictsOnly() const
{
    return sbtn_conflicts->isChecked();
}

void TFindBar::Reset()
{
    // Each call emits its signal only when it changes something, so resetting an already empty bar
    // tells the filter nothing.
    em_find->clear();
    sbtn_conflicts->setChecked(false);
}

} // namespace ardel
