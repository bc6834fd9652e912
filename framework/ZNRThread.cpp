#include "ZNRThread.h"

#include "TQLoggerModel.h"

ZNRThread::ZNRThread(QString aName) : QThread(nullptr), mName(std::move(aName))
{
}

ZNRThread::~ZNRThread()
{
    if (!isRunning())
        return;
    TQLoggerModel::mpGetInstance(QString())
        ->mpLog(TQLogLevelError,
                QString("[ZNRThread::~ZNRThread] Thread <<%1>> is deleted while it is still running!")
                    .arg(mName),
                0);
    mpEndRunningThread();
}

// Destroying a running QThread aborts the whole process, so the thread has to end first. It
// is asked to stop (interruption request, end of its event loop) and given a while to do so;
// only a thread that ignores both is cut off.
void ZNRThread::mpEndRunningThread()
{
    requestInterruption();
    quit();
    if (wait(kStopWaitMs))
        return;
    terminate();
    wait();
}
