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
    qDeleteAll(mRecords);
}

int ZNRConnectionBandwidthTracker::mpIndexOf(const QString &acKey) const
{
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
    ZNRRecursiveMutexLocker lLocker(&mLock);
    int lIndex = mpIndexOf(aKey);
    if (lIndex < 0) {
        auto *lRecord = new ZNRBandwidthRecord;
        lRecord->mKey = aKey;
        mRecords.append(lRecord);
        lIndex = mRecords.size() - 1;
    }
    TQLoggerModel::mpGetInstance(QString())->mpLog(
        TQLogLevelDebug,
        QString("[ZNRConnectionBandwidthTracker::mpAddBandwidthMeasurement] Number of records: %1")
            .arg(mRecords.size()),
        0);
    ZNRBandwidthRecord *lRecord = mRecords.at(lIndex);
    lRecord->mUpstreamMbps = aUpstreamMbps;
    lRecord->mDownstreamMbps = aDownstreamMbps;
}

void ZNRConnectionBandwidthTracker::mpRemoveBandwidthMeasurement(const QString &acKey)
{
    ZNRRecursiveMutexLocker lLocker(&mLock);
    const int lIndex = mpIndexOf(acKey);
    if (lIndex >= 0)
        delete mRecords.takeAt(lIndex);
}

QList<ZNRBandwidthRecord> ZNRConnectionBandwidthTracker::mpGetRecords() const
{
    ZNRRecursiveMutexLocker lLocker(&mLock);
    QList<ZNRBandwidthRecord> lCopy;
    for (const ZNRBandwidthRecord *lRecord : mRecords)
        lCopy.append(*lRecord);
    return lCopy;
}

bool ZNRConnectionBandwidthTracker::mpGetRecord(const QString &acKey,
                                                ZNRBandwidthRecord *apRecord) const
{
    ZNRRecursiveMutexLocker lLocker(&mLock);
    const int lIndex = mpIndexOf(acKey);
    if (lIndex < 0)
        return false;
    *apRecord = *mRecords.at(lIndex);
    return true;
}
