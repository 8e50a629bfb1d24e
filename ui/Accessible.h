// Names and descriptions for screen readers (AT-SPI on Linux) where Qt finds
// none by itself: a control without a caption of its own, a field whose label
// stands beside it, the buttons Qt adds inside a control.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace ardel {

// The accessible name and, when given, the description.
void SetAccessible(QWidget *control, const QString &name, const QString &description = QString());

// A field and the label beside it: the field's name is the label's text
// without its colon, and the label is tied to the field (a screen reader
// announces them together).
void LabelField(QLabel *label, QWidget *field, const QString &description = QString());

// The clear button a line edit shows while it holds text is icon-only: it is
// named for what it does.
void NameClearButton(QLineEdit *edit);

// The drop-down list of a combo box that a label names ("Files of type:" in
// Qt's file dialog) is named after that label too; Qt leaves it unnamed.
void NameComboLists(QWidget *dialog);
// The same each time the dialog shows: Qt's own file dialog builds its
// controls only when it is first shown.
void NameComboListsWhenShown(QWidget *dialog);

} // namespace ardel
