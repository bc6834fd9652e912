#pragma once

#include "PlatformSeam.h"

#include <QtGlobal>

// The process's clock: the monotonic time and the sleep of the calling thread, as the polling
// loops use them, and the wall-clock time of the framework's connection checks.
class ClockPlatform : public PlatformSeam<ClockPlatform>
{
public:
    virtual ~ClockPlatform();

    // Milliseconds on a monotonic clock with an arbitrary origin.
    virtual qint64 mpGetMonotonicMs() = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual qint64 mpGetEpochMs() = 0;
    // Blocks the calling thread for aMilliseconds.
    virtual void mpSleepMs(unsigned long aMilliseconds) = 0;
};

// The system's own implementation: SystemClockPlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
ClockPlatform &PlatformSeam<ClockPlatform>::mpSystem();
