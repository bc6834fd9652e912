#pragma once

#include "ZNRBlockReader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>


// Bytes fed in by the test, read as a device would read them. A read limit makes every read
// deliver fewer bytes than asked (a device that breaks its promise); a negative one fails.
class BufferSource : public ZNRBlockSource
{
public:
    void mpFeed(const QByteArray &acBytes)
    {
        mData.append(acBytes);
        mEnd = mData.size();
    }
    // Holds bytes back: they become readable with mpExpose.
    void mpLoad(const QByteArray &acBytes) { mData.append(acBytes); }
    void mpExpose(int aCount) { mEnd = qMin(mEnd + aCount, mData.size()); }
    int mpHeldBack() const { return mData.size() - mEnd; }
    qint64 mpBytesAvailable() override { return mEnd - mPosition; }
    qint64 mpRead(char *apData, qint64 aMaxSize) override
    {
        if (mReadLimit < 0)
            return -1;
        qint64 count = qMin(aMaxSize, mpBytesAvailable());
        if (mReadLimit > 0)
            count = qMin(count, mReadLimit);
        memcpy(apData, mData.constData() + mPosition, size_t(count));
        mPosition += int(count);
        ++mReads;
        return count;
    }
    int mpPending() const { return mEnd - mPosition; }

    qint64 mReadLimit = 0;
    int mReads = 0;

private:
    QByteArray mData;
    int mPosition = 0;
    int mEnd = 0;
};

// Records what a block reader reports; mStopAfter > 0 answers "stop" at that report.
class RecordingSink : public ZNRBlockSink
{
public:
    bool mpOnBlockRead(const QByteArray &acBlock, quint8 aBlockType) override
    {
        mBlocks.append(qMakePair(acBlock, aBlockType));
        return mpGoOn();
    }
    bool mpOnBlockReadFailed(const QString &acError) override
    {
        mErrors.append(acError);
        return mpGoOn();
    }

    QList<QPair<QByteArray, quint8>> mBlocks;
    QStringList mErrors;
    int mStopAfter = 0;

private:
    bool mpGoOn() { return mStopAfter == 0 || mBlocks.size() + mErrors.size() < mStopAfter; }
};

// A payload whose bytes tell their position, so a block put together wrongly shows.
inline QByteArray gpPatternPayload(int aSize, int aSeed)
{
    QByteArray payload(aSize, Qt::Uninitialized);
    for (int i = 0; i < aSize; ++i)
        payload[i] = char((i * 31 + aSeed * 7 + (i >> 8)) & 0xFF);
    return payload;
}

// Runs a (private) slot at once, as its timer would; false when there is no such slot.
inline bool gpRunSlot(QObject *apObject, const char *apSlot)
{
    return QMetaObject::invokeMethod(apObject, apSlot, Qt::DirectConnection);
}
