#pragma once

#include <QString>
#include <QThread>

// Base class of the framework's worker threads: a QThread with a name of its own (not its
// object name) that reports being destroyed while it still runs. Derived classes start the
// thread, do their work in run() and stop and wait for it in their own destructor.
class ZNRThread : public QThread
{
public:
    // How long the destructor of a still running thread waits for it to end after asking it
    // to stop, before it has to cut it off.
    static constexpr unsigned long kStopWaitMs = 5000;

    explicit ZNRThread(QString aName);
    ~ZNRThread() override;

private:
    void mpEndRunningThread();

    QString mName;
};
