#pragma once

#include "ZNRThread.h"

#include <QString>

#include <atomic>

class ZNRDesktop;

// The dongle detector: a thread that polls for the Dravenloop Button and reports its
// insertion (with the client executable's path) and its removal. Polling pauses, and the
// dongle's state stays as it was, while the console session is not the one active at the
// start, while the thread's desktop is not the input desktop and while the screen saver runs.
class ButtonDetector : public ZNRThread
{
    Q_OBJECT

public:
    static constexpr int kDefaultIntervalMs = 500;
    static constexpr int kPausedIntervalMs = 2000;
    static constexpr qint64 kSlowDetectionMs = 1000;

    explicit ButtonDetector(bool aRequireExecutable);
    // Stops the polling after the current pass and waits for the thread without a limit; an
    // exit meanwhile on another thread waits for it too.
    ~ButtonDetector() override;

    // Clears the stop flag and starts the thread. The process's exit (also one that Qt calls
    // while the detector runs) stops it the same way and waits for it, before the exit
    // destroys what a pass uses.
    void mpStart();
    // The sleep after each pass with detection allowed, from the next sleep on. Any thread.
    void mpSetInterval(int aIntervalMs);
    int mpGetInterval() const { return mIntervalMs.load(); }

signals:
    void sgButtonInserted(const QString &aApplicationPath);
    // Always emitted with false: the client is asked to exit only after the one-minute delay.
    void sgButtonRemoved(bool aKillClientImmediately);
    void sgNoLongerOnOriginalDesktop();
    void sgBackToOriginalDeskop();

protected:
    void run() override;

private:
    // Sets the stop flag and waits for the thread without a limit.
    void mpStopAndWait();
    // At exit: stops every detector whose thread was started and is not destroyed yet.
    static void mpStopAllAtExit();
    bool mpIsDetectionAllowed(const ZNRDesktop &acDesktop, const QString &acInitialSession);
    void mpUpdateDetectionAllowed(bool aAllowed);
    void mpDetectionPass(const QString &acExeName, QString &aPath);
    bool mpDetect(const QString &acExeName, QString &aPath);

    bool mButtonPresent;
    // Whether detection is allowed: input desktop, own session in front, no screen saver.
    bool mOnInputDesktop;
    std::atomic<bool> mStopRequested;
    std::atomic<int> mIntervalMs;
    bool mRequireExecutable;
};
