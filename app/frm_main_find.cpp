// The main window's helpers for the field engineer: the find bar under the
// table, copying rows as tab-separated text, the address conflicts' count,
// the note when an endpoint heard nothing, and the keys (F5, Enter, the menu
// key, Ctrl+F, Ctrl+C, Ctrl+Shift+C).
#include "app/frm_main.h"

#include "app/Anchors.h"
#include "app/DeviceViewModel.h"
#include "app/FindBar.h"
#include "app/TableCopy.h"
#include "app/core/DeviceExchanges.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace ardel {

namespace {

// Gap between the table and the bar.
constexpr int kFindGap = 4;

// Keys on the table: Enter does what the left double click does, the menu
// key opens the selected row's popup at the row, Ctrl+C copies the row.
class GridKeys : public QObject {
public:
    GridKeys(Tf_main *owner, QTableView *view) : QObject(owner), m_owner(owner), m_view(view) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->matches(QKeySequence::Copy)) {
            m_owner->CopySelectedRow();
            return true;
        }
        const int row = m_owner->SelectedRow();
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (row >= 0)
                m_owner->ngrid_machine_listCellDblClick(m_view->currentIndex().column(), row);
            return true;
        }
        if (ke->key() == Qt::Key_Menu) {
            const QModelIndexList selected = m_view->selectionModel()->selectedRows();
            if (row >= 0 && !selected.isEmpty()) {
                QModelIndex at = m_view->currentIndex();
                if (!at.isValid() || at.row() != selected.first().row())
                    at = selected.first();
                QRect cell = m_view->visualRect(at);
                if (!cell.isValid())
                    cell = QRect(QPoint(0, 0), QSize(1, 1));
                m_owner->ngrid_machine_listMouseUp(Qt::RightButton, m_view->viewport()->mapToGlobal(cell.center()));
            }
            return true;
        }
        return false;
    }

private:
    Tf_main *m_owner;
    QTableView *m_view;
};

} // namespace

void Tf_main::addMenuExtras()
{
    int n = 1;
    for (QMenu *menu : {PopupMenu1, PopupMenuTavo}) {
        menu->addSeparator()->setObjectName(QStringLiteral("N_copy%1").arg(n));
        QAction *copy = menu->addAction(QStringLiteral("Másolás"));
        copy->setObjectName(QStringLiteral("Masolas%1").arg(n));
        // Shown in the menu; the table's own key handling does the copying.
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetShortcut);
        connect(copy, &QAction::triggered, this, &Tf_main::CopySelectedRow);
        ++n;
    }
}

void Tf_main::buildFind()
{
    QTableView *v = ngrid_machine_list;
    m_findBar = new TFindBar(Panel1);
    m_findBar->setFont(font());
    m_findBar->hide();
    placeFindBar(false);
    m_anchors->Add(m_findBar, AnchorLeft | AnchorRight | AnchorBottom);
    connect(m_findBar, &TFindBar::textChanged, this, [this](const QString &text) {
        m_view->SetFilterText(text);
        showFindCount();
    });
    connect(m_findBar, &TFindBar::conflictsOnlyChanged, this, [this](bool on) {
        if (on)
            m_view->SetIpFilter(m_view->ConflictAddresses());
        else
            m_view->ClearIpFilter();
        showFindCount();
    });
    connect(m_findBar, &TFindBar::closeRequested, this, &Tf_main::HideFindBar);

    // The count follows refreshes under the filter, at most a few times a second.
    auto *countLater = new QTimer(this);
    countLater->setSingleShot(true);
    countLater->setInterval(100);
    connect(countLater, &QTimer::timeout, this, &Tf_main::showFindCount);
    const auto recount = [this, countLater] {
        if (m_findBar->isVisible() && !countLater->isActive())
            countLater->start();
    };
    connect(m_view, &QAbstractItemModel::rowsInserted, this, recount);
    connect(m_view, &QAbstractItemModel::rowsRemoved, this, recount);
    connect(m_view, &QAbstractItemModel::modelReset, this, recount);

    // Conflicts: after every batch of merges (the view model) and at the
    // end of each refresh.
    connect(m_view, &TDeviceViewModel::conflictsChanged, this, &Tf_main::conflictsChanged);
    connect(&m_ex->Discovery(), &TDiscoveryExchange::finished, m_view, &TDeviceViewModel::UpdateConflicts);

    sbtn_ip_conflicts = new QToolButton(statusBar());
    sbtn_ip_conflicts->setObjectName(QStringLiteral("sbtn_ip_conflicts"));
    sbtn_ip_conflicts->setAutoRaise(true);
    sbtn_ip_conflicts->setFocusPolicy(Qt::StrongFocus);
    sbtn_ip_conflicts->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Hidden until there is a conflict; its text, which then counts them, is its name.
    sbtn_ip_conflicts->setText(QStringLiteral("IP-ütközés: 0"));
    sbtn_ip_conflicts->setAccessibleDescription(QStringLiteral("Kattintásra csak az ütköző IP című eszközök látszanak"));
    connect(sbtn_ip_conflicts, &QToolButton::clicked, this, &Tf_main::ShowConflicts);
    statusBar()->addPermanentWidget(sbtn_ip_conflicts);
    sbtn_ip_conflicts->hide();

    lbl_no_reply = new QLabel(statusBar());
    lbl_no_reply->setObjectName(QStringLiteral("lbl_no_reply"));
    lbl_no_reply->setTextFormat(Qt::PlainText);
    lbl_no_reply->setAccessibleDescription(QStringLiteral("Helyi címek, amelyekre nem érkezett válasz"));
    statusBar()->addPermanentWidget(lbl_no_reply);
    lbl_no_reply->hide();
    if (!m_noReplyTexts.isEmpty())
        noReplyHint(QString(), QString());

    v->installEventFilter(new GridKeys(this, v));
    // Tab leaves the table for the next control instead of walking its
    // cells, so that every control of the window is reached by Tab.
    v->setTabKeyNavigation(false);
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &Tf_main::ShowFindBar);
    auto *copyAll = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    connect(copyAll, &QShortcut::activated, this, &Tf_main::CopyShownRows);
    // The button's own path: nothing happens while it is disabled (busy).
    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, this, [this] {
        if (bbtn_refresh->isEnabled())
            bbtn_refresh->click();
    });
}

void Tf_main::placeFindBar(bool shown)
{
    // The bar takes the lowest strip of the table's place; the legend and
    // everything around stay where they are.
    const int h = m_findBar->sizeHint().height();
    QRect grid = ngrid_machine_list->geometry();
    const bool barIn = m_findBar->property("placed").toBool();
    if (shown && !barIn)
        grid.setHeight(grid.height() - h - kFindGap);
    else if (!shown && barIn)
        grid.setHeight(grid.height() + h + kFindGap);
    m_findBar->setProperty("placed", shown);
    ngrid_machine_list->setGeometry(grid);
    m_findBar->setGeometry(grid.x(), shown ? grid.bottom() + 1 + kFindGap : grid.bottom() + 1 - h, grid.width(), h);
    m_anchors->Rebase(ngrid_machine_list);
    m_anchors->Rebase(m_findBar);
}

void Tf_main::ShowFindBar()
{
    ensurePanes();
    if (!m_findBar->isVisible()) {
        placeFindBar(true);
        m_findBar->show();
    }
    m_findBar->Open();
    showFindCount();
}

void Tf_main::HideFindBar()
{
    if (!m_findBar)
        return;
    m_findBar->Reset();
    if (m_findBar->isVisible()) {
        m_findBar->hide();
        placeFindBar(false);
    }
    ngrid_machine_list->setFocus(Qt::OtherFocusReason);
}

void Tf_main::ShowConflicts()
{
    ShowFindBar();
    m_findBar->SetConflictsOnly(true);
}

void Tf_main::showFindCount()
{
    if (m_findBar)
        m_findBar->ShowCount(m_view->rowCount(), m_table->RowCount());
}

void Tf_main::conflictsChanged(int addresses, int rows)
{
    m_findBar->SetConflictCount(addresses, rows);
    if (m_view->IpFilterOn())
        m_view->SetIpFilter(m_view->ConflictAddresses());
    sbtn_ip_conflicts->setText(QStringLiteral("IP-ütközés: %1").arg(rows));
    sbtn_ip_conflicts->setToolTip(
        QStringLiteral("%1 IP címet több eszköz használja (%2 eszköz). Kattintásra csak ezek látszanak.")
            .arg(addresses)
            .arg(rows));
    sbtn_ip_conflicts->setVisible(rows > 0);
}

void Tf_main::noReplyHint(const QString &localAddress, const QString &text)
{
    if (!text.isEmpty()) {
        m_noReplyAddresses.append(localAddress);
        m_noReplyTexts.append(text);
    }
    if (!lbl_no_reply)
        return;
    lbl_no_reply->setText(QStringLiteral("Nincs válasz: %1 (tűzfal?)").arg(m_noReplyAddresses.join(QStringLiteral(", "))));
    lbl_no_reply->setToolTip(m_noReplyTexts.join(QLatin1Char('\n')));
    lbl_no_reply->show();
}

bool Tf_main::CopySelectedRow()
{
    const int r = SelectedRow();
    if (r < 0 || !ngrid_machine_list)
        return false;
    return CopyRows(*ngrid_machine_list, *m_table, {r});
}

bool Tf_main::CopyShownRows()
{
    if (!ngrid_machine_list)
        return false;
    return CopyRows(*ngrid_machine_list, *m_table, m_view->ShownRows());
}

} // namespace ardel
