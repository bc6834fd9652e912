#pragma once

#include "ClockPlatform.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

// A clock that runs in steps set by the test. Each sleep is recorded, moves the clock on by
// its length and then waits until the test lets it end (mpAllow); after mpRelease every
// sleep waits its length divided by a factor, for real. mpAdvance moves the clock on, as a
// slow system call would, and the wall-clock time with it. Installs itself while it lives.
class FakeClockPlatform : public ClockPlatform
{
public:

    qint64 mpGetMonotonicMs() override
    {
        QMutexLocker locker(&mMutex);
        return mNow;
    }

    qint64 mpGetEpochMs() override
    {
        QMutexLocker locker(&mMutex);
        return mEpochMs;
    }
    void mpSetEpochMs(qint64 aMilliseconds)
    {
        QMutexLocker locker(&mMutex);
        mEpochMs = aMilliseconds;
    }

    void mpSleepMs(unsigned long aMilliseconds) override
    {
        QMutexLocker locker(&mMutex);
        mSleeps.append(aMilliseconds);
        mNow += qint64(aMilliseconds);
        mChanged.wakeAll();
        while (mPermits == 0 && mRealDivisor == 0)
            mChanged.wait(&mMutex);
        if (mPermits > 0) {
            --mPermits;
        } else {
            const unsigned long divisor = mRealDivisor;
            locker.unlock();
            QThread::msleep(aMilliseconds / divisor);
            locker.relock();
        }
        ++mCompletedSleeps;
        mChanged.wakeAll();
    }

    void mpAdvance(qint64 aMilliseconds)
    {
        QMutexLocker locker(&mMutex);
        mNow += aMilliseconds;
        mEpochMs += aMilliseconds;
    }

    // Lets aCount sleeps end.
    void mpAllow(int aCount)
    {
        QMutexLocker locker(&mMutex);
        mPermits += aCount;
        mChanged.wakeAll();
    }

    // From now on sleeps last their length divided by aDivisor, for real.
    void mpRelease(unsigned long aDivisor)
    {
        QMutexLocker locker(&mMutex);
        mRealDivisor = aDivisor;
        mChanged.wakeAll();
    }

    // Waits until the sleeper has begun aCount sleeps in all; false on time-out.
    bool mpWaitForSleeps(int aCount, int aTimeoutMs = 10000)
    {
        QMutexLocker locker(&mMutex);
        QDeadlineTimer deadline(aTimeoutMs);
        while (mSleeps.size() < aCount) {
            if (!mChanged.wait(&mMutex, deadline))
                return false;
        }
        return true;
    }

    QVector<unsigned long> mpSleeps()
    {
        QMutexLocker locker(&mMutex);
        return mSleeps;
    }

    int mpCompletedSleeps()
    {
        QMutexLocker locker(&mMutex);
        return mCompletedSleeps;
    }

private:
    QMutex mMutex;
    QWaitCondition mChanged;
    qint64 mNow = 100000;
    qint64 mEpochMs = 1700000000000;
    int mPermits = 0;
    unsigned long mRealDivisor = 0;
    int mCompletedSleeps = 0;
    QVector<unsigned long> mSleeps;
    const PlatformInstallation<ClockPlatform> mInstallation{this};
};
