#pragma once

#include <QObject>

class QSocketNotifier;

// Requests from outside to end the program (on Linux SIGTERM, SIGINT and SIGHUP) end it the
// normal way, whenever they come, and within a bound whatever the program waits for.
//
// mpStartWatch, called first thing in main before any thread exists, holds the requests back in
// the main thread and so in every thread created afterwards: from then on none of them ends the
// process by itself. It starts the thread that takes them: it hands each one to the event loop
// through a TerminationSignals object, which emits sgTerminationRequested once the loop runs
// (for a request that came before the object existed too). When the process has not ended
// kEndBoundMs after the first request (the main thread waits for something that never comes: a
// display that does not answer, a thread the exit waits for), the watch ends it: it calls the
// last words given to mpStartWatch, says on standard error which step of the program did not
// end in time (mpSetStep) and exits with code 0, without the exit's clean-up.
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
    // How long the normal end may take after the first request before the watch ends the process.
    static constexpr int kEndBoundMs = 5000;

    // Holds the requests back in the calling thread and starts the watch, once; later calls only
    // say whether it runs. apLastWords (may be null) runs in the watch's thread right before it
    // ends the process, and must not wait without a bound. When the watch cannot be started,
    // says so on standard error and lets the requests through again, so that they end the
    // process the default way; false then.
    static bool mpStartWatch(void (*apLastWords)());
    // What the main thread does now, as the watch names it when it does not end in time
    // ("the start", "the event loop", ...): a text that lives as long as the process.
    static void mpSetStep(const char *acStep);
    // Makes a write to a broken pipe fail instead of ending the process, for the whole process.
    static void mpIgnoreBrokenPipes();
    // Async-signal-safe: lets the requests through again and gives a broken pipe its default
    // effect (for a new child process before it runs another program).
    static void mpRestoreInChild();

    // Takes the requests into the calling thread's event loop; starts the watch (without last
    // words) where that has not been done. One object at a time; none when the watch could
    // not be started.
    explicit TerminationSignals(QObject *apParent = nullptr);
    // Stops taking requests into the loop; they stay held back, so one that comes during the
    // shutdown that follows cannot cut it short (the watch still bounds it).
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
