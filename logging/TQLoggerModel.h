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
class TQLoggerModel : public QObject
{
    Q_OBJECT

public:
    // The default instance for an empty name, a named one otherwise; never null.
    static TQLoggerModel *mpGetInstance(const QString &acName);
    // The clean-up at the end of the program: closes every instance (from then on a log call does
    // nothing) and finalises its observers after their pending items. Runs when the application
    // object is destroyed and, for programs that end without destroying it, at exit.
    static void mpDestroyInstances();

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

// Logs one message through the default model with class id 0, as every part of this system logs.
inline void gpLog(int aLevel, const QString &acMessage)
{
    TQLoggerModel::mpGetInstance(QString())->mpLog(aLevel, acMessage, 0);
}
