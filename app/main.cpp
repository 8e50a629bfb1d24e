#include "app/ArdelWindows.h"
#include "app/MemoryPlatform.h"
#include "base/CrashHandler.h"
#include "base/EventLoop.h"
#include "base/ExitSignals.h"
#include "base/GuardedApplication.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ardel::TuneAllocator();
    ardel::crash::TCrashSetup crash = ardel::crash::ProgramSetup("ardel", ARDEL_VERSION, ARDEL_CRASHREPORT_BUILD_PATH);
    crash.Window = true;
    ardel::crash::Install(crash);
    ardel::UsePlainEventLoop();
    ardel::TGuardedApplication<QApplication> app(argc, argv);
    ardel::SetApplicationTitle();
    ardel::TArdelWindows windows;
    ardel::crash::SetCaption(windows.f_main->windowTitle().toStdString());
    // SIGTERM, SIGINT and SIGHUP close the window as its exit button does, and
    // every event loop ends (a dialog open at the time included); the log is
    // written out when the windows go.
    ardel::TExitSignals exitSignals([&windows](int) {
        windows.f_main->close();
        QCoreApplication::exit(0);
    });
    windows.f_main->show();
    // The raw record file goes at exit (atexit), after the windows.
    return QApplication::exec();
}
