/*
 * Dialog for a device's IP address, gateway, mask and MAC, plus a restart button. The Set calls
 * store start values. FormShow writes the three addresses into their fields, while SetMAC fills
 * the MAC fields at once. After the dialog closes, each Changed getter returns its value only when
 * it differs from the start value and an empty one otherwise, so the caller learns which values
 * the user altered. Set closes with AnswerSave only when all three addresses pass CheckIP; restart
 * closes with AnswerRestart after a confirmation.
 */
#include "config/frm_settings.h"

#include "config/AddressEdit.h"
#include "config/ByteSpinEdit.h"
#include "ui/Accessible.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>

namespace ardel {

namespace {

QString Changed(const AddressEdit *field, const QString &start)
{
    const QString now = RemoveSpaces(field->FieldText());
    return now == start ? QString() : now;
}

const QString kNoAddress = QStringLiteral("0.0.0.0");

// Four bytes gain two zero bytes at the end; eight bytes keep only their first six.
QByteArray SixBytes(const QByteArray &mac)
{
    QByteArray six = mac.left(6);
    if (six.size() < 6)
        six.append(6 - six.size(), '\0');
    return six;
}

} // namespace

Tf_settings::Tf_settings(QWidget *parent, TBuild build)
    : ConfigDialog(QStringLiteral("f_settings"), QStringLiteral("Beállítások"), parent)
    , m_startIP(kNoAddress)
    , m_startGateway(kNoAddress)
    , m_startMask(kNoAddress)
    , m_startMAC(6, '\0')
{
    if (build == TBuild::Now)
        BuildControls();
}

void Tf_settings::buildControls()
{
    const auto addAddressPanel = [this](const QString &label, const QString &name) {
        QHBoxLayout *row = AddPanel();
        QLabel *caption = AddBoldLabel(row, label);
        auto *field = new AddressEdit;
        field->setObjectName(name);
        LabelField(caption, field);
        row->addWidget(field);
        return field;
    };
    me_ip_addr = addAddressPanel(QStringLiteral("IP cím:"), QStringLiteral("me_ip_addr"));
    me_gateway = addAddressPanel(QStringLiteral("Átjáró:"), QStringLiteral("me_gateway"));
    me_mask = addAddressPanel(QStringLiteral("Alhálózati maszk:"), QStringLiteral("me_mask"));

    QHBoxLayout *macRow = AddPanel();
    AddBoldLabel(macRow, QStringLiteral("MAC cím:"));
    m_macFields = AddMacFields(macRow);

    QPushButton *reset = AddWideButton(QStringLiteral("bbtn_reset"), QStringLiteral("Készülék újraindítása"));
    connect(reset, &QPushButton::clicked, this, &Tf_settings::bbtn_resetClick);
    AddButtons(QStringLiteral("Beállít"));

    // The fields show the first start values, whenever they are built: a
    // start value set before the first opening shows only from that opening.
    me_ip_addr->SetAddress(kNoAddress);
    me_gateway->SetAddress(kNoAddress);
    me_mask->SetAddress(kNoAddress);
}

void Tf_settings::SetIP(const QString &dotted)
{
    m_startIP = dotted;
}

void Tf_settings::SetGateway(const QString &dotted)
{
    m_startGateway = dotted;
}

void Tf_settings::SetMask(const QString &dotted)
{
    m_startMask = dotted;
}

void Tf_settings::SetMAC(const QByteArray &mac)
{
    // Kept as exactly six bytes, so that a short or long argument cannot make
    // an untouched MAC look changed.
    m_startMAC = SixBytes(mac);
    // Unlike the address setters, this writes into the fields at once, building them first if
    // needed, because FormShow does not touch the MAC fields.
    BuildControls();
    SetMacFields(m_macFields, m_startMAC);
}

void Tf_settings::ClearMAC()
{
    // Only the start value changes, not the fields. ChangedMAC then reports whatever the fields
    // hold unless all six are zero.
    m_startMAC = QByteArray(6, '\0');
}

QString Tf_settings::ChangedIP() const
{
    BuildControls();
    return Changed(me_ip_addr, m_startIP);
}

QString Tf_settings::ChangedGateway() const
{
    BuildControls();
    return Changed(me_gateway, m_startGateway);
}

QString Tf_settings::ChangedMask() const
{
    BuildControls();
    return Changed(me_mask, m_startMask);
}

QByteArray Tf_settings::ChangedMAC() const
{
    BuildControls();
    const QByteArray now = MacFieldsBytes(m_macFields);
    // An empty array means the six fields still equal the start bytes.
    return now == m_startMAC ? QByteArray() : now;
}

void Tf_settings::FormShow()
{
    me_ip_addr->SetAddress(m_startIP);
    me_gateway->SetAddress(m_startGateway);
    me_mask->SetAddress(m_startMask);
    me_ip_addr->setFocus();
    me_ip_addr->deselect();
    me_ip_addr->setCursorPosition(0);
}

void Tf_settings::bbtn_setClick()
{
    // The names of all failing fields are gathered so that one message lists them. With the IP and
    // mask both bad, bad becomes "IP, Alhálózati maszk" and the box reads "Hibás IP, Alhálózati
    // maszk címet adott meg!".
    QString bad;
    if (!CheckIP(me_ip_addr->FieldText()))
        bad += QStringLiteral("IP");
    if (!CheckIP(me_gateway->FieldText())) {
        if (!bad.isEmpty())
            bad += u',';
        bad += QStringLiteral(" Átjáró");
    }
    if (!CheckIP(me_mask->FieldText())) {
        if (!bad.isEmpty())
            bad += u',';
        bad += QStringLiteral(" Alhálózati maszk");
    }
    if (!bad.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Hiba"), QStringLiteral("Hibás ") + bad + QStringLiteral(" címet adott meg!"),
                              QMessageBox::Ok);
        return;
    }
    CloseWith(AnswerSave);
}

void Tf_settings::bbtn_resetClick()
{
    // Ok is the default button. Cancel, or closing the box, leaves the settings dialog open with
    // nothing decided.
    const auto choice =
        QMessageBox::question(this, QStringLiteral("Készülék újraindítás"), QStringLiteral("Biztosan újraindítja a készüléket?"),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (choice == QMessageBox::Ok)
        CloseWith(AnswerRestart);
}

} // namespace ardel
