#include "TQLoggerObserver.h"

#include "TQLoggerModel.h"
#include "TQThreadSanitizer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

TQLoggerObserver::TQLoggerObserver(int aLevel, const QString &acName)
    : QObject(nullptr), mLevel(aLevel), mName(acName)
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
        QCoreApplication::postEvent(this, event);
    }
}

bool TQLoggerObserver::event(QEvent *apEvent)
{
    TQ_TSAN_ACQUIRE(this);
    if (apEvent->type() != mpDeliveryEventType())
        return QObject::event(apEvent);
    mpDeliverQueued();
    return true;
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
