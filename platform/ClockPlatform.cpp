#include "ClockPlatform.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace {
class SystemClockPlatform : public ClockPlatform
{
public:
    SystemClockPlatform() { mTimer.start(); }
    qint64 mpGetMonotonicMs() override { return mTimer.elapsed(); }
    void mpSleepMs(unsigned long aMilliseconds) override { QThread::msleep(aMilliseconds); }

private:
    QElapsedTimer mTimer;
};

std::atomic<ClockPlatform *> sgInstalledClockPlatform{nullptr};
} // namespace

ClockPlatform::~ClockPlatform() = default;

ClockPlatform *ClockPlatform::mpGet()
{
    if (ClockPlatform *installed = sgInstalledClockPlatform.load())
        return installed;
    static SystemClockPlatform systemClock;
    return &systemClock;
}

void ClockPlatform::mpSet(ClockPlatform *apPlatform)
{
    sgInstalledClockPlatform.store(apPlatform);
}
