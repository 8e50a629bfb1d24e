/*
 * Hands the shared entry id to Qt for the windows' app ids.
 */
#include "ui/DesktopEntry.h"

#include <QGuiApplication>

namespace ardel {

void SetDesktopEntry()
{
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopEntryId));
}

} // namespace ardel
