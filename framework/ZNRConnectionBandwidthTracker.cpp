/*
 * Keeps one heap-allocated record per key in a list that is searched linearly. Adding makes a
 * record the first time a key is seen and afterwards overwrites its two rates, and removing frees
 * it. The readers return copies, so no caller keeps a pointer into the list. Each public method
 * takes the recursive lock first; mpIndexOf takes none of its own and relies on its caller holding
 * it.
 */
#include "ZNRConnectionBandwidthTracker.h"

#include "TQLoggerModel.h"

ZNRConnectionBandwidthTracker *ZNRConnectionBandwidthTracker::mpGetInstance()
{
    // A function-local static is initialised once even when threads race for it.
    static ZNRConnectionBandwidthTracker *sInstance = new ZNRConnectionBandwidthTracker;
    return sInstance;
}

ZNRConnectionBandwidthTracker::~ZNRConnectionBandwidthTracker()
{
    // The list owns its records, so each one is freed here.
    qDeleteAll(mRecords);
}

int ZNRConnectionBandwidthTracker::mpIndexOf(const QString &acKey) const
{
    // Linear in the number of records; returns -1 when the key is absent.
    for (int i = 0; i < mRecords.size(); ++i) {
        if (mRecords.at(i)->mKey == acKey)
            return i;
    }
    return -1;
}

void ZNRConnectionBandwidthTracker::mpAddBandwidthMeasurement(const QString &aKey,
                                                              float aUpstreamMbps,
                                                              float aDownstreamMbps)
{
    ZNRRecursiveMutexLocker locker(&mLock);
    int index = mpIndexOf(aKey);
    if (index < 0) {
        auto *record = new ZNRBandwidthRecord;
        record->mKey = aKey;
        mRecords.append(record);
        // The new record is last, so its index is size - 1; for example, 2 once the list has grown
        // from two records to three.
        index = mRecords.size() - 1;
    }
    TQLoggerModel::mpGetInstance(QString())->mpLog(
        TQLogLevelDebug,
        QString("[ZNRConnectionBandwidthTracker::mpAddBandwidthMeasurement] Number of records: %1")
            .arg(mRecords.size()),
        0);
    ZNRBandwidthRecord *record = mRecords.at(index);
    record->mUpstreamMbps = aUpstreamMbps;
    record->mDownstreamMbps = aDownstreamMbps;
}

void ZNRConnectionBandwidthTracker::mpRemoveBandwidthMeasurement(const QString &acKey)
{
    ZNRRecursiveMutexLocker locker(&mLock);
    const int index = mpIndexOf(acKey);
    // takeAt drops the pointer from the list and delete frees the record; an unknown key changes
    // nothing.
    if (index >= 0)
        delete mRecords.takeAt(index);
}

QList<ZNRBandwidthRecord> ZNRConnectionBandwidthTracker::mpGetRecords() const
{
    ZNRRecursiveMutexLocker locker(&mLock);
    QList<ZNRBandwidthRecord> copy;
    for (const ZNRBandwidthRecord *record : mRecords)
        copy.append(*record);
    return copy;
}

bool ZNRConnectionBandwidthTracker::mpGetRecord(const QString &acKey,
                                                ZNRBandwidthRecord *apRecord) const
{
    ZNRRecursiveMutexLocker locker(&mLock);
    const int index = mpIndexOf(acKey);
    if (index < 0)
        return false;
    *apRecord = *mRecords.at(index);
    return true;
}
