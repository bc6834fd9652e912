/*
 * Picks the frame from the elapsed time divided by the frame interval, not by counting ticks, so
 * late ticks skip frames instead of drifting. The timer ticks at the interval or at 16 ms,
 * whichever is shorter. Each tick maps the frame number forward or backward, emits sgFrameChanged,
 * and at the end of a non-looping run calls mpFinish. mpFinish resets the index to 0, emits
 * sgSequenceFinished and stops the timer. mpSetClock replaces the elapsed timer as the time
 * source.
 */
#include "ImageSequence.h"

#include <QTimer>

#include <algorithm>

namespace {
// The timer ticks at about the display's refresh rate, faster for shorter frame intervals.
constexpr quint32 kMaxTickMs = 16;
}

ImageSequence::ImageSequence(const QVector<QPixmap> &acFrames, quint32 aFrameIntervalMs,
                             bool aLoop, bool aReverse, QObject *apParent)
    : QObject(apParent), mLoop(aLoop), mReverse(aReverse), mFrames(acFrames),
      mFrameInterval(std::max<quint32>(aFrameIntervalMs, 1)), mpTimer(new QTimer(this))
{
    // With a 40 ms interval the timer ticks every 16 ms; with 5 ms, every 5 ms.
    mpTimer->setInterval(int(std::min(mFrameInterval, kMaxTickMs)));
    connect(mpTimer, &QTimer::timeout, this, &ImageSequence::mpOnTimeout);
}

void ImageSequence::mpStart()
{
    mCurrentFrameIndex = 0;
    mElapsedTimer.start();
    mpTimer->start();
}

void ImageSequence::mpStop()
{
    mpTimer->stop();
}

bool ImageSequence::mpIsRunning() const
{
    return mpTimer->isActive();
}

QPixmap ImageSequence::mpGetCurrentFrame() const
{
    if (mCurrentFrameIndex >= quint32(mFrames.size()))
        return QPixmap();
    return mFrames.at(int(mCurrentFrameIndex));
}

void ImageSequence::mpSetClock(const Clock &acClock)
{
    mClock = acClock;
}

quint32 ImageSequence::mpGetElapsedMs() const
{
    // An injected clock wins over the elapsed timer; its 64-bit value is cut to 32 bits.
    return quint32(mClock ? mClock() : mElapsedTimer.elapsed());
}

void ImageSequence::mpOnTimeout()
{
    // Interval 100 ms and 250 ms elapsed give frame 2; if the index is already 2, nothing is
    // emitted.
    const quint32 frameNumber = mpGetElapsedMs() / mFrameInterval;
    if (frameNumber == mCurrentFrameIndex)
        return;
    // With no frames this ends the run at the first tick where the frame number is at least 1.
    if (mFrames.isEmpty()) {
        // Nothing to show or to loop over.
        mpFinish();
        return;
    }
    if (mReverse)
        mpStepReverse(frameNumber);
    else
        mpStepForward(frameNumber);
}

void ImageSequence::mpStepReverse(quint32 aFrameNumber)
{
    const qint64 count = mFrames.size();
    // With 5 frames: frame 1 gives index 4, frame 5 gives 0, and frame 7 gives -2, which is
    // clamped to 0.
    const qint64 index = count - qint64(aFrameNumber);
    // Frame number 0 would give the count itself, one past the last frame.
    mCurrentFrameIndex = quint32(std::clamp<qint64>(index, 0, count - 1));
    // Reaching index 0 ends a run that does not loop.
    if (mCurrentFrameIndex != 0 || mLoop)
        emit sgFrameChanged();
    else
        mpFinish();
}

void ImageSequence::mpStepForward(quint32 aFrameNumber)
{
    const quint32 count = quint32(mFrames.size());
    mCurrentFrameIndex = aFrameNumber;
    if (aFrameNumber < count) {
        emit sgFrameChanged();
    } else if (mLoop) {
        // With 4 frames, frame 6 wraps to index 2.
        mCurrentFrameIndex = aFrameNumber % count;
        emit sgFrameChanged();
    } else {
        mpFinish();
    }
}

void ImageSequence::mpFinish()
{
    mCurrentFrameIndex = 0;
    emit sgSequenceFinished();
    mpTimer->stop();
}
