/*
 * Parses and checks the address and password texts a user types, turning MACs into the table's
 * dotted decimal form. Both accepted MAC forms end in MacText, so the same MAC typed in
 * hexadecimal or in decimal comes out as the same string. Dotted texts are parsed by
 * ParseDottedBytes.
 */
#include "app/core/AddressText.h"

#include "app/core/DeviceSettings.h"
#include "base/DecimalText.h"

#include <QStringList>

#include <array>

namespace ardel {

namespace {

// The value of one hexadecimal digit in either case, or -1 for any other character.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> NormaliseMac(const QString &text)
{
    std::array<quint8, 6> bytes{};
    // The dotted decimal form is tried first; only when that fails is the text read as six
    // hexadecimal pairs.
    if (!ParseDottedBytes(text, bytes)) {
        // Hex pairs separated by ':' or '-'.
        if (text.size() != 17)
            return std::nullopt;
        // The separator is taken from the third character and must recur at every later pair
        // boundary, so a text mixing ':' and '-' is rejected.
        const QChar sep = text.at(2);
        if (sep != QLatin1Char(':') && sep != QLatin1Char('-'))
            return std::nullopt;
        for (int i = 0; i < 6; ++i) {
            const int hi = hexDigit(text.at(i * 3));
            const int lo = hexDigit(text.at(i * 3 + 1));
            if (hi < 0 || lo < 0 || (i < 5 && text.at(i * 3 + 2) != sep))
                return std::nullopt;
            // For example "FF" gives 15 * 16 + 15 = 255.
            bytes[size_t(i)] = quint8(hi * 16 + lo);
        }
    }
    return MacText(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

QString MacText(const QByteArray &bytes)
{
    // Digits written in place: the table's every row and every plan row
    // pass through here.
    QString out;
    out.reserve(bytes.size() * 4);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('.');
        const int v = quint8(bytes.at(i));
        // Hundreds and tens are written only when needed, which drops leading zeros: 5 gives "5",
        // 40 gives "40", 255 gives "255".
        if (v >= 100)
            out += QLatin1Char(char('0' + v / 100));
        if (v >= 10)
            out += QLatin1Char(char('0' + v / 10 % 10));
        out += QLatin1Char(char('0' + v % 10));
    }
    return out;
}

QString PasswordProblem(const QString &password)
{
    // Length is counted in QString characters, and an empty password passes.
    if (password.size() <= kMaxPasswordLength)
        return QString();
    return QStringLiteral("the password has %1 characters; the password dialog takes at most %2")
        .arg(password.size())
        .arg(kMaxPasswordLength);
}

QByteArray MacBytes(const QString &dottedMac)
{
    std::array<quint8, 6> bytes{};
    // The result is empty when parsing fails, otherwise exactly six bytes.
    if (!ParseDottedBytes(dottedMac, bytes))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), 6);
}

bool IsDottedAddress(const QString &text)
{
    std::array<quint8, 4> b{};
    return ParseDottedBytes(text, b);
}

bool IsHostAddress(const QString &text)
{
    std::array<quint8, 4> b{};
    if (!ParseDottedBytes(text, b))
        return false;
    const bool zero = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
    const bool all = b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255;
    return !zero && !all && b[0] != 127 && b[0] < 224 && b[0] != 0;
}
} // namespace ardel
