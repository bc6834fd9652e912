#include "TQLoggerObserver.h"

#include "TQLoggerModel.h"
#include "TQThreadSanitizer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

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

TQLoggerObserver::~TQLoggerObserver() = default;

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
        if (!mWakeUpPosted)
            wake = mWakeUpPosted = true;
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
                return;
            }
        }
        for (const TQLoggerItem &item : batch)
            mpSlotLogEvent(item);
        batch.clear();
    }
}
