// Message lines (the log file, the message pane, the database log) show a
// password only as a fixed mask, whatever its length: neither the password
// nor its length reaches a file.
#pragma once

#include <QString>

namespace ardel {

inline constexpr QLatin1String kPasswordMask("*****");

// A set-IP command "A<mac>/<password>/<new ip>|2a" with its password field
// masked. The password is sent as typed, so it may itself hold "/" or "|2a":
// the field runs from the first "/" to the last "/" before the closing
// "|2a". Any text that starts with "A" and has a "|2a" after a "/" is taken
// for such a command, and an odd one is masked rather than shown: without a
// second "/" everything between the first "/" and the closing "|2a" goes,
// and when the text does not end with "|2a" everything after the first "/".
// Other texts (a discovery reply, "AV 2.0.0") come back unchanged; so does a
// command cut before its "|2a", which cannot be told from a discovery reply
// (the receive buffer holds 8192 bytes, a password at most 20 characters).
QString MaskSetIpPassword(const QString &text);

} // namespace ardel
