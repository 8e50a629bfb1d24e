// The address texts a user may type for a device outside the table's own
// form: MACs in decimal or hexadecimal, host addresses, passwords the
// password dialog could take. Shared by the client's command line and the
// commissioning plan.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ardel {

// "10.20.30.40.50.255" or "0A:14:1E:28:32:FF" (also lower case, "-" between)
// as the dotted decimal form; none when it is neither.
std::optional<QString> NormaliseMac(const QString &text);
// The six bytes of a normalised MAC.
QByteArray MacBytes(const QString &dottedMac);
// Bytes as a normalised MAC: decimal numbers without leading zeros joined by ".".
QString MacText(const QByteArray &bytes);
// The problem with a password the password dialog could not take (longer
// than it lets the user type), or empty.
QString PasswordProblem(const QString &password);
// Four numbers 0..255 naming one host: not 0.0.0.0, not 255.255.255.255,
// not loopback or multicast.
bool IsHostAddress(const QString &text);
// Four numbers 0..255 (a mask or gateway).
bool IsDottedAddress(const QString &text);

} // namespace ardel
