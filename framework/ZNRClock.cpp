/*
 * Supplies the default clock and the two ZNRElapsedTimer methods that read whichever clock a timer
 * holds. The default clock's monotonic zero is the moment mpSystem first builds it, and its epoch
 * time comes from QDateTime.
 */
#include "ZNRClock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace {
class ZNRSystemClock : public ZNRClock
{
public:
    ZNRSystemClock() { mReference.start(); }
    qint64 mpMonotonicMs() const override { return mReference.elapsed(); }
    qint64 mpEpochMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

private:
    QElapsedTimer mReference;
};
} // namespace

ZNRClock::~ZNRClock() = default;

ZNRClock *ZNRClock::mpSystem()
{
    // Created once, thread-safely, and kept for the whole run.
    static ZNRSystemClock *sClock = new ZNRSystemClock;
    return sClock;
}

qint64 ZNRElapsedTimer::mpRestart()
{
    const qint64 now = mClock->mpMonotonicMs();
    // A timer that was never started reports 0 rather than a difference from the invalid marker.
    // For example, a start at 1000 and now at 1250 give 250.
    const qint64 elapsed = mpIsValid() ? now - mStart : 0;
    mStart = now;
    return elapsed;
}

qint64 ZNRElapsedTimer::mpElapsed() const
{
    return mpIsValid() ? mClock->mpMonotonicMs() - mStart : 0;
}
