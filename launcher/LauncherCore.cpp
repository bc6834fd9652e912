/*
 * Drives the client's lifecycle from dongle events. The constructor attaches the log outputs, logs
 * the banner, reads the client path override, then wires up the detector, the client process and a
 * single-shot kill timer. On insertion a probe claims the other application's instance name; only
 * if that succeeds is the timer stopped, polling slowed and the client started. Removal either
 * starts the 60 s timer or sends "exit" at once; the timeout sends "exit" to the client's local
 * server. The detector may be gone after mpStopDetection, so every use checks the pointer.
 */
#include "LauncherCore.h"

#include "ButtonDetector.h"
#include "ClientProcess.h"
#include "OperatingSystemPlatform.h"
#include "ProductConstants.h"
#include "TQConsoleLogger.h"
#include "TQLogEscape.h"
#include "TQLoggerFile.h"
#include "TQLoggerItem.h"
#include "TQLoggerModel.h"
#include "UserPlatform.h"
#include "ZNRLocalCommunication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {
// When this holds a path, that client is started with -noversioncheck in place of the path the
// detector reports.
const char *const kClientPathVariable = "DRAVENLOOP_LAUNCHER_CLIENT_PATH";

// The folder of the log file: the application's data folder below $XDG_DATA_HOME or
// ~/.local/share, as Qt gives it. Without HOME (a service's bare environment) Qt would take
// "/" for the home; the home folder of the user's account is taken instead.
QString gpLogFolder()
{
    QString home;
    // Qt's location is used when XDG_DATA_HOME or HOME is non-empty, or the account's home cannot
    // be found. Example: both unset and home "/home/ann" gives
    // "/home/ann/.local/share/<organization>/<application>". main sets these names before it
    // builds the core.
    if (!qEnvironmentVariableIsEmpty("XDG_DATA_HOME") || !qEnvironmentVariableIsEmpty("HOME")
        || !UserPlatform::mpGet()->mpGetHomeFolder(home))
        return QStandardPaths::standardLocations(QStandardPaths::DataLocation).value(0);
    return QDir(home).filePath(QStringLiteral(".local/share/%1/%2")
                                   .arg(QCoreApplication::organizationName(),
                                        QCoreApplication::applicationName()));
}
} // namespace

LauncherCore::LauncherCore(bool aEnableLogging, int aLogLevel)
    : QObject(nullptr), mEnableLogging(aEnableLogging), mLogLevel(aLogLevel)
{
    // The outputs are attached first so that the banner and the override lines reach them.
    mpAttachLogOutputs();
    mpLogStartupBanner();
    mpReadClientPathOverride();

    // The detector is told whether no override path is set.
    mButtonDetector = std::make_unique<ButtonDetector>(mClientPathOverride.isEmpty());
    mButtonDetector->mpSetInterval(ButtonDetector::kDefaultIntervalMs);
    connect(mButtonDetector.get(), &ButtonDetector::sgButtonInserted, this,
            &LauncherCore::mpOnButtonInserted, Qt::AutoConnection);
    connect(mButtonDetector.get(), &ButtonDetector::sgButtonRemoved, this,
            &LauncherCore::mpOnButtonRemoved, Qt::AutoConnection);
    // Started only after both connections, since a signal sent before connect would reach no slot.
    mButtonDetector->mpStart();

    mClientProcess = std::make_unique<ClientProcess>();
    // The client's output is never read: it goes nowhere rather than into pipes that would
    // fill the launcher's memory and, once the launcher has ended, end the client on its next
    // write (SIGPIPE).
    mClientProcess->setStandardOutputFile(QProcess::nullDevice());
    mClientProcess->setStandardErrorFile(QProcess::nullDevice());
    connect(mClientProcess.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
            this, &LauncherCore::mpOnProcessFinished, Qt::AutoConnection);
    connect(mClientProcess.get(), &QProcess::errorOccurred, this, &LauncherCore::mpOnProcessError,
            Qt::AutoConnection);

    // Parented to the core, so Qt deletes it with the core.
    mKillTimer = new QTimer(this);
    mKillTimer->setSingleShot(true);
    mKillTimer->setInterval(kKillDelayMs);
    // A coarse timer may fire up to 5 % (3 s) early: a re-insertion at 58 s would come too late.
    mKillTimer->setTimerType(Qt::PreciseTimer);
    connect(mKillTimer, &QTimer::timeout, this, &LauncherCore::mpOnKillApplicationTimeout,
            Qt::AutoConnection);
}

LauncherCore::~LauncherCore()
{
    // The timer and the detector go first so that no slot runs against a client process that is
    // being destroyed.
    mKillTimer->stop();
    mButtonDetector.reset();
    mClientProcess->kill();
    mClientProcess.reset();
    // The same default model that mpAttachLogOutputs used. mFileLogger stays null when logging is
    // off, hence the check below.
    TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString());
    model->mpRemoveObserver(mConsoleLogger);
    if (mFileLogger != nullptr)
        model->mpRemoveObserver(mFileLogger);
}

void LauncherCore::mpStopDetection()
{
    mButtonDetector.reset();
}

int LauncherCore::mpGetPollingInterval() const
{
    // Zero once mpStopDetection has reset the detector.
    return mButtonDetector ? mButtonDetector->mpGetInterval() : 0;
}

void LauncherCore::mpAttachLogOutputs()
{
    TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString());
    if (mEnableLogging) {
        const QDir folder(gpLogFolder());
        // Missing parent folders are created; a failure here is not checked.
        QDir().mkpath(folder.path());
        // Created at Debug and then narrowed to the level from the command line.
        mFileLogger = new TQLoggerFile(folder.absoluteFilePath(QStringLiteral("service.log")),
                                       TQLogLevelDebug, 0, 0, true);
        mFileLogger->mpSetLevel(mLogLevel);
        model->mpAddObserver(mFileLogger, true);
    }
    // The console output is attached whether or not file logging is on, and it passes every level.
    mConsoleLogger = new TQConsoleLogger;
    mConsoleLogger->mpSetLevel(TQLogLevelDebug);
    model->mpAddObserver(mConsoleLogger, true);
}

void LauncherCore::mpLogStartupBanner()
{
    gpLog(TQLogLevelInfo, QStringLiteral("Dravenloop Launcher started."));
    gpLog(TQLogLevelInfo, QStringLiteral("============================"));
    gpLog(TQLogLevelInfo,
          QStringLiteral("VERSION:%1").arg(QString::fromLatin1(ProductConstants::ProductVersion)));
    gpLog(TQLogLevelInfo, QStringLiteral("BUILD:%1 %2").arg(QStringLiteral(__DATE__),
                                                            QStringLiteral(__TIME__)));
    gpLog(TQLogLevelInfo, QStringLiteral("CPU CORES:%1").arg(QThread::idealThreadCount()));
    gpLog(TQLogLevelInfo, QStringLiteral("OS VERSION:%1")
                              .arg(OperatingSystemPlatform::mpGet()->mpGetOperatingSystemName()));
}

void LauncherCore::mpReadClientPathOverride()
{
    // An unset variable and one set to "" both read as empty here, and both mean no override.
    mClientPathOverride =
        QProcessEnvironment::systemEnvironment().value(kClientPathVariable, QString());
    if (mClientPathOverride.isEmpty()) {
        gpLog(TQLogLevelInfo,
              QStringLiteral("The env variable DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set."));
        return;
    }
    gpLog(TQLogLevelInfo, QStringLiteral("The env variable DRAVENLOOP_LAUNCHER_CLIENT_PATH is "
                                         "set. Client will be loaded from %1.")
                              .arg(gpEscapeForLog(mClientPathOverride)));
    // A missing path is only logged; the override is still used, and the failed start is then
    // reported by mpOnProcessError.
    if (!QFile::exists(mClientPathOverride))
        gpLog(TQLogLevelError, QStringLiteral("The path %1 does not exist.")
                                       .arg(gpEscapeForLog(mClientPathOverride)));
}

void LauncherCore::mpOnButtonInserted(const QString &aApplicationPath)
{
    // If a server with this name can be started, no instance of the other application holds it.
    // The probe is destroyed on return, which frees the name again.
    ZNRLocalCommunication probe(QString::fromLatin1(ProductConstants::KeywardInstanceName));
    probe.mpStartCommunication(ZNRLocalCommunicationModeAutomatic);
    if (probe.mpGetRole() != ZNRLocalCommunicationRoleServer) {
        gpLog(TQLogLevelInfo, QStringLiteral("Dravenloop Button was inserted. Not launching the "
                                             "client because an instance of Keyward is running."));
        return;
    }
    gpLog(TQLogLevelDebug,
          QStringLiteral("Dravenloop Button was inserted. Launching client process."));
    // Stopping the timer means that a re-insertion within the 60 s cancels the pending "exit".
    mKillTimer->stop();
    if (mButtonDetector)
        mButtonDetector->mpSetInterval(kIntervalAfterInsertionMs);
    // The override wins over the detector's path. With neither, nothing is started.
    if (!mClientPathOverride.isEmpty())
        mpLaunchClient(mClientPathOverride, true);
    else if (!aApplicationPath.isEmpty())
        mpLaunchClient(aApplicationPath, false);
}

void LauncherCore::mpLaunchClient(const QString &aPath, bool aNoVersionCheck)
{
    // The client runs in its own folder, e.g. "/media/x/dir/Client" runs in "/media/x/dir".
    mClientProcess->setWorkingDirectory(QFileInfo(aPath).absolutePath());
    QStringList arguments;
    if (aNoVersionCheck)
        arguments << QStringLiteral("-noversioncheck");
    if (mEnableLogging) {
        // The same level name that is logged is handed to the client, so both log alike.
        const QString levelName = gpLogLevelToString(mLogLevel);
        gpLog(TQLogLevelDebug,
              QStringLiteral("Launching process %1 with logging enabled at level '%2'.")
                  .arg(gpEscapeForLog(aPath), levelName));
        arguments << QStringLiteral("-enablelogging") << QStringLiteral("-loglevel") << levelName;
    } else {
        gpLog(TQLogLevelDebug,
              QStringLiteral("Launching client process %1.").arg(gpEscapeForLog(aPath)));
    }
    // The path is the program, never a command line to split: a blank in a volume label
    // must not choose what runs.
    mClientProcess->start(aPath, arguments, QIODevice::ReadWrite);
}

void LauncherCore::mpOnButtonRemoved(bool aKillClientImmediately)
{
    // The immediate path neither starts the timer nor changes the polling interval.
    if (aKillClientImmediately) {
        gpLog(TQLogLevelDebug, QStringLiteral("Launcher is no longer on active console session. "
                                              "Killing client process immediately."));
        mpOnKillApplicationTimeout();
        return;
    }
    gpLog(TQLogLevelDebug, QStringLiteral("Dravenloop Button was removed. Killing client process "
                                          "in 60 seconds (unless dongle is inserted again)."));
    // start() restarts a running timer, so a second removal restarts the full 60 s.
    mKillTimer->start();
    if (mButtonDetector)
        mButtonDetector->mpSetInterval(ButtonDetector::kDefaultIntervalMs);
}

void LauncherCore::mpOnProcessFinished(int aExitCode, QProcess::ExitStatus aExitStatus)
{
    Q_UNUSED(aExitStatus)
    gpLog(TQLogLevelDebug, QStringLiteral("Process finished. Exit code: %1").arg(aExitCode));
}

void LauncherCore::mpOnProcessError(QProcess::ProcessError aError)
{
    // Only a failed start is reported here; other errors are left out.
    if (aError != QProcess::FailedToStart)
        return;
    gpLog(TQLogLevelError, QStringLiteral("Launching client process %1 failed: %2.")
                               .arg(gpEscapeForLog(mClientProcess->program()),
                                    gpEscapeForLog(mClientProcess->errorString())));
}

void LauncherCore::mpOnKillApplicationTimeout()
{
    gpLog(TQLogLevelDebug, QStringLiteral("Exiting client process."));
    ZNRLocalCommunication client(QString::fromLatin1(ProductConstants::ClientInstanceName));
    // ClientOnly mode only connects and never becomes a server. With no client listening, nothing
    // is sent.
    if (client.mpStartCommunication(ZNRLocalCommunicationModeClientOnly))
        client.mpSendMessage(QStringLiteral("exit"));
}
