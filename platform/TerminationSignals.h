#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP end the program the normal way, whenever they come.
//
// mpBlock, called first thing in main before any thread exists, blocks the three signals in
// the main thread and so in every thread created afterwards: from then on none of them ends
// the process; they wait as pending signals. A TerminationSignals object then takes them into
// the event loop of the thread that created it (through a signalfd): sgTerminationRequested is
// emitted once the loop runs, for a signal that came before the object existed too.
//
// mpIgnoreBrokenPipes keeps a write to a pipe whose reader has gone (standard output into a
// pager or tee that was ended) from ending the process: the write fails instead.
//
// A child process inherits the blocked mask and the ignored SIGPIPE across exec:
// mpRestoreInChild undoes both in the child, before it runs another program.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Blocks the three signals in the calling thread; false when that failed.
    static bool mpBlock();
    // Ignores SIGPIPE for the whole process.
    static void mpIgnoreBrokenPipes();
    // Async-signal-safe: unblocks the three signals and gives SIGPIPE its default action again
    // (for a forked child before exec).
    static void mpRestoreInChild();

    // Blocks the signals in the calling thread as well (in case mpBlock was not called) and
    // watches for them. One object at a time.
    explicit TerminationSignals(QObject *apParent = nullptr);
    // Stops watching; the signals stay blocked, so one that comes during the shutdown that
    // follows cannot cut it short.
    ~TerminationSignals() override;

    // False when the signals could not be watched.
    bool mpIsActive() const { return mNotifier != nullptr; }
    // Whether one of the signals has been taken in.
    bool mpIsRequested() const { return mRequested; }

signals:
    void sgTerminationRequested(int aSignal);

private slots:
    void mpOnReadable();

private:
    int mFd = -1;
    bool mRequested = false;
    QSocketNotifier *mNotifier = nullptr;
};
