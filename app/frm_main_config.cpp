// Device configuration: the set-IP broadcast with its password step, the
// settings and restart of TAVO devices, and the MAC change over TCP.
#include "app/frm_main.h"
#include "app/frm_iprange.h"

#include "app/core/ArdelSession.h"
#include "app/core/DeviceExchanges.h"
#include "app/core/Flows.h"
#include "config/AddressEdit.h"
#include "config/frm_passw.h"
#include "config/frm_setMAC.h"
#include "config/frm_setip.h"
#include "config/frm_settings.h"
#include "base/TextUtil.h"

#include <QMessageBox>

namespace ardel {

// The password dialog and the client must agree on the longest password, or the build stops here.
static_assert(Tf_passw::kMaxPasswordLength == kMaxPasswordLength, "the client refuses what the dialog cannot take");

namespace {

// Shows a modal Ok/Cancel box and returns the pressed button's code. Enter picks Ok and Escape
// picks Cancel. The text is shown as plain text, so any markup in it is not rendered.
int askOkCancel(QWidget *parent, const QString &caption, const QString &text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec();
}

} // namespace

// The flows' questions, answered with the window's dialogs.
class Tf_main::Askers final : public TSetIpAsker, public TSettingsAsker, public TMacAsker {
public:
    // Keeps a reference to the window, so the window must outlive these askers. setAskers ties
    // their lifetime to m_askers.
    explicit Askers(Tf_main &w) : m_w(w) {}

    int DeviceRow() override { return m_w.SelectedRow(); }

    // A negative row means nothing is selected and gives an empty MAC.
    QString DeviceMac(int row) override { return row >= 0 ? m_w.m_table->Cell(row, ColMac) : QString(); }

    // Returns the typed address only when the answer is Ok. An empty string means either no dialog
    // exists or it was cancelled.
    QString AskNewAddress(const QString &current) override
    {
        Tf_setip *dlg = m_w.m_dialogs.f_setip;
        if (!dlg)
            return QString();
        dlg->SetIP(current);
        dlg->exec();
        return dlg->Answer() == Tf_setip::AnswerOk ? dlg->GetIP() : QString();
    }

    bool ConfirmCollision(const QString &) override
    {
        return askOkCancel(&m_w, QStringLiteral("Figyelmeztetés"),
                           QStringLiteral("IP cím ütközés van a megadott értékkel! Biztosan folytatja?"), QMessageBox::Warning)
               == QMessageBox::Ok;
    }

    // TakePassword is called before the answer is checked, so the typed text is taken on Ok and
    // Cancel alike. nullopt means no dialog exists or the answer was not Ok.
    std::optional<QString> AskPassword() override
    {
        Tf_passw *dlg = m_w.m_dialogs.f_passw;
        if (!dlg)
            return std::nullopt;
        dlg->exec();
        const QString typed = dlg->TakePassword();
        if (dlg->Answer() != Tf_passw::AnswerOk)
            return std::nullopt;
        return typed;
    }

    TSettingsAnswer AskSettings(const TDeviceNetSettings &own) override
    {
        Tf_settings *dlg = m_w.m_dialogs.f_settings;
        if (!dlg)
            return {};
        dlg->SetMAC(own.MAC);
        dlg->SetIP(own.IP);
        dlg->SetGateway(own.Gateway);
        dlg->SetMask(own.Mask);
        dlg->exec();
        // The change flags are read on every close, but only Save passes them on. Restart carries
        // no changes, and any other answer gives the default, empty answer.
        const TSettingsChanges changes{dlg->ChangedIP(), dlg->ChangedGateway(), dlg->ChangedMask(), dlg->ChangedMAC()};
        if (dlg->Answer() == Tf_settings::AnswerSave)
            return TSettingsAnswer{TSettingsAnswer::Action::Save, changes};
        if (dlg->Answer() == Tf_settings::AnswerRestart)
            return TSettingsAnswer{TSettingsAnswer::Action::Restart, {}};
        return {};
    }

    // An empty array means no dialog exists or the change was cancelled.
    QByteArray AskNewMac(const QByteArray &current) override
    {
        Tf_setMAC *dlg = m_w.m_dialogs.f_setMAC;
        if (!dlg)
            return QByteArray();
        dlg->SetMAC(current);
        dlg->exec();
        return dlg->Answer() == Tf_setMAC::AnswerOk ? dlg->GetMAC() : QByteArray();
    }

private:
    Tf_main &m_w;
};

// One object answers all three flows. Each flow gets the same raw pointer, which stays valid only
// while m_askers holds it.
void Tf_main::setAskers()
{
    m_askers = {new Askers(*this), [](Askers *a) { delete a; }};
    m_session->SetIpFlow().SetAsker(m_askers.get());
    m_session->SettingsFlow().SetAsker(m_askers.get());
    m_session->MacFlow().SetAsker(m_askers.get());
}

// A row counts as a TAVOW device when its TAVOW cell is not empty. No selection counts as not
// TAVOW.
bool Tf_main::SelectedIsTavow() const
{
    const int r = SelectedRow();
    return r >= 0 && !m_table->Cell(r, ColTavow).isEmpty();
}

// TAVOW devices go to the settings flow instead of the set-IP broadcast.
void Tf_main::bbtn_change_ipClick()
{
    if (SelectedIsTavow()) {
        Belltsok1Click();
        return;
    }
    m_session->SetIpFlow().Start();
}

void Tf_main::ChangeDeviceIP(const QString &password, const QString &newAddress)
{
    m_session->SetIpFlow().Step(password, newAddress);
}

void Tf_main::AskPassword()
{
    m_session->SetIpFlow().AskPassword();
}

void Tf_main::bbtn_iprangeClick()
{
    // The range window is created on first use and reused afterwards.
    if (!f_iprange)
        f_iprange = new Tf_iprange(*m_session, this);
    f_iprange->Open();
}

void Tf_main::Belltsok1Click()
{
    m_session->SettingsFlow().Start();
}

void Tf_main::ReadDevicePassword(const QString &ip, const QString &tavowAddress)
{
    m_ex->Settings().ReadDevicePassword(ip, tavowAddress);
}

void Tf_main::CheckDevicePassword(const QByteArray &devicePassword)
{
    m_session->SettingsFlow().DevicePasswordRead(devicePassword);
}

// The typed password is converted to CP1250 bytes before the comparison. Without a password
// dialog, an empty array is compared. Settings open only on a match; a mismatch does nothing here.
void Tf_main::MatchDevicePassword(const QByteArray &devicePassword)
{
    const QByteArray typed = m_dialogs.f_passw ? ToCp1250(m_dialogs.f_passw->GetPassword()) : QByteArray();
    if (TDeviceSettings::PasswordMatches(devicePassword, typed))
        ShowSettings();
}

void Tf_main::ShowSettings()
{
    m_session->SettingsFlow().ShowSettings();
}

// The changes are read from the settings dialog's current state. Without the dialog, nothing is
// saved.
void Tf_main::SaveSettings(const QString &ip, const QString &tavowAddress)
{
    Tf_settings *dlg = m_dialogs.f_settings;
    if (!dlg)
        return;
    m_ex->Settings().SaveSettings(
        ip, tavowAddress, TSettingsChanges{dlg->ChangedIP(), dlg->ChangedGateway(), dlg->ChangedMask(), dlg->ChangedMAC()});
}

void Tf_main::RestartDevice(const QString &ip, const QString &tavowAddress)
{
    m_ex->Settings().RestartDevice(ip, tavowAddress);
}

// A TAVOW row opens its settings; any other row goes to the MAC change for the selected row.
void Tf_main::BitBtn1Click()
{
    if (SelectedIsTavow()) {
        Belltsok1Click();
        return;
    }
    MACcmtllts1Click();
}

// With no selection, the MAC flow does not start.
void Tf_main::MACcmtllts1Click()
{
    const int r = SelectedRow();
    if (r < 0)
        return;
    ChangeMAC(r);
}

void Tf_main::ChangeMAC(int row)
{
    m_session->MacFlow().Start(row);
}

} // namespace ardel
