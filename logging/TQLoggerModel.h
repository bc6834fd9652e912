#pragma once

#include "TQLoggerItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QReadWriteLock>

class TQLoggerObserver;

// The process-wide logging hub: filters each call against the least level of its observers,
// builds one shared item and hands it to every observer, as a rule in the observer's own thread.
class TQLoggerModel : public QObject
{
    Q_OBJECT

public:
    // The default instance for an empty name, a named one otherwise; never null.
    static TQLoggerModel *mpGetInstance(const QString &acName);
    // At-exit clean-up: finalises every observer of every instance after its pending items.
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
    bool mpFinalizeObserver(TQLoggerObserver *apObserver);
    int mpLeastObserverLevel() const;
    static void mpDeleteObserver(TQLoggerObserver *apObserver, bool aThreadEnded);

    QList<TQLoggerObserver *> mObservers;
    QReadWriteLock mLevelLock;
    QReadWriteLock mObserverListLock;
    int mMinimumLevel = TQLogLevelFatal;
};
