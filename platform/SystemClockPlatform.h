#pragma once

#include "ClockPlatform.h"

#include <QElapsedTimer>

// The clock as Qt gives it on every system: QElapsedTimer's monotonic clock, the wall clock of
// QDateTime and QThread's sleep.
class SystemClockPlatform : public ClockPlatform
{
public:
    SystemClockPlatform();
    qint64 mpGetMonotonicMs() override;
    qint64 mpGetEpochMs() override;
    void mpSleepMs(unsigned long aMilliseconds) override;

private:
    QElapsedTimer mTimer;
};
