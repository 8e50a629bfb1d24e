#include "app/core/PasswordMask.h"

namespace ardel {

QString MaskSetIpPassword(const QString &text)
{
    static const QLatin1String ending("|2a");
    if (!text.startsWith(QLatin1Char('A')))
        return text;
    const qsizetype first = text.indexOf(QLatin1Char('/'));
    if (first < 0 || text.indexOf(ending, first + 1) < 0)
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
