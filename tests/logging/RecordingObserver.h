#pragma once

#include "TQLoggerObserver.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <memory>

// What a recording observer saw. It outlives the observer, which the model deletes.
struct RecordJournal
{
    QMutex mutex;
    QStringList events;          // "init:<name>", "item:<message>", "final:<name>", "deleted:<name>"
    QList<TQLoggerItem> items;   // every item received, in order
    QStringList slotThreads;     // object name of the thread each slot ran in

    void mpAdd(const QString &acEvent)
    {
        QMutexLocker locker(&mutex);
        events << acEvent;
        slotThreads << QThread::currentThread()->objectName();
    }
    QStringList mpEvents()
    {
        QMutexLocker locker(&mutex);
        return events;
    }
    QList<TQLoggerItem> mpItems()
    {
        QMutexLocker locker(&mutex);
        return items;
    }
};

// A sink that records what reaches it. With a gate, every item waits for the gate to open.
class RecordingObserver : public TQLoggerObserver
{
public:
    RecordingObserver(int aLevel, const QString &acName, std::shared_ptr<RecordJournal> apJournal,
                      QSemaphore *apGate = nullptr)
        : TQLoggerObserver(aLevel, acName), mJournal(std::move(apJournal)), mGate(apGate)
    {
    }
    ~RecordingObserver() override { mJournal->mpAdd("deleted:" + mName); }

    QThread *mpThread() const { return mThread; }

protected:
    void mpSlotInitialize() override { mJournal->mpAdd("init:" + mName); }
    void mpSlotLogEvent(const TQLoggerItem &logitem) override
    {
        if (mGate)
            mGate->acquire();
        {
            QMutexLocker locker(&mJournal->mutex);
            mJournal->items << logitem;
        }
        mJournal->mpAdd("item:" + logitem.mpGetMessage());
    }
    void mpSlotFinalize() override { mJournal->mpAdd("final:" + mName); }

private:
    std::shared_ptr<RecordJournal> mJournal;
    QSemaphore *mGate;
};
