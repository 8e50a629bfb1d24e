/*
 * Turns a device's table row and the user's wanted values into commands for the TAVO command
 * sender. RowNetSettings reads the row's start values, ChangedSettings keeps only the wanted
 * values that differ from them, and SaveSettings queues one write per non-empty change, then the
 * EEPROM save. Each command method first points the sender at the device's IP and TAVOW address,
 * then starts sending with Step; with no sender in the context nothing is sent.
 */
#include "app/core/DeviceSettings.h"

#include "app/core/DeviceTable.h"
#include "app/core/MacWriter.h"
#include "base/TextUtil.h"
#include "tavo/TavoCommandSender.h"
#include "tavo/TavoCommands.h"

namespace ardel {

namespace {

template <class T> T IfDifferent(const T &wanted, const T &own)
{
    return wanted == own ? T() : wanted;
}

} // namespace

TDeviceNetSettings RowNetSettings(const TDeviceTableModel &table, int row)
{
    return TDeviceNetSettings{table.Cell(row, ColIp), table.Cell(row, ColGateway), table.Cell(row, ColMask),
                              DottedMacBytes(table.Cell(row, ColMac))};
}

TSettingsChanges ChangedSettings(const TDeviceNetSettings &own, const TSettingsChanges &wanted)
{
    return TSettingsChanges{IfDifferent(wanted.IP, own.IP), IfDifferent(wanted.Gateway, own.Gateway),
                            IfDifferent(wanted.Mask, own.Mask), IfDifferent(wanted.MAC, own.MAC)};
}

void TDeviceSettings::ReadDevicePassword(const QString &ip, const QString &tavowAddress)
{
    TTavoCommandSender *sender = m_context.Sender;
    if (!sender)
        return;
    sender->SetTarget(ip, TavowAddressNumber(tavowAddress));
    // The answer comes back with tag 3.
    sender->AddCommand(BuildReadCommand(97, 30), 3);
    sender->Step(QString(), QString());
}

bool TDeviceSettings::PasswordMatches(const QByteArray &devicePassword, const QByteArray &typed)
{
    // An empty device password lets any typed text through.
    return devicePassword.isEmpty() || typed == devicePassword;
}

bool TDeviceSettings::SaveSettings(const QString &ip, const QString &tavowAddress, const TSettingsChanges &changes)
{
    TTavoCommandSender *sender = m_context.Sender;
    if (!sender)
        return false;
    sender->SetTarget(ip, TavowAddressNumber(tavowAddress));
    if (!changes.IP.isEmpty())
        sender->AddCommand(QByteArrayLiteral("CETSI") + AddressToBytes(changes.IP), 0);
    if (!changes.Gateway.isEmpty())
        sender->AddCommand(QByteArrayLiteral("CETSG") + AddressToBytes(changes.Gateway), 0);
    if (!changes.Mask.isEmpty())
        sender->AddCommand(QByteArrayLiteral("CETSN") + AddressToBytes(changes.Mask), 0);
    if (!changes.MAC.isEmpty())
        sender->AddCommand(QByteArrayLiteral("CETSM") + changes.MAC, 0);
    // Checked before the save is queued, so a call without changes sends nothing, not even
    // "CSYER".
    if (sender->CommandCount() == 0)
        return false;
    // The save is queued last, after every write above.
    sender->AddCommand(QByteArrayLiteral("CSYER"), 0);
    sender->Step(QString(), QString());
    return true;
}

void TDeviceSettings::RestartDevice(const QString &ip, const QString &tavowAddress)
{
    TTavoCommandSender *sender = m_context.Sender;
    if (!sender)
        return;
    sender->SetTarget(ip, TavowAddressNumber(tavowAddress));
    sender->AddCommand(QByteArrayLiteral("CSYRS"), 0);
    sender->Step(QString(), QString());
}

} // namespace ardel
