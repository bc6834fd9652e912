#pragma once

#include "ZNRRecursiveMutex.h"

#include <QList>
#include <QString>

// The last bandwidth measurement of one block connection, in megabits per second.
struct ZNRBandwidthRecord
{
    QString mKey;
    float mUpstreamMbps = 0.0f;
    float mDownstreamMbps = 0.0f;
};

// Process-wide: keeps the last bandwidth measurement of every block connection, under the key
// that connection gives. Any thread may call it; every operation runs under its recursive lock.
class ZNRConnectionBandwidthTracker
{
public:
    // Created on the first call (also when two threads call at once) and never destroyed.
    static ZNRConnectionBandwidthTracker *mpGetInstance();

    // Stores the measurement under aKey: a new record at the end, or the values of the earlier one
    // replaced.
    void mpAddBandwidthMeasurement(const QString &aKey, float aUpstreamMbps, float aDownstreamMbps);
    // Forgets the record under aKey; a connection does so when it ends.
    void mpRemoveBandwidthMeasurement(const QString &acKey);
    // A copy of the records, in order of first appearance.
    QList<ZNRBandwidthRecord> mpGetRecords() const;
    // The record under acKey, if any.
    bool mpGetRecord(const QString &acKey, ZNRBandwidthRecord *apRecord) const;

private:
    ZNRConnectionBandwidthTracker() = default;
    ~ZNRConnectionBandwidthTracker();
    int mpIndexOf(const QString &acKey) const;

    QList<ZNRBandwidthRecord *> mRecords;
    mutable ZNRRecursiveMutex mLock;
};
