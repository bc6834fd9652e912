#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

class ButtonDetector;
class QTimer;
class TQConsoleLogger;
class TQLoggerFile;

// The launcher's controller. Attaches the log outputs, logs the start-up banner, starts the
// dongle detector, starts the client when the dongle is inserted (unless Keyward runs) and
// asks the client to exit 60 s after the dongle is removed. It never ends, waits for or
// restarts the client itself.
class LauncherCore : public QObject
{
    Q_OBJECT

public:
    static constexpr int kKillDelayMs = 60000;
    static constexpr int kIntervalAfterInsertionMs = 3000;

    LauncherCore(bool aEnableLogging, int aLogLevel);
    // Stops the timer and the detector, kills the client and removes the log outputs.
    ~LauncherCore() override;

    // Stops the detector thread and waits for it, so that nothing logs any more from there;
    // called before the program's exit, which otherwise leaves the core alive.
    void mpStopDetection();
    // The detector's polling interval in milliseconds; 0 once detection has stopped.
    int mpGetPollingInterval() const;

private slots:
    // Probes for Keyward by starting a local server under Keyward's name: only when that
    // succeeds (nobody holds the name) is the client started.
    void mpOnButtonInserted(const QString &aApplicationPath);
    void mpOnButtonRemoved(bool aKillClientImmediately);
    void mpOnProcessFinished(int aExitCode, QProcess::ExitStatus aExitStatus);
    // Kills nothing: sends "exit" to the client's local server, if one is listening.
    void mpOnKillApplicationTimeout();

private:
    // A client that could not be started (missing, not executable) is said at Error level with
    // QProcess's reason; its other errors come with its end (mpOnProcessFinished). Connected by
    // member pointer, not a slot: the meta-object keeps the four slots above.
    void mpOnProcessError(QProcess::ProcessError aError);
    void mpAttachLogOutputs();
    void mpLogStartupBanner();
    void mpReadClientPathOverride();
    void mpLaunchClient(const QString &aPath, bool aNoVersionCheck);

    std::unique_ptr<ButtonDetector> mButtonDetector;
    std::unique_ptr<QProcess> mClientProcess;
    TQLoggerFile *mFileLogger = nullptr;       // belongs to the logging model once attached
    TQConsoleLogger *mConsoleLogger = nullptr; // belongs to the logging model once attached
    bool mEnableLogging;
    int mLogLevel;
    QTimer *mKillTimer = nullptr; // child of the core
    QString mClientPathOverride;
};
