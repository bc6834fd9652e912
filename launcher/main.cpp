#include "CommandLine.h"
#include "LauncherCore.h"
#include "LauncherStart.h"
#include "ProductConstants.h"
#include "QpaPlatform.h"
#include "QtRuntimeFolder.h"
#include "TerminationSignals.h"
#include "UserName.h"
#include "TQLoggerModel.h"
#include "ZNRLocalCommunication.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {
// What the log observers' threads still have to write, for a launcher that a termination signal
// ends while its main thread is stuck.
constexpr unsigned long kLastLogWaitMs = 1000;

void gpWriteLastLogLines()
{
    TQLoggerModel::mpWaitForPendingItems(kLastLogWaitMs);
}

[[noreturn]] void gpExit()
{
    TerminationSignals::mpSetStep("the clean-up at exit");
    std::exit(0);
}
} // namespace

// Every way out ends the process through the standard exit with code 0. The core and the
// application object are never destroyed, so a client the core started keeps running.
int main(int argc, char *argv[])
{
    // SIGTERM, SIGINT and SIGHUP are taken from here on by a thread of their own, in every
    // thread, and handed to the event loop: one that comes while the launcher starts ends it as
    // soon as the loop runs. Where the launcher has not ended a few seconds after one (it waits
    // for a display that does not answer, say), that thread ends it.
    TerminationSignals::mpStartWatch(&gpWriteLastLogLines);
    // A console log into a pipe that was closed (a pager, tee ended by Ctrl+C) must not end it.
    TerminationSignals::mpIgnoreBrokenPipes();
    EnvironmentOverride qpaPlatform = gpChooseQpaPlatform();
    // Qt is kept from making a runtime folder; with no safe folder for local servers at all,
    // the launcher says so and ends here, before Qt starts.
    QtRuntimeFolder qtRuntimeFolder;
    if (!qtRuntimeFolder.mpChoose())
        gpExit();
    QApplication application(argc, argv);
    qpaPlatform.mpRestore();
    qtRuntimeFolder.mpForget();
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::sgTerminationRequested,
                     &application, &QCoreApplication::quit);
    QCoreApplication::setOrganizationName(QString::fromLatin1(ProductConstants::OrganizationName));
    QCoreApplication::setOrganizationDomain(
        QString::fromLatin1(ProductConstants::OrganizationDomain));
    QCoreApplication::setApplicationName(
        QString::fromLatin1(ProductConstants::LauncherApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProductConstants::LauncherVersion));

    // One launcher per user: a later one finds the server of the first and leaves at once.
    // Without a safe place for the server, it says so on standard error before it leaves.
    const QString instanceName = gpSingleInstanceName(gpGetCurrentUserName());
    auto singleInstance = std::make_unique<ZNRLocalCommunication>(instanceName);
    singleInstance->mpStartCommunication(ZNRLocalCommunicationModeAutomatic);
    if (singleInstance->mpGetRole() != ZNRLocalCommunicationRoleServer) {
        gpReportNoServerFolder(instanceName);
        gpExit();
    }

    LauncherOptions options;
    if (!gpReadCommandLine(argc, argv, options))
        gpExit();
    if (gpRefuseSystemUser(gpGetCurrentUserName()))
        gpExit();

    LauncherCore core(options.mEnableLogging, options.mLogLevel);
    TerminationSignals::mpSetStep("the event loop");
    if (!terminationSignals.mpIsRequested())
        QApplication::exec();

    // Nothing may log from the detector thread once the exit has destroyed the logging model.
    TerminationSignals::mpSetStep("the stop of the dongle detector");
    core.mpStopDetection();
    TerminationSignals::mpSetStep("the close of the single-instance server");
    singleInstance.reset();
    gpExit();
}
