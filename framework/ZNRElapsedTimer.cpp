/*
 * Both reads take the clock's current milliseconds minus the stored start; a timer that was never
 * started reports 0.
 */
#include "ZNRElapsedTimer.h"

qint64 ZNRElapsedTimer::mpRestart()
{
    const qint64 now = mClock->mpGetMonotonicMs();
    const qint64 elapsed = mpIsValid() ? now - mStart : 0;
    mStart = now;
    return elapsed;
}

qint64 ZNRElapsedTimer::mpElapsed() const
{
    return mpIsValid() ? mClock->mpGetMonotonicMs() - mStart : 0;
}
