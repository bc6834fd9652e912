#pragma once

#include <QtGlobal>

// The monotonic clock and the sleep of the calling thread, as the polling loops use them.
class ClockPlatform
{
public:
    virtual ~ClockPlatform();

    // The installed clock: the system's unless a test installed another.
    // mpSet(nullptr) goes back to the system's.
    static ClockPlatform *mpGet();
    static void mpSet(ClockPlatform *apPlatform);

    // Milliseconds on a monotonic clock with an arbitrary origin.
    virtual qint64 mpGetMonotonicMs() = 0;
    // Blocks the calling thread for aMilliseconds.
    virtual void mpSleepMs(unsigned long aMilliseconds) = 0;
};
