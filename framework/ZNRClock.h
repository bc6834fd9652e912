#pragma once

#include <QtGlobal>

#include <limits>

// The time sources of the framework's timing checks. The system clock serves by default; tests
// hand in a clock of their own so that time limits can be checked to the millisecond.
class ZNRClock
{
public:
    virtual ~ZNRClock();
    // Milliseconds on a clock that never goes back (its zero is arbitrary).
    virtual qint64 mpMonotonicMs() const = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual qint64 mpEpochMs() const = 0;

    // The process-wide system clock; never null.
    static ZNRClock *mpSystem();
    // apClock, or the system clock when apClock is null.
    static ZNRClock *mpOrSystem(ZNRClock *apClock) { return apClock ? apClock : mpSystem(); }
};

// An elapsed-time counter on a ZNRClock, in the manner of QElapsedTimer.
class ZNRElapsedTimer
{
public:
    explicit ZNRElapsedTimer(ZNRClock *apClock = nullptr) : mClock(ZNRClock::mpOrSystem(apClock)) {}

    void mpStart() { mStart = mClock->mpMonotonicMs(); }
    // Starts at a time read from this timer's clock before.
    void mpStartAt(qint64 aMonotonicMs) { mStart = aMonotonicMs; }
    // Starts anew; returns the milliseconds elapsed before (0 when not started).
    qint64 mpRestart();
    void mpInvalidate() { mStart = kInvalid; }
    bool mpIsValid() const { return mStart != kInvalid; }
    // Milliseconds since the last start; 0 when not started.
    qint64 mpElapsed() const;

private:
    static constexpr qint64 kInvalid = std::numeric_limits<qint64>::min();
    ZNRClock *mClock;
    qint64 mStart = kInvalid;
};
