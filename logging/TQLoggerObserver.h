#pragma once

#include "TQLoggerItem.h"

#include <QObject>
#include <QPointer>
#include <QReadWriteLock>

#include <mutex>
#include <vector>

class QThread;
class TQLoggerDeliveryReceiver;
class TQLoggerModel;

// The abstract log sink. The logging model owns an observer from the moment it is attached,
// runs it in a thread named after it and deletes it when it is removed. What its locks guard,
// and in which order they are taken, stands in the contract at the top of TQLoggerModel.h.
class TQLoggerObserver : public QObject
{
    Q_OBJECT
    friend class TQLoggerModel;
    friend class TQLoggerDeliveryReceiver;

public:
    TQLoggerObserver(int aLevel, const QString &acName);
    ~TQLoggerObserver() override;

    int mpGetLevel() const;
    void mpSetLevel(int aLevel);
    QString mpGetName() const { return mName; }

    void mpSetThread(QThread *apThread) { mThread = apThread; }
    void mpPrepareForFinalization();
    bool mpSetModel(TQLoggerModel *apModel);
    bool mpRemoveModel(TQLoggerModel *apModel);

    // Hands an item to an observer with a thread of its own, from any thread: the items wait in
    // the observer's queue, and its thread is woken only when the queue was empty.
    void mpEnqueue(const TQLoggerItem &acItem);
    // The type of the event that wakes the observer's thread for its queue.
    static int mpDeliveryEventType();

protected slots:
    virtual void mpSlotInitialize() = 0;
    virtual void mpSlotLogEvent(const TQLoggerItem &logitem) = 0;
    virtual void mpSlotFinalize() = 0;

private slots:
    void mpSlotPrepareForFinalization();

private:
    void mpDeliverQueued();
    // Waits, aTimeoutMs at most, until no observer has items on their way; true when none has.
    static bool mpWaitForDeliveries(unsigned long aTimeoutMs);

protected:
    QThread *mThread = nullptr;
    mutable QReadWriteLock mLock;
    int mLevel;
    QString mName;
    QPointer<TQLoggerModel> mModel;

private:
    std::mutex mQueueMutex;
    std::vector<TQLoggerItem> mQueue;
    bool mWakeUpPosted = false; // a delivery event is on its way for the items in the queue
    // A child, so it lives in the observer's thread too; the delivery events go to it, which
    // leaves the observer's own meta-object and virtuals those of its slots.
    TQLoggerDeliveryReceiver *mDeliveryReceiver;
};
