/*
 * Dialog that asks for a password: one masked entry, at most kMaxPasswordLength characters, above
 * Rendben and Vissza buttons. The controls are built in the constructor when build is TBuild::Now,
 * otherwise by a later BuildControls call. The getters call BuildControls before reading, so
 * em_passw exists when they reach it. FormShow empties the entry and focuses it each time the
 * dialog is shown.
 */
#include "config/frm_passw.h"

#include "ui/Accessible.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace ardel {

Tf_passw::Tf_passw(QWidget *parent, TBuild build)
    : ConfigDialog(QStringLiteral("f_passw"), QStringLiteral("Jelszó bekérése"), parent)
{
    if (build == TBuild::Now)
        BuildControls();
}

void Tf_passw::buildControls()
{
    QHBoxLayout *row = AddPanel();
    QLabel *label = AddBoldLabel(row, QStringLiteral("Jelszó:"));
    em_passw = new QLineEdit;
    em_passw->setObjectName(QStringLiteral("em_passw"));
    LabelField(label, em_passw);
    em_passw->setMaxLength(kMaxPasswordLength);
    em_passw->setEchoMode(QLineEdit::Password);
    // Every character shows as '*', whatever the style would draw.
    em_passw->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    em_passw->setMinimumWidth(180);
    row->addWidget(em_passw);
    AddButtons(QStringLiteral("Rendben"));
}

QString Tf_passw::GetPassword() const
{
    BuildControls();
    return em_passw->text();
}

QString Tf_passw::TakePassword()
{
    BuildControls();
    const QString typed = em_passw->text();
    // Clearing after reading means a later GetPassword or TakePassword returns an empty string
    // until something is typed again.
    em_passw->clear();
    return typed;
}

void Tf_passw::FormShow()
{
    em_passw->clear();
    em_passw->setFocus();
}

void Tf_passw::bbtn_setClick()
{
    // An empty password is a valid answer: the device decides.
    CloseWith(AnswerOk);
}

} // namespace ardel
