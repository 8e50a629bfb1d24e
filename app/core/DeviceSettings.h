// Settings and restart of a TAVO device through the command sender: the
// device password read, the changed network settings written and saved to
// EEPROM ("CSYER"), the restart ("CSYRS").
#pragma once

#include "app/core/Exchanges.h"

#include <QByteArray>
#include <QString>

namespace ardel {

class TDeviceTableModel;

// The password dialog takes no more characters than this, so no longer
// password is sent with a set-IP command or matches a device's own.
inline constexpr int kMaxPasswordLength = 20;

// Only what changed; empty entries are left as they are on the device.
struct TSettingsChanges {
    QString IP;
    QString Gateway;
    QString Mask;
    QByteArray MAC; // six bytes
};

// A TAVO device's network settings as its table row shows them: what the
// settings start from.
struct TDeviceNetSettings {
    QString IP;
    QString Gateway;
    QString Mask;
    QByteArray MAC; // six bytes
};
TDeviceNetSettings RowNetSettings(const TDeviceTableModel &table, int row);

// The wanted values (empty: leave it) that differ from the device's own,
// compared as the settings dialog compares its fields with their start
// values: addresses as text ("001" differs from "1"), the MAC byte by byte.
TSettingsChanges ChangedSettings(const TDeviceNetSettings &own, const TSettingsChanges &wanted);

class TDeviceSettings {
public:
    explicit TDeviceSettings(TExchangeContext &context) : m_context(context) {}

    // Reads the device password (the answer comes as a tag-3 "ASYRE").
    void ReadDevicePassword(const QString &ip, const QString &tavowAddress);
    // What the user typed opens the settings when the device has no
    // password or the same one.
    static bool PasswordMatches(const QByteArray &devicePassword, const QByteArray &typed);
    // Sends the changes and the EEPROM save; false (nothing sent) when there
    // is no change.
    bool SaveSettings(const QString &ip, const QString &tavowAddress, const TSettingsChanges &changes);
    void RestartDevice(const QString &ip, const QString &tavowAddress);

private:
    TExchangeContext &m_context;
};

} // namespace ardel
