/*
 * Builds the shared frame of the configuration dialogs: a modal dialog with a navy background and
 * a fixed-size vertical layout, to which panels, MAC fields, wide buttons and the Set/Back row are
 * appended in the order the subclass calls the Add methods. AddPanel gives back a horizontal row
 * inside a bevelled panel for the caller to fill. AddBoldLabel puts a label into such a row.
 * AddButtons wires its two buttons to bbtn_setClick and bbtn_backClick. MacFieldsBytes and
 * SetMacFields move six bytes to and from the fields that AddMacFields returns.
 */
#include "config/ConfigDialog.h"

#include "config/ByteSpinEdit.h"
#include "ui/Accessible.h"
#include "ui/DeferredIcons.h"
#include "ui/Look.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ardel {

ConfigDialog::ConfigDialog(const QString &objectName, const QString &caption, QWidget *parent) : AnswerDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setModal(true);
    ApplyNavyBackground(this);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(10);
    // The dialogs are laid out once and never resized by the user.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
}

QHBoxLayout *ConfigDialog::AddPanel()
{
    // The panel keeps the ordinary window colour, so the labels stay legible.
    QFrame *panel = MakeBevelPanel(this, DialogPanelFace());
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    m_layout->addWidget(panel);
    return row;
}

QLabel *ConfigDialog::AddBoldLabel(QHBoxLayout *row, const QString &text)
{
    QLabel *label = MakeBoldLabel(text);
    row->addWidget(label);
    // The stretch after the label pushes whatever the caller adds to the row afterwards, usually
    // the entry field, to the right edge of the panel.
    row->addStretch(1);
    return label;
}

// Each call appends its row under everything already in the layout, so the subclasses call this
// after their panels. m_set is the default button, so Enter in a field triggers Set.
void ConfigDialog::AddButtons(const QString &setCaption)
{
    m_set = new QPushButton(setCaption, this);
    SetIconWhenShown(m_set, QStyle::SP_DialogOkButton);
    m_set->setObjectName(QStringLiteral("bbtn_set"));
    m_set->setDefault(true);
    m_back = new QPushButton(QStringLiteral("Vissza"), this);
    SetIconWhenShown(m_back, QStyle::SP_DialogCancelButton);
    m_back->setObjectName(QStringLiteral("bbtn_back"));
    connect(m_set, &QPushButton::clicked, this, [this] { bbtn_setClick(); });
    connect(m_back, &QPushButton::clicked, this, &ConfigDialog::bbtn_backClick);

    auto *row = new QHBoxLayout;
    row->addWidget(m_set);
    row->addStretch(1);
    row->addWidget(m_back);
    m_layout->addLayout(row);
}

QPushButton *ConfigDialog::AddWideButton(const QString &objectName, const QString &caption)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    m_layout->addWidget(button);
    return button;
}

// The fields follow the label in the row, left to right. Element i of the result holds byte i,
// counted from zero.
std::array<ByteSpinEdit *, 6> ConfigDialog::AddMacFields(QHBoxLayout *row)
{
    std::array<ByteSpinEdit *, 6> fields{};
    for (int i = 0; i < 6; ++i) {
        auto *field = new ByteSpinEdit;
        field->setObjectName(QStringLiteral("SpinEdit%1").arg(i + 1));
        // The six fields share the label "MAC cím:"; each says which byte it holds.
        SetAccessible(field, QStringLiteral("MAC cím, %1. bájt").arg(i + 1), QStringLiteral("0–255"));
        row->addWidget(field);
        fields[static_cast<size_t>(i)] = field;
    }
    return fields;
}

// Byte i comes from field i. ByteValue gives 0 for text it cannot read, so the result has one byte
// per field, six in all.
QByteArray MacFieldsBytes(const std::array<ByteSpinEdit *, 6> &fields)
{
    QByteArray mac;
    mac.reserve(6);
    for (const ByteSpinEdit *field : fields)
        mac.append(static_cast<char>(field->ByteValue()));
    return mac;
}

void SetMacFields(const std::array<ByteSpinEdit *, 6> &fields, const QByteArray &mac)
{
    for (qsizetype i = 0; i < 6; ++i) {
        // A short mac fills the remaining fields with 0, and bytes past the sixth are ignored. The
        // quint8 cast makes byte 0xFF show as 255, not -1.
        const int value = i < mac.size() ? static_cast<quint8>(mac.at(i)) : 0;
        fields[static_cast<size_t>(i)]->setValue(value);
    }
}

} // namespace ardel
