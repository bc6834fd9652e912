#include "TQLoggerObserver.h"

#include "TQLoggerModel.h"

#include <QThread>
#include <QTimer>

TQLoggerObserver::TQLoggerObserver(int aLevel, const QString &acName)
    : QObject(nullptr), mLevel(aLevel), mName(acName)
{
}

TQLoggerObserver::~TQLoggerObserver() = default;

int TQLoggerObserver::mpGetLevel() const
{
    QReadLocker locker(&mLock);
    return mLevel;
}

void TQLoggerObserver::mpSetLevel(int aLevel)
{
    int oldLevel;
    {
        QWriteLocker locker(&mLock);
        oldLevel = mLevel;
        mLevel = aLevel;
    }
    TQLoggerModel *model;
    {
        QReadLocker locker(&mLock);
        model = mModel.data();
    }
    // Never call the model while holding our own lock: the model's locks come first.
    if (model)
        model->mpUpdateMinimumLevel(oldLevel, aLevel);
}

void TQLoggerObserver::mpPrepareForFinalization()
{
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
    QWriteLocker locker(&mLock);
    if (!mModel.isNull())
        return false;
    mModel = apModel;
    return true;
}

bool TQLoggerObserver::mpRemoveModel(TQLoggerModel *apModel)
{
    QWriteLocker locker(&mLock);
    if (mModel.data() != apModel)
        return false;
    mModel.clear();
    return true;
}
