#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPixmap>
#include <QVector>

#include <functional>

class QTimer;

// Plays a sequence of frames by the time elapsed since its start, forward or in reverse, once
// or looping. Each time-out of its timer that moves the frame emits sgFrameChanged; the end of
// a sequence that does not loop emits sgSequenceFinished and stops the timer.
class ImageSequence : public QObject
{
    Q_OBJECT

public:
    // The source of the milliseconds elapsed since the start; tests inject their own.
    using Clock = std::function<qint64()>;

    // An interval of 0 ms is taken as 1 ms.
    ImageSequence(const QVector<QPixmap> &acFrames, quint32 aFrameIntervalMs, bool aLoop,
                  bool aReverse, QObject *apParent = nullptr);

    // Starts from the first frame with the elapsed time at 0.
    void mpStart();
    void mpStop();
    bool mpIsRunning() const;

    quint32 mpGetCurrentFrameIndex() const { return mCurrentFrameIndex; }
    // The frame to show; a null pixmap when there are no frames.
    QPixmap mpGetCurrentFrame() const;
    quint32 mpGetFrameInterval() const { return mFrameInterval; }
    int mpGetFrameCount() const { return mFrames.size(); }

    void mpSetClock(const Clock &acClock);

signals:
    void sgFrameChanged();
    void sgSequenceFinished();

public slots:
    void mpOnTimeout();

private:
    quint32 mpGetElapsedMs() const;
    void mpStepReverse(quint32 aFrameNumber);
    void mpStepForward(quint32 aFrameNumber);
    void mpFinish();

    bool mLoop;
    bool mReverse;
    QVector<QPixmap> mFrames;
    quint32 mCurrentFrameIndex = 0;
    quint32 mFrameInterval;
    QTimer *mpTimer;
    QElapsedTimer mElapsedTimer;
    Clock mClock;
};
