#include "LogRecorder.h"
#include "ZNRThread.h"

#include <QSemaphore>
#include <QtTest>

namespace {
// Works until it is asked to stop; tells the test when it has begun.
class InterruptibleThread : public ZNRThread
{
public:
    explicit InterruptibleThread(QSemaphore *apStarted) : ZNRThread("Interruptible"), mStarted(apStarted) {}

protected:
    void run() override
    {
        mStarted->release();
        while (!isInterruptionRequested())
            QThread::msleep(2);
    }

private:
    QSemaphore *mStarted;
};

// Returns from run() at once.
class ShortThread : public ZNRThread
{
public:
    ShortThread() : ZNRThread("Short") {}

protected:
    void run() override {}
};

const QString kRunningLine =
    QStringLiteral("[ZNRThread::~ZNRThread] Thread <<%1>> is deleted while it is still running!");
} // namespace

class TestZNRThread : public QObject
{
    Q_OBJECT

private slots:
    void init() { mRecorder = LogRecorder::mpAttach(); }
    void cleanup() { mRecorder->mpDetach(); }

    void notStartedIsSilentAndUnnamed()
    {
        auto *thread = new ZNRThread("ButtonDetector");
        QVERIFY(thread->objectName().isEmpty());
        QCOMPARE(QByteArray(thread->metaObject()->className()), QByteArray("QThread"));
        delete thread;
        QVERIFY(mRecorder->mItems.isEmpty());
    }

    void finishedIsSilent()
    {
        ShortThread thread;
        thread.start();
        QVERIFY(thread.wait(5000));
        QVERIFY(mRecorder->mItems.isEmpty());
    }

    // A plain ZNRThread runs an event loop; deleting it while that runs logs once and ends
    // the thread instead of aborting the process.
    void runningEventLoopLogsOnceAndSurvives()
    {
        auto *thread = new ZNRThread("ButtonDetector");
        QSignalSpy started(thread, &QThread::started);
        thread->start();
        QTRY_VERIFY_WITH_TIMEOUT(thread->isRunning() && started.count() == 1, 5000);
        delete thread;
        QCOMPARE(mRecorder->mpMessages(TQLogLevelError), QStringList{kRunningLine.arg("ButtonDetector")});
        QCOMPARE(mRecorder->mItems.size(), 1);
        QCOMPARE(mRecorder->mItems.first().mpGetClassId(), qint64(0));
    }

    void runningWorkLogsOnceAndSurvives()
    {
        QSemaphore started;
        auto *thread = new InterruptibleThread(&started);
        thread->start();
        QVERIFY(started.tryAcquire(1, 5000));
        delete thread;
        QCOMPARE(mRecorder->mpMessages(TQLogLevelError), QStringList{kRunningLine.arg("Interruptible")});
    }

    // Items logged inside the thread carry an empty thread name: the name is not the object's.
    void itemsFromInsideCarryNoThreadName()
    {
        ZNRThread thread("Named");
        // Runs in the new thread, before its event loop starts.
        connect(&thread, &QThread::started, [] {
            TQLoggerModel::mpGetInstance(QString())->mpLog(TQLogLevelInfo, "inside", 0);
            QThread::currentThread()->quit();
        });
        thread.start();
        QVERIFY(thread.wait(5000));
        QTRY_COMPARE_WITH_TIMEOUT(mRecorder->mItems.size(), 1, 5000);
        QCOMPARE(mRecorder->mItems.first().mpGetMessage(), QString("inside"));
        QVERIFY(mRecorder->mItems.first().mpGetThreadName().isEmpty());
    }

private:
    LogRecorder *mRecorder = nullptr;
};

QTEST_GUILESS_MAIN(TestZNRThread)
#include "tst_znrthread.moc"
