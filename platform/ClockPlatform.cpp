#include "ClockPlatform.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace {
class SystemClockPlatform : public ClockPlatform
{
public:
    SystemClockPlatform() { mTimer.start(); }
    qint64 mpGetMonotonicMs() override { return mTimer.elapsed(); }
    qint64 mpGetEpochMs() override { return QDateTime::currentMSecsSinceEpoch(); }
    void mpSleepMs(unsigned long aMilliseconds) override { QThread::msleep(aMilliseconds); }

private:
    QElapsedTimer mTimer;
};
} // namespace

ClockPlatform::~ClockPlatform() = default;

template <>
ClockPlatform &PlatformSeam<ClockPlatform>::mpSystem()
{
    static SystemClockPlatform platform;
    return platform;
}
