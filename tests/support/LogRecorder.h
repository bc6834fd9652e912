#pragma once

#include "TQLoggerModel.h"
#include "TQLoggerObserver.h"

#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <memory>
#include <mutex>

// What a recorder with a journal saw. It outlives the recorder, which the model may delete.
// Its lock is a standard one, which ThreadSanitizer sees (a QMutex that waits is invisible to it).
struct RecordJournal
{
    std::mutex mMutex;
    QStringList mEvents;          // "init:<name>", "item:<message>", "final:<name>", "deleted:<name>"
    QList<TQLoggerItem> mItems;   // every item received, in order
    QStringList mSlotThreads;     // object name of the thread each slot ran in

    void mpAdd(const QString &acEvent)
    {
        std::lock_guard<std::mutex> locker(mMutex);
        mEvents << acEvent;
        mSlotThreads << QThread::currentThread()->objectName();
    }
    QStringList mpEvents()
    {
        std::lock_guard<std::mutex> locker(mMutex);
        return mEvents;
    }
    QList<TQLoggerItem> mpItems()
    {
        std::lock_guard<std::mutex> locker(mMutex);
        return mItems;
    }
};

// The tests' one log observer: records every item that reaches it in `mItems`.
// - LogRecorder::mpAttach() adds one to the default logging model, synchronously in the logging
//   thread when that is the recorder's thread; detach (and delete) it with mpDetach().
// - With a journal, it also writes every slot call there (the journal survives the recorder,
//   which a model deletes); with a gate, every item waits for the gate to open.
class LogRecorder : public TQLoggerObserver
{
    Q_OBJECT

public:
    LogRecorder(int aLevel = TQLogLevelStatus, const QString &acName = QStringLiteral("recorder"),
                std::shared_ptr<RecordJournal> apJournal = nullptr, QSemaphore *apGate = nullptr)
        : TQLoggerObserver(aLevel, acName), mJournal(std::move(apJournal)), mGate(apGate)
    {
    }
    ~LogRecorder() override
    {
        if (mJournal)
            mJournal->mpAdd("deleted:" + mName);
    }

    static LogRecorder *mpAttach()
    {
        auto *recorder = new LogRecorder;
        TQLoggerModel::mpGetInstance(QString())->mpAddObserver(recorder, false);
        return recorder;
    }
    void mpDetach() { TQLoggerModel::mpGetInstance(QString())->mpRemoveObserver(this); }

    QThread *mpThread() const { return mThread; }

    QList<TQLoggerItem> mItems;

    QStringList mpMessages(int aLevel) const
    {
        QStringList result;
        for (const TQLoggerItem &item : mItems)
            if (item.mpGetLevel() == aLevel)
                result << item.mpGetMessage();
        return result;
    }
    QStringList mpMessages() const
    {
        QStringList result;
        for (const TQLoggerItem &item : mItems)
            result << item.mpGetMessage();
        return result;
    }

protected slots:
    void mpSlotInitialize() override
    {
        if (mJournal)
            mJournal->mpAdd("init:" + mName);
    }
    void mpSlotLogEvent(const TQLoggerItem &logitem) override
    {
        if (mGate)
            mGate->acquire();
        mItems << logitem;
        if (!mJournal)
            return;
        {
            std::lock_guard<std::mutex> locker(mJournal->mMutex);
            mJournal->mItems << logitem;
        }
        mJournal->mpAdd("item:" + logitem.mpGetMessage());
    }
    void mpSlotFinalize() override
    {
        if (mJournal)
            mJournal->mpAdd("final:" + mName);
    }

private:
    std::shared_ptr<RecordJournal> mJournal;
    QSemaphore *mGate;
};
