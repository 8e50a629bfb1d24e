// ardel-cli: the device exchanges of the Ardel window from a command line.
#include "tools/cli/CliOptions.h"
#include "tools/cli/CliRun.h"
#include "base/CrashHandler.h"
#include "base/EventLoop.h"
#include "base/ExitSignals.h"
#include "base/GuardedApplication.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    ardel::crash::Install(ardel::crash::ProgramSetup("ardel-cli", ARDEL_VERSION, ARDEL_CRASHREPORT_BUILD_PATH));
    ardel::UsePlainEventLoop();
    ardel::TGuardedApplication<QCoreApplication> app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ardel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ARDEL_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const ardel::cli::ParseResult parsed = ardel::cli::ParseArguments(app.arguments().mid(1));
    if (parsed.kind == ardel::cli::ParseResult::Help) {
        out << parsed.text;
        return ardel::cli::ExitOk;
    }
    if (parsed.kind == ardel::cli::ParseResult::Error) {
        err << parsed.text << '\n';
        return ardel::cli::ExitUsage;
    }
    ardel::crash::SetLogFile(parsed.options.noLog ? std::string() : parsed.options.logFile.toStdString());
    // SIGTERM, SIGINT, SIGHUP: a command that can end cleanly (scan --watch)
    // does; otherwise the log lines still held go to the file, then the
    // client ends with 128 + the signal's number.
    ardel::TExitSignals exitSignals([](int signal) {
        if (!ardel::cli::InterruptCommand(signal))
            ardel::cli::ExitOnSignal(signal);
    });
    const int status = ardel::cli::RunCommand(parsed.options, out, err);
    out.flush();
    err.flush();
    return status;
}
