#pragma once

#include "PlatformSeam.h"

#include <QtGlobal>

// The monotonic clock and the sleep of the calling thread, as the polling loops use them.
class ClockPlatform : public PlatformSeam<ClockPlatform>
{
public:
    virtual ~ClockPlatform();

    // Milliseconds on a monotonic clock with an arbitrary origin.
    virtual qint64 mpGetMonotonicMs() = 0;
    // Blocks the calling thread for aMilliseconds.
    virtual void mpSleepMs(unsigned long aMilliseconds) = 0;
};

// The system's own implementation: SystemClockPlatform.
template <>
ClockPlatform &PlatformSeam<ClockPlatform>::mpSystem();
