/*
 * Implements the clock on Qt. The monotonic time counts from when the object was built, the epoch
 * time is the wall clock, and sleeping blocks the calling thread.
 */
#include "SystemClockPlatform.h"

#include <QDateTime>
#include <QThread>

SystemClockPlatform::SystemClockPlatform()
{
    // Starts the timer here, so mpGetMonotonicMs counts milliseconds from construction on.
    mTimer.start();
}

qint64 SystemClockPlatform::mpGetMonotonicMs()
{
    return mTimer.elapsed();
}

qint64 SystemClockPlatform::mpGetEpochMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void SystemClockPlatform::mpSleepMs(unsigned long aMilliseconds)
{
    QThread::msleep(aMilliseconds);
}
