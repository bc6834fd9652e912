#include "TQLoggerModel.h"

#include "TQLoggerObserver.h"
#include "TQThreadSanitizer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextCodec>
#include <QThread>

#include <climits>
#include <cstdlib>

namespace {
std::atomic<bool> sPostRoutineRegistered{false};

// Every model ever made, under one mutex. The models outlive the process's static clean-up
// (threads may still log while it runs), so the registry that finds them is never destroyed
// either.
struct ModelRegistry
{
    std::mutex mMutex;
    TQLoggerModel *mDefault = nullptr;
    QHash<QString, TQLoggerModel *> mNamed;
    bool mExitHandlerRegistered = false;
};

ModelRegistry &gpRegistry()
{
    static auto *registry = new ModelRegistry;
    return *registry;
}

// The clean-up at exit lets every observer write its pending lines, so the Qt facilities that
// items travel and are written with must still exist when it runs (other threads may log until
// then, too). Qt creates them on first use and destroys them at exit in the reverse order of
// creation: they are created here, before the clean-up is registered, so that they outlive it.
void gpCreateFacilitiesUsedAtExit()
{
    qRegisterMetaType<TQLoggerItem>("TQLoggerItem");
    QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
    QTextCodec::codecForLocale();
    TQLoggerObserver::mpDeliveryEventType();
}

// The clean-up runs while the application object is destroyed: its observers' threads still
// get their events then, which they no longer do once it is gone.
void gpCleanUpWithApplication()
{
    sPostRoutineRegistered = false;
    TQLoggerModel::mpDestroyInstances();
}

void gpRegisterPostRoutine()
{
    if (QCoreApplication::instance() && !sPostRoutineRegistered.exchange(true))
        qAddPostRoutine(&gpCleanUpWithApplication);
}

// Under the registry's mutex.
void gpRegisterExitHandler(ModelRegistry &aRegistry)
{
    if (aRegistry.mExitHandlerRegistered)
        return;
    aRegistry.mExitHandlerRegistered = true;
    gpCreateFacilitiesUsedAtExit();
    std::atexit(&TQLoggerModel::mpDestroyInstances);
}
} // namespace

// First use from any thread (the contract in TQLoggerModel.h): the default model is the
// function-local static of mpGetDefault, whose first callers wait for the one that makes it.
TQLoggerModel *TQLoggerModel::mpGetInstance(const QString &acName)
{
    return acName.isEmpty() ? mpGetDefault() : mpCreateInstance(acName);
}

TQLoggerModel *TQLoggerModel::mpCreateInstance(const QString &acName)
{
    ModelRegistry &registry = gpRegistry();
    std::lock_guard<std::mutex> locker(registry.mMutex);
    TQLoggerModel *model = acName.isEmpty() ? registry.mDefault : registry.mNamed.value(acName);
    if (model)
        return model;
    gpRegisterExitHandler(registry);
    model = new TQLoggerModel;
    if (acName.isEmpty())
        registry.mDefault = model;
    else
        registry.mNamed.insert(acName, model);
    return model;
}

void TQLoggerModel::mpDestroyInstances()
{
    // Other threads may still log while the program ends, so the models themselves stay alive
    // (and reachable) for good: they are closed, so that later calls return before they touch
    // anything, and then their observers are finalised and deleted, each after the items
    // accepted before the closing.
    QList<TQLoggerModel *> models;
    {
        ModelRegistry &registry = gpRegistry();
        std::lock_guard<std::mutex> locker(registry.mMutex);
        models = registry.mNamed.values();
        if (registry.mDefault)
            models.prepend(registry.mDefault);
    }
    for (TQLoggerModel *model : qAsConst(models))
        model->mpClose();
    for (TQLoggerModel *model : qAsConst(models))
        model->mpRemoveObserver(nullptr);
}

bool TQLoggerModel::mpWaitForPendingItems(unsigned long aTimeoutMs)
{
    return TQLoggerObserver::mpWaitForDeliveries(aTimeoutMs);
}

void TQLoggerModel::mpClose()
{
    mClosed = true;
    std::unique_lock<std::mutex> locker(mDrainMutex);
    mDrained.wait(locker, [this] { return mActiveCalls.load() == 0; });
}

// A call counts as active from before its test of the closed flag until it has left; the
// closing sets the flag first and then waits for the count to fall to 0, so every call either
// sees the flag or is waited for.
bool TQLoggerModel::mpEnterCall()
{
    mActiveCalls.fetch_add(1);
    if (!mClosed.load())
        return true;
    mpLeaveCall();
    return false;
}

void TQLoggerModel::mpLeaveCall()
{
    if (mActiveCalls.fetch_sub(1) == 1 && mClosed.load()) {
        std::lock_guard<std::mutex> locker(mDrainMutex);
        mDrained.notify_all();
    }
}

TQLoggerModel::TQLoggerModel() : QObject(nullptr)
{
    qRegisterMetaType<TQLoggerItem>("TQLoggerItem");
}

TQLoggerModel::~TQLoggerModel()
{
    mpRemoveObserver(nullptr);
}

// A rejected call reads one atomic and builds nothing. A closed model is left before any lock.
void TQLoggerModel::mpLog(int aLevel, const QString &acMessage, qint64 aClassId)
{
    if (!gpLogLevelPasses(aLevel, mAcceptLevel.load(std::memory_order_relaxed)))
        return;
    if (mClosed.load(std::memory_order_relaxed) || !mpEnterCall())
        return;
    mpAccept(aLevel, acMessage, aClassId);
    mpLeaveCall();
}

// Under the level lock for reading: no observer is attached or finalised meanwhile, so every
// item accepted before a finalisation began is in that observer's queue by then.
void TQLoggerModel::mpAccept(int aLevel, const QString &acMessage, qint64 aClassId)
{
    TQReadLocker locker(&mLevelLock);
    if (!gpLogLevelPasses(aLevel, mMinimumLevel))
        return;
    QThread *thread = QThread::currentThread();
    const qint64 threadId = qint64(reinterpret_cast<qintptr>(QThread::currentThreadId()));
    const TQLoggerItem item(acMessage, QDateTime::currentMSecsSinceEpoch(), aLevel, threadId,
                            thread ? thread->objectName() : QString(), aClassId);
    for (TQLoggerObserver *observer : qAsConst(mQueuedObservers))
        observer->mpEnqueue(item);
    emit mpSignalLogItem(item);
}

// Under the level lock for writing.
void TQLoggerModel::mpSetMinimumLevel(int aLevel)
{
    mMinimumLevel = aLevel;
    mAcceptLevel.store(aLevel, std::memory_order_relaxed);
}

bool TQLoggerModel::mpIsLevelWanted(int aLevel)
{
    TQReadLocker locker(&mLevelLock);
    return gpLogLevelPasses(aLevel, mMinimumLevel);
}

void TQLoggerModel::mpAddObserver(TQLoggerObserver *apObserver, bool aOwnThread)
{
    gpRegisterPostRoutine();
    TQWriteLocker listLocker(&mObserverListLock);
    if (mObservers.contains(apObserver))
        return;
    // An observer still attached to another live model belongs to that model: owning it
    // twice would delete it twice.
    if (!apObserver->mpSetModel(this))
        return;
    mObservers.append(apObserver);
    if (aOwnThread) {
        auto *thread = new QThread;
        thread->setObjectName(apObserver->mpGetName());
        apObserver->mpSetThread(thread);
        apObserver->moveToThread(thread);
        connect(thread, SIGNAL(started()), apObserver, SLOT(mpSlotInitialize()));
        connect(thread, SIGNAL(finished()), apObserver, SLOT(mpSlotFinalize()));
        connect(thread, &QThread::finished, apObserver, [apObserver] { TQ_TSAN_RELEASE(apObserver); });
        thread->start(QThread::InheritPriority);
    } else {
        QMetaObject::invokeMethod(apObserver, "mpSlotInitialize", Qt::DirectConnection);
        connect(this, SIGNAL(mpSignalLogItem(TQLoggerItem)), apObserver,
                SLOT(mpSlotLogEvent(TQLoggerItem)), Qt::AutoConnection);
    }
    // From here on the observer receives the items accepted; those before do not reach it.
    TQWriteLocker levelLocker(&mLevelLock);
    const int level = apObserver->mpGetLevel();
    if (level < mMinimumLevel)
        mpSetMinimumLevel(level);
    if (aOwnThread)
        mQueuedObservers.append(apObserver);
}

// Ends one observer: its queued items first, then its finalisation. Returns with the observer
// detached from this model and no longer reached by new items; the result tells whether its
// thread (if any) has ended, so that the observer may be deleted.
bool TQLoggerModel::mpFinalizeObserver(TQLoggerObserver *apObserver)
{
    {
        // No call is accepted while the level lock is held for writing: every item accepted so
        // far is already queued for the observer, ahead of the end of its thread's loop.
        TQWriteLocker levelLocker(&mLevelLock);
        mQueuedObservers.removeOne(apObserver);
        disconnect(this, nullptr, apObserver, nullptr);
    }
    QThread *thread = apObserver->mThread;
    apObserver->mpPrepareForFinalization();
    bool ended = true;
    if (thread)
        ended = thread->wait(kFinalizeWaitMs);
    else
        QMetaObject::invokeMethod(apObserver, "mpSlotFinalize", Qt::DirectConnection);
    if (ended)
        TQ_TSAN_ACQUIRE(apObserver);
    apObserver->mpRemoveModel(this);
    return ended;
}

// Deletes an observer and its thread once that thread has ended. An observer whose thread is
// still running (blocked in a write, say) is left alone, together with its thread.
void TQLoggerModel::mpDeleteObserver(TQLoggerObserver *apObserver, bool aThreadEnded)
{
    if (!aThreadEnded)
        return;
    QThread *thread = apObserver->mThread;
    apObserver->mpSetThread(nullptr);
    delete thread;
    delete apObserver;
}

void TQLoggerModel::mpRemoveObserver(TQLoggerObserver *apObserver)
{
    TQWriteLocker listLocker(&mObserverListLock);
    if (!apObserver) {
        for (TQLoggerObserver *observer : qAsConst(mObservers))
            mpDeleteObserver(observer, mpFinalizeObserver(observer));
        mObservers.clear();
        TQWriteLocker levelLocker(&mLevelLock);
        mpSetMinimumLevel(TQLogLevelFatal);
        return;
    }
    if (!mObservers.removeOne(apObserver))
        return;
    const bool ended = mpFinalizeObserver(apObserver);
    {
        TQWriteLocker levelLocker(&mLevelLock);
        if (apObserver->mpGetLevel() == mMinimumLevel) {
            const int least = qMin(int(TQLogLevelFatal), mpLeastObserverLevel());
            if (least > mMinimumLevel)
                mpSetMinimumLevel(least);
        }
    }
    mpDeleteObserver(apObserver, ended);
}

int TQLoggerModel::mpLeastObserverLevel() const
{
    int least = INT_MAX;
    for (TQLoggerObserver *observer : mObservers)
        least = qMin(least, observer->mpGetLevel());
    return least;
}

bool TQLoggerModel::mpUpdateMinimumLevel(int aOldLevel, int aNewLevel)
{
    TQReadLocker listLocker(&mObserverListLock);
    TQWriteLocker levelLocker(&mLevelLock);
    if (aNewLevel < mMinimumLevel) {
        mpSetMinimumLevel(aNewLevel);
        return true;
    }
    if (aNewLevel == mMinimumLevel || aOldLevel != mMinimumLevel)
        return false;
    mpSetMinimumLevel(qMin(aNewLevel, mpLeastObserverLevel()));
    return true;
}
