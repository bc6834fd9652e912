#pragma once

#include "TQLoggerItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QReadWriteLock>

#include <atomic>
#include <condition_variable>
#include <mutex>

class TQLoggerObserver;

// The process-wide logging hub: filters each call against the least level of its observers,
// builds one shared item and hands it to every observer, as a rule in the observer's own thread.
//
// The contract of the model and its observers (TQLoggerObserver), for every thread:
//
// First use. mpGetInstance may be called from any thread at any time, the very first call
// included, and gives every thread the same model for one name. The default model is made
// once, by the first thread that asks (others asking meanwhile wait for it); after that, asking
// for it costs one test. Named models are made and found under the registry's mutex. Making the
// first model of the process registers the clean-up at exit, once.
//
// Locks, and what each guards:
// - registry mutex (file scope, TQLoggerModel.cpp): the named models, the default model as the
//   clean-up finds it, whether the clean-up at exit is registered;
// - mObserverListLock: mObservers;
// - mLevelLock: mMinimumLevel and mQueuedObservers (the observers an accepted item is queued
//   for); mAcceptLevel is mMinimumLevel's atomic copy, written under the lock for writing and
//   read without it. An accepted item is queued and emitted under it for reading, and an
//   observer is taken off both ways under it for writing, so no item is under way to it then;
// - mDrainMutex (with mDrained): the wait of the close for the calls still inside;
// - an observer's mLock: its level and its model pointer;
// - an observer's queue mutex: its queue and whether a wake-up is on its way.
// Without a lock: an observer's name, set while it is constructed; its mThread, written only by
// the model, before the observer's thread starts and after it has ended; the atomics mClosed
// and mActiveCalls.
//
// Lock order: observer-list lock, then level lock, then an observer's own lock or its queue
// mutex. The registry mutex and mDrainMutex are taken with no other lock of the library held,
// and nothing of the library is locked inside them. No thread calls into a model while it holds
// an observer's own lock. Removing an observer waits for its thread while it holds the
// observer-list lock for writing, so an observer's slots never add or remove observers or change
// an observer's level; they may log. An accepted mpLog call takes the level lock for reading
// and, inside it, each queued observer's queue mutex for a moment; a rejected call takes no lock.
//
// Close at exit. The clean-up (mpDestroyInstances) is registered twice: as a Qt post routine
// when an observer is first attached while an application object exists (it then runs while
// that object is destroyed, when observers' threads still get their events), and with atexit
// when the first model is made. Whichever runs first:
// 1. closes every model, the default one and the named ones: from then on mpLog returns at once
//    from any thread, before it takes any lock;
// 2. waits until no call is inside a model any more (a call counts from before its test of the
//    closed flag until it leaves, so every call either sees the flag or is waited for);
// 3. finalises each model's observers in the order of attachment: each observer's thread first
//    handles the items queued for it, then runs mpSlotFinalize; the model waits for that thread
//    kFinalizeWaitMs at most and then deletes thread and observer (an observer whose thread has
//    not ended is left alive, with its thread).
// The second run finds nothing left to do. The models and their registry are never deleted:
// they stay closed and reachable, so a late call from any thread does nothing.
class TQLoggerModel : public QObject
{
    Q_OBJECT

public:
    // The default instance for an empty name, a named one otherwise; never null.
    static TQLoggerModel *mpGetInstance(const QString &acName);
    // The default instance, as mpGetInstance gives it for an empty name.
    static TQLoggerModel *mpGetDefault();
    // The clean-up at the end of the program: closes every instance (from then on a log call does
    // nothing) and finalises its observers after their pending items. Runs when the application
    // object is destroyed and, for programs that end without destroying it, at exit.
    static void mpDestroyInstances();
    // For a program that must end at once, without its clean-up: waits, aTimeoutMs at most,
    // until every item handed to an observer's thread has been handled. Takes no lock of a
    // model or an observer and waits for no thread but the observers' own, so it works while
    // another thread is stuck anywhere, inside the clean-up included. True when nothing is left.
    static bool mpWaitForPendingItems(unsigned long aTimeoutMs);

    ~TQLoggerModel() override;

    void mpLog(int aLevel, const QString &acMessage, qint64 aClassId);
    // Whether mpLog would take a call at this level now; lets a caller skip building a costly text.
    bool mpIsLevelWanted(int aLevel);
    void mpAddObserver(TQLoggerObserver *apObserver, bool aOwnThread);
    void mpRemoveObserver(TQLoggerObserver *apObserver);
    bool mpUpdateMinimumLevel(int aOldLevel, int aNewLevel);

    // How long the finalisation of one observer waits for its thread to end.
    static constexpr unsigned long kFinalizeWaitMs = 5000;

signals:
    void mpSignalLogItem(const TQLoggerItem &item);

private:
    TQLoggerModel();
    static TQLoggerModel *mpCreateInstance(const QString &acName);
    bool mpFinalizeObserver(TQLoggerObserver *apObserver);
    int mpLeastObserverLevel() const;
    static void mpDeleteObserver(TQLoggerObserver *apObserver, bool aThreadEnded);
    bool mpEnterCall();
    void mpLeaveCall();
    void mpClose();
    void mpAccept(int aLevel, const QString &acMessage, qint64 aClassId);
    void mpSetMinimumLevel(int aLevel);

    QList<TQLoggerObserver *> mObservers;
    QReadWriteLock mLevelLock;
    QReadWriteLock mObserverListLock;
    int mMinimumLevel = TQLogLevelFatal;
    // A copy of the minimum level that a call tests before anything else, without a lock.
    std::atomic<int> mAcceptLevel{TQLogLevelFatal};
    // The observers with a thread of their own that receive items, guarded by the level lock.
    QList<TQLoggerObserver *> mQueuedObservers;
    // Closing: once set, log calls return at once; the clean-up waits until the calls that
    // began before have left.
    std::atomic<bool> mClosed{false};
    std::atomic<int> mActiveCalls{0};
    std::mutex mDrainMutex;
    std::condition_variable mDrained;
};

// The default model is never deleted, so its address is asked for once and kept here, inline,
// so that a log call does not leave the caller's code to find it.
inline TQLoggerModel *TQLoggerModel::mpGetDefault()
{
    static TQLoggerModel *const sDefault = mpCreateInstance(QString());
    return sDefault;
}

// Logs one message through the default model with class id 0, as every part of this system logs.
inline void gpLog(int aLevel, const QString &acMessage)
{
    TQLoggerModel::mpGetDefault()->mpLog(aLevel, acMessage, 0);
}
