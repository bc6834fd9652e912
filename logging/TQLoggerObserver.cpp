#include "TQLoggerObserver.h"

#include "TQLoggerModel.h"
#include "TQThreadSanitizer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>

namespace {
// The observers, process-wide, that have items on their way: queued, or taken from the queue
// and not yet all handed over. A program that must end without its normal clean-up waits for
// them to fall to none. Never destroyed: observers' threads may still deliver while the exit
// destroys the statics.
struct PendingDeliveries
{
    std::atomic<int> mObservers{0};
    std::atomic<int> mWaiters{0};
    std::mutex mMutex;
    std::condition_variable mNoneLeft;
};

PendingDeliveries &gpPendingDeliveries()
{
    static auto *pending = new PendingDeliveries;
    return *pending;
}

void gpDeliveryBegins()
{
    gpPendingDeliveries().mObservers.fetch_add(1);
}

// The waiter says it waits before it looks at the count, and the last delivery lowers the count
// before it looks for a waiter: one of the two sees the other.
void gpDeliveryEnds()
{
    PendingDeliveries &pending = gpPendingDeliveries();
    if (pending.mObservers.fetch_sub(1) != 1 || pending.mWaiters.load() == 0)
        return;
    std::lock_guard<std::mutex> locker(pending.mMutex);
    pending.mNoneLeft.notify_all();
}
} // namespace

// Receives the event that wakes the observer's thread for its queue, in that thread, and hands
// the queue to the observer.
class TQLoggerDeliveryReceiver : public QObject
{
public:
    explicit TQLoggerDeliveryReceiver(TQLoggerObserver *apObserver)
        : QObject(apObserver), mObserver(apObserver)
    {
    }

    bool event(QEvent *apEvent) override
    {
        TQ_TSAN_ACQUIRE(mObserver); // before the event, which the posting thread made
        if (apEvent->type() != TQLoggerObserver::mpDeliveryEventType())
            return QObject::event(apEvent);
        mObserver->mpDeliverQueued();
        return true;
    }

private:
    TQLoggerObserver *const mObserver;
};

TQLoggerObserver::TQLoggerObserver(int aLevel, const QString &acName)
    : QObject(nullptr), mLevel(aLevel), mName(acName),
      mDeliveryReceiver(new TQLoggerDeliveryReceiver(this))
{
}

// Items still queued for an observer that goes are never delivered: none are on their way to it.
TQLoggerObserver::~TQLoggerObserver()
{
    std::lock_guard<std::mutex> locker(mQueueMutex);
    if (mWakeUpPosted)
        gpDeliveryEnds();
}

int TQLoggerObserver::mpGetLevel() const
{
    TQReadLocker locker(&mLock);
    return mLevel;
}

void TQLoggerObserver::mpSetLevel(int aLevel)
{
    int oldLevel;
    {
        TQWriteLocker locker(&mLock);
        oldLevel = mLevel;
        mLevel = aLevel;
    }
    TQLoggerModel *model;
    {
        TQReadLocker locker(&mLock);
        model = mModel.data();
    }
    // Never call the model while holding our own lock: the model's locks come first.
    if (model)
        model->mpUpdateMinimumLevel(oldLevel, aLevel);
}

void TQLoggerObserver::mpPrepareForFinalization()
{
    TQ_TSAN_RELEASE(this);
    if (mThread)
        QTimer::singleShot(0, this, SLOT(mpSlotPrepareForFinalization()));
}

void TQLoggerObserver::mpSlotPrepareForFinalization()
{
    TQ_TSAN_ACQUIRE(this);
    if (mThread)
        mThread->quit();
}

bool TQLoggerObserver::mpSetModel(TQLoggerModel *apModel)
{
    TQWriteLocker locker(&mLock);
    if (!mModel.isNull())
        return false;
    mModel = apModel;
    return true;
}

bool TQLoggerObserver::mpRemoveModel(TQLoggerModel *apModel)
{
    TQWriteLocker locker(&mLock);
    if (mModel.data() != apModel)
        return false;
    mModel.clear();
    return true;
}

int TQLoggerObserver::mpDeliveryEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

void TQLoggerObserver::mpEnqueue(const TQLoggerItem &acItem)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> locker(mQueueMutex);
        mQueue.push_back(acItem);
        if (!mWakeUpPosted) {
            wake = mWakeUpPosted = true;
            gpDeliveryBegins();
        }
    }
    if (wake) {
        auto *event = new QEvent(QEvent::Type(mpDeliveryEventType()));
        TQ_TSAN_RELEASE(this);
        QCoreApplication::postEvent(mDeliveryReceiver, event);
    }
}

// Takes the queue in batches and hands the items over one at a time, in the order they were
// queued; an item queued meanwhile joins the next batch, so the delivery event posted for the
// first item covers every one until the queue is found empty.
void TQLoggerObserver::mpDeliverQueued()
{
    std::vector<TQLoggerItem> batch;
    for (;;) {
        {
            std::lock_guard<std::mutex> locker(mQueueMutex);
            batch.swap(mQueue);
            if (batch.empty()) {
                mWakeUpPosted = false;
                gpDeliveryEnds();
                return;
            }
        }
        for (const TQLoggerItem &item : batch)
            mpSlotLogEvent(item);
        batch.clear();
    }
}

bool TQLoggerObserver::mpWaitForDeliveries(unsigned long aTimeoutMs)
{
    PendingDeliveries &pending = gpPendingDeliveries();
    std::unique_lock<std::mutex> locker(pending.mMutex);
    pending.mWaiters.fetch_add(1);
    const bool delivered = pending.mNoneLeft.wait_for(
        locker, std::chrono::milliseconds(aTimeoutMs),
        [&pending] { return pending.mObservers.load() == 0; });
    pending.mWaiters.fetch_sub(1);
    return delivered;
}
