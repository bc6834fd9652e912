#include "ButtonDetector.h"

#include "ClockPlatform.h"
#include "DevicePlatform.h"
#include "DongleDetection.h"
#include "ProcessLifetime.h"
#include "ProductConstants.h"
#include "SessionPlatform.h"
#include "TQLogEscape.h"
#include "TQLoggerModel.h"
#include "ZNRDesktop.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cstdlib>

namespace {
// The detectors whose thread was started, for the exit. Never destroyed, so that the exit
// finds them whatever it has destroyed before.
struct StartedDetectors
{
    QMutex mMutex;
    QSet<ButtonDetector *> mDetectors;
};

StartedDetectors &gpStartedDetectors()
{
    static ProcessLifetime<StartedDetectors> sStarted([] { return StartedDetectors(); });
    return *sStarted;
}
} // namespace

ButtonDetector::ButtonDetector(bool aRequireExecutable)
    : ZNRThread(QStringLiteral("ButtonDetector")),
      mButtonPresent(false),
      mOnInputDesktop(false),
      mStopRequested(false),
      mIntervalMs(kDefaultIntervalMs),
      mRequireExecutable(aRequireExecutable)
{
}

// The detector leaves the exit's set only once its thread has ended: an exit on another thread
// during the wait still finds it and waits for the same thread (two waits are fine). That exit
// holds the set while it waits, so the detector leaves it, and is destroyed, only after.
ButtonDetector::~ButtonDetector()
{
    mpStopAndWait();
    StartedDetectors &started = gpStartedDetectors();
    QMutexLocker locker(&started.mMutex);
    started.mDetectors.remove(this);
}

void ButtonDetector::mpStart()
{
    // The exit runs its handlers and destroys the statics in the reverse order of their making.
    // What a pass uses is made before the thread starts (Qt's statics, made while the
    // application started; the logging model, which ignores calls once it is gone) or in the
    // thread and never destroyed (the platform's backends): registered here, the stop runs
    // before anything a pass uses is destroyed.
    static const bool sStopsAtExit = std::atexit(&ButtonDetector::mpStopAllAtExit) == 0;
    Q_UNUSED(sStopsAtExit);
    {
        StartedDetectors &started = gpStartedDetectors();
        QMutexLocker locker(&started.mMutex);
        started.mDetectors.insert(this);
    }
    mStopRequested = false;
    start(QThread::InheritPriority);
}

void ButtonDetector::mpStopAndWait()
{
    mStopRequested = true;
    wait();
}

// The set stays locked until every thread has ended: no detector leaves it meanwhile.
void ButtonDetector::mpStopAllAtExit()
{
    StartedDetectors &started = gpStartedDetectors();
    QMutexLocker locker(&started.mMutex);
    for (ButtonDetector *detector : qAsConst(started.mDetectors))
        detector->mpStopAndWait();
}

void ButtonDetector::mpSetInterval(int aIntervalMs)
{
    mIntervalMs = aIntervalMs;
}

void ButtonDetector::run()
{
    ZNRDesktop desktop;
    const QString initialSession = SessionPlatform::mpGet()->mpGetActiveConsoleSessionId();
    const QString exeName = QString::fromLatin1(ProductConstants::WindowsClientExecutable);
    QString path;
    ClockPlatform *clock = ClockPlatform::mpGet();
    while (!mStopRequested) {
        const bool allowed = mpIsDetectionAllowed(desktop, initialSession);
        mpUpdateDetectionAllowed(allowed);
        if (!allowed) {
            clock->mpSleepMs(kPausedIntervalMs);
            continue;
        }
        mpDetectionPass(exeName, path);
        clock->mpSleepMs(static_cast<unsigned long>(mIntervalMs.load()));
    }
}

// Same console session, on the input desktop and no screen saver. Every question is asked on
// every pass.
bool ButtonDetector::mpIsDetectionAllowed(const ZNRDesktop &acDesktop,
                                          const QString &acInitialSession)
{
    SessionPlatform *session = SessionPlatform::mpGet();
    const bool sameSession = session->mpGetActiveConsoleSessionId() == acInitialSession;
    const bool onInputDesktop = acDesktop.mfIsRunningOnInputDesktop();
    const bool screenSaverRunning = session->mpIsScreenSaverRunning();
    if (screenSaverRunning)
        gpLog(TQLogLevelDebug, QStringLiteral("Screen saver is detected as running."));
    return sameSession && onInputDesktop && !screenSaverRunning;
}

void ButtonDetector::mpUpdateDetectionAllowed(bool aAllowed)
{
    if (aAllowed == mOnInputDesktop)
        return;
    mOnInputDesktop = aAllowed;
    if (aAllowed) {
        gpLog(TQLogLevelDebug, QStringLiteral("The executable is running on the input desktop."));
        emit sgBackToOriginalDeskop();
    } else {
        gpLog(TQLogLevelDebug, QStringLiteral("The executable is not running on the input desktop."));
        emit sgNoLongerOnOriginalDesktop();
    }
}

// One detection with the product identifier and, when that finds nothing, the alternative.
bool ButtonDetector::mpDetect(const QString &acExeName, QString &aPath)
{
    const QString vendor = QString::fromLatin1(ProductConstants::DongleVendor);
    const QString vendorId = QString::fromLatin1(ProductConstants::DongleUsbVendorId);
    const QString product = QString::fromLatin1(ProductConstants::DongleProduct);
    bool found = gpDetectDevice(vendor, vendorId, product,
                                QString::fromLatin1(ProductConstants::DongleUsbProductId),
                                acExeName, aPath, mRequireExecutable);
    if (!found) {
        found = gpDetectDevice(vendor, vendorId, product,
                               QString::fromLatin1(ProductConstants::DongleUsbProductIdAlternative),
                               acExeName, aPath, mRequireExecutable);
    }
    return found;
}

// The slow-pass line keeps the tag "[ButtonDetector::run]": the pass was once part of run().
void ButtonDetector::mpDetectionPass(const QString &acExeName, QString &aPath)
{
    ClockPlatform *clock = ClockPlatform::mpGet();
    const qint64 start = clock->mpGetMonotonicMs();
    bool found = false;
    {
        const DevicePass pass; // both calls answer from one reading of the system
        found = mpDetect(acExeName, aPath);
    }
    const qint64 elapsed = clock->mpGetMonotonicMs() - start;
    if (elapsed > kSlowDetectionMs) {
        gpLog(TQLogLevelWarn,
              QStringLiteral("[ButtonDetector::run] gpDetectDevice took %1 ms.").arg(elapsed));
    }
    // A dongle present only through its USB device (empty path) is never reported inserted.
    if (found == mButtonPresent || (found && aPath.isEmpty()))
        return;
    mButtonPresent = found;
    if (found) {
        gpLog(TQLogLevelDebug,
              QStringLiteral("Button detector has detected that button is inserted - path %1.")
                  .arg(gpEscapeForLog(aPath)));
        emit sgButtonInserted(aPath);
    } else {
        gpLog(TQLogLevelDebug, QStringLiteral("Button detector has detected that button is removed."));
        emit sgButtonRemoved(false);
    }
}
