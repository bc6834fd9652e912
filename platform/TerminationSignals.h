#pragma once

#include <QObject>

class QSocketNotifier;

// Requests from outside to end the program (on Linux SIGTERM, SIGINT and SIGHUP) end it the
// normal way, whenever they come.
//
// mpBlock, called first thing in main before any thread exists, holds the requests back in the
// main thread and so in every thread created afterwards: from then on none of them ends the
// process; they wait. A TerminationSignals object then takes them into the event loop of the
// thread that created it: sgTerminationRequested is emitted once the loop runs, for a request
// that came before the object existed too.
//
// mpIgnoreBrokenPipes keeps a write to a pipe whose reader has gone (standard output into a
// pager or tee that was ended) from ending the process: the write fails instead.
//
// A child process inherits both settings: mpRestoreInChild undoes them in the child, before it
// runs another program.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Holds the requests back in the calling thread; false when that failed.
    static bool mpBlock();
    // Makes a write to a broken pipe fail instead of ending the process, for the whole process.
    static void mpIgnoreBrokenPipes();
    // Async-signal-safe: lets the requests through again and gives a broken pipe its default
    // effect (for a new child process before it runs another program).
    static void mpRestoreInChild();

    // Holds the requests back in the calling thread as well (in case mpBlock was not called)
    // and watches for them. One object at a time.
    explicit TerminationSignals(QObject *apParent = nullptr);
    // Stops watching; the requests stay held back, so one that comes during the shutdown that
    // follows cannot cut it short.
    ~TerminationSignals() override;

    // False when the requests could not be watched.
    bool mpIsActive() const { return mNotifier != nullptr; }
    // Whether a request has been taken in.
    bool mpIsRequested() const { return mRequested; }

signals:
    // aSignal: the system's number of the request (on Linux the signal's).
    void sgTerminationRequested(int aSignal);

private slots:
    void mpOnReadable();

private:
    bool mRequested = false;
    // Tells the event loop that a request waits (made by the system's implementation).
    QSocketNotifier *mNotifier = nullptr;
};
