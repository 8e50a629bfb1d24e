#include "app/core/PasswordMask.h"

namespace ardel {

namespace {

// Where ending starts in text at or after from, or -1. Every discovery reply
// is checked here: a search for the '|' alone runs several times faster than
// a search for the whole text, and replies rarely hold a '|'.
qsizetype FindEnding(QStringView text, QLatin1String ending, qsizetype from)
{
    for (qsizetype at = text.indexOf(ending.front(), from); at >= 0; at = text.indexOf(ending.front(), at + 1)) {
        if (text.sliced(at).startsWith(ending))
            return at;
    }
    return -1;
}

} // namespace

QString MaskSetIpPassword(const QString &text)
{
    static const QLatin1String ending("|2a");
    if (!text.startsWith(QLatin1Char('A')))
        return text;
    const qsizetype first = text.indexOf(QLatin1Char('/'));
    if (first < 0 || FindEnding(text, ending, first + 1) < 0)
        return text;
    if (!text.endsWith(ending))
        return text.left(first + 1) + kPasswordMask;
    const qsizetype closing = text.size() - ending.size();
    qsizetype last = closing > first ? text.lastIndexOf(QLatin1Char('/'), closing - 1) : -1;
    if (last <= first)
        last = closing;
    return text.left(first + 1) + kPasswordMask + text.mid(last);
}

} // namespace ardel
