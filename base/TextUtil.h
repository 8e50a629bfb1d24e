// Small text helpers shared by every layer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Whoever reads texts here usually reads numbers in them too, and converts
// them from and to code page 1250.
#include "base/Cp1250.h"
#include "base/DecimalText.h"

namespace ardel {

// Splits text at every occurrence of sep. Empty pieces count: an empty text
// gives one empty piece, and a text ending in sep gives an empty last piece.
void SplitText(const QString &text, QChar sep, QStringList &list);
QStringList SplitText(const QString &text, QChar sep);

// One byte per dotted part: the part read as a decimal number (0 when it is
// not one), low 8 bits. "192.168.1.50" gives C0 A8 01 32.
QByteArray AddressToBytes(const QString &dotted);

// An IPv4 address (host order) as Qt writes it: "10.77.0.1", no leading zeros.
// Built by hand: the receive path formats one per datagram.
QString Ipv4Text(quint32 address);

// A control character: C0 (below 32), DEL or C1 (128-159; code page 1250
// bytes 0x81, 0x83, 0x88, 0x90 and 0x98 decode to such).
inline bool IsControlChar(char16_t c)
{
    return c < 32 || (c >= 0x7F && c < 0xA0);
}

// A text for a terminal: each control character becomes replacement. A
// device's name may hold escape sequences (ESC, or the C1 CSI and DCS).
QString TerminalText(QString text, QChar replacement = QLatin1Char('?'));

} // namespace ardel
