// The application object of a host with the event loop's notify() guarded:
// an exception that escapes an event handler or slot is recorded for the
// crash report (type, what(), the receiver and the event) and ends the
// program through std::terminate, as an uncaught exception does. Qt itself
// leaves such an exception undefined. App is QApplication or QCoreApplication.
#pragma once

#include "base/CrashHandler.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <string>

namespace ardel {

template <class App> class TGuardedApplication : public App {
public:
    using App::App;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return App::notify(receiver, event);
        } catch (...) {
            std::string where = "notify(): ";
            where += receiver ? receiver->metaObject()->className() : "?";
            if (receiver && !receiver->objectName().isEmpty())
                where += " \"" + receiver->objectName().toStdString() + "\"";
            where += ", event " + std::to_string(event ? int(event->type()) : 0);
            crash::TerminateWithCurrentException(where.c_str());
        }
    }
};

} // namespace ardel
