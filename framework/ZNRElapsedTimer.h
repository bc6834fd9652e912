#pragma once

#include "ClockPlatform.h"

#include <QtGlobal>

#include <limits>

// An elapsed-time counter on the process's clock (ClockPlatform: the system's, or a test's
// installed one), in the manner of QElapsedTimer. The clock is the one installed when the
// timer is made.
class ZNRElapsedTimer
{
public:
    ZNRElapsedTimer() : mClock(ClockPlatform::mpGet()) {}

    void mpStart() { mStart = mClock->mpGetMonotonicMs(); }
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
    ClockPlatform *mClock;
    qint64 mStart = kInvalid;
};
