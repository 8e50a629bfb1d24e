/*
 * Fills in the accessible names Qt leaves empty, taking them from the labels near each control.
 * LabelField and NameComboLists both get the caption from labelName and tie the label to its
 * control as buddy. NameComboListsWhenShown repeats the combo pass on every Show event of the
 * dialog, through a filter object the dialog owns.
 */
#include "ui/Accessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace ardel {

namespace {

// Removes mnemonic ampersands, then one trailing colon after trimming, so "&Files of type:"
// becomes "Files of type".
QString labelName(const QLabel *label)
{
    QString name = label->text().remove(u'&').trimmed();
    if (name.endsWith(u':'))
        name.chop(1);
    return name;
}

// The label of a combo box: its buddy, or else, as Qt's own dialogs name
// them without tying them ("lookInCombo", "lookInLabel"), the label beside it
// named like the combo box.
QLabel *comboLabel(QWidget *dialog, QComboBox *combo)
{
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    for (QLabel *label : labels)
        if (label->buddy() == combo)
            return label;
    QString name = combo->objectName();
    if (!name.endsWith(QLatin1String("Combo")))
        return nullptr;
    // Replaces the last five characters, "Combo", with "Label": "lookInCombo" becomes
    // "lookInLabel".
    name.replace(name.size() - 5, 5, QStringLiteral("Label"));
    for (QLabel *label : labels)
        if (label->objectName() == name && label->parentWidget() == combo->parentWidget())
            return label;
    return nullptr;
}

class TComboListNamer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the dialog's own Show counts. Returning false lets the dialog still handle the
        // event.
        if (event->type() == QEvent::Show && watched == parent())
            NameComboLists(static_cast<QWidget *>(watched));
        return false;
    }
};

} // namespace

void SetAccessible(QWidget *control, const QString &name, const QString &description)
{
    control->setAccessibleName(name);
    if (!description.isEmpty())
        control->setAccessibleDescription(description);
}

void LabelField(QLabel *label, QWidget *field, const QString &description)
{
    label->setBuddy(field);
    SetAccessible(field, labelName(label), description);
}

void NameClearButton(QLineEdit *edit)
{
    // Qt's clear button is the line edit's only tool button.
    for (QToolButton *button : edit->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        button->setAccessibleName(QStringLiteral("Szöveg törlése"));
}

void NameComboLists(QWidget *dialog)
{
    for (QComboBox *combo : dialog->findChildren<QComboBox *>()) {
        if (QLabel *label = comboLabel(dialog, combo)) {
            label->setBuddy(combo);
            combo->view()->setAccessibleName(labelName(label));
        }
    }
}

void NameComboListsWhenShown(QWidget *dialog)
{
    // The filter is parented to the dialog, so the dialog deletes it, and parent() inside the
    // filter is that dialog.
    dialog->installEventFilter(new TComboListNamer(dialog));
}

} // namespace ardel
