#include "ZNRBlockReader.h"

#include "TQLoggerModel.h"

#include <cstdlib>
#include <cstring>

namespace {
// Bytes of a refused block are passed over in pieces of this size.
constexpr qint64 kSkipChunk = 16384;

quint32 gpReadBigEndian32(const char *apData)
{
    const auto *lBytes = reinterpret_cast<const uchar *>(apData);
    return (quint32(lBytes[0]) << 24) | (quint32(lBytes[1]) << 16) | (quint32(lBytes[2]) << 8)
        | quint32(lBytes[3]);
}
} // namespace

ZNRBlockSource::~ZNRBlockSource() = default;
ZNRBlockSink::~ZNRBlockSink() = default;

QByteArray gpEncodeBlock(const QByteArray &acPayload, bool aTyped, quint8 aType)
{
    QByteArray lBlock;
    return gpEncodeBlock(acPayload, aTyped, aType, &lBlock) ? lBlock : QByteArray();
}

bool gpEncodeBlock(const QByteArray &acPayload, bool aTyped, quint8 aType, QByteArray *apBlock)
{
    if (quint64(acPayload.size()) > kZNRMaxBlockSize)
        return false;
    const int lHeaderSize = aTyped ? 5 : 4;
    const quint32 lSize = quint32(acPayload.size());
    apBlock->resize(lHeaderSize + acPayload.size());
    char *lData = apBlock->data();
    lData[0] = char(lSize >> 24);
    lData[1] = char(lSize >> 16);
    lData[2] = char(lSize >> 8);
    lData[3] = char(lSize);
    if (aTyped)
        lData[4] = char(aType);
    if (lSize > 0)
        std::memcpy(lData + lHeaderSize, acPayload.constData(), lSize);
    return true;
}

ZNRBlockReader::ZNRBlockReader(bool aTyped, const QString &acConnectionName, ZNRClock *apClock)
    : mTyped(aTyped),
      mConnectionName(acConnectionName),
      mClock(ZNRClock::mpOrSystem(apClock)),
      mAllocate(&std::malloc),
      mBlockTimer(mClock),
      mSilenceTimer(mClock),
      mLastReadAttemptMs(mClock->mpEpochMs())
{
    mSilenceTimer.mpStart();
}

ZNRBlockReader::~ZNRBlockReader()
{
    std::free(mBuffer);
}

bool ZNRBlockReader::mpReadAvailable(ZNRBlockSource *apSource, ZNRBlockSink *apSink)
{
    // One pass per header or body piece; a loop, so that many small blocks in one notification
    // never deepen the stack.
    for (bool lFirstPass = true;; lFirstPass = false) {
        const qint64 lAvailable = apSource->mpBytesAvailable();
        if (lAvailable <= 0)
            return true;
        if (lFirstPass)
            mpStartRun();
        switch (mpReadStep(apSource, apSink, lAvailable)) {
        case kGone:
            return false;
        case kAgain:
            continue;
        default:
            return true;
        }
    }
}

// Any byte is a sign of life, a partial header included. The bytes of one run were all there
// when it began (the device fills its buffer from the event loop only), so the run's times are
// read once, at its start.
void ZNRBlockReader::mpStartRun()
{
    mRunMonotonicMs = mClock->mpMonotonicMs();
    mRunEpochMs = kUnread;
    mSilenceTimer.mpStartAt(mRunMonotonicMs);
}

ZNRBlockReader::Step ZNRBlockReader::mpReadStep(ZNRBlockSource *apSource, ZNRBlockSink *apSink,
                                                qint64 aAvailable)
{
    if (mState == kSkipping)
        return mpSkip(apSource, aAvailable);
    if (mState == kWaitingForHeader) {
        const Step lStep = mpReadHeader(apSource, apSink, &aAvailable);
        if (lStep != kBody)
            return lStep;
    }
    return mpReadBody(apSource, apSink, aAvailable);
}

ZNRBlockReader::Step ZNRBlockReader::mpReadHeader(ZNRBlockSource *apSource, ZNRBlockSink *apSink,
                                                  qint64 *apAvailable)
{
    const int lHeaderSize = mTyped ? 5 : 4;
    const qint64 lNeeded = lHeaderSize - mHeaderBytes;
    // A partial header stays in the source until the whole of it can be taken in one read.
    if (*apAvailable < lNeeded)
        return kStop;
    const qint64 lRead = apSource->mpRead(mHeader + mHeaderBytes, lNeeded);
    if (lRead <= 0)
        return kStop;
    mHeaderBytes += int(lRead);
    mReceivedByteCount += quint64(lRead);
    *apAvailable -= lRead;
    if (mHeaderBytes < lHeaderSize)
        return kStop;
    mHeaderBytes = 0;
    mBlockSize = gpReadBigEndian32(mHeader);
    if (mTyped)
        mBlockType = quint8(mHeader[4]);
    mBytesRead = 0;
    if (mBlockSize == 0)
        return kBody;
    if (mBlockSize > kZNRMaxBlockSize) {
        gpLog(TQLogLevelError,
                   QString("[ZNRConnection::mpOnReadyRead] Header indicates block of %1 bytes. "
                           "Connection name: <<%2>>. Disconnecting...")
                       .arg(mBlockSize)
                       .arg(mConnectionName));
        return mpFail(apSink,
                      QString("Size of data block is bigger than allowed. Size: %1.").arg(mBlockSize));
    }
    if (!mpEnsureBlockBuffer(mBlockSize)) {
        return mpFail(apSink, QString("Could not allocate memory for incoming message. Number of "
                                      "bytes of message should be %1.")
                                  .arg(mBlockSize));
    }
    mState = kReadingBody;
    mBlockTimer.mpStartAt(mRunMonotonicMs);
    return kBody;
}

// A refused block is reported once; its payload is then passed over, so that the bytes after it
// are read as the next header and the reader stays in step with the peer.
ZNRBlockReader::Step ZNRBlockReader::mpFail(ZNRBlockSink *apSink, const QString &acError)
{
    mState = kSkipping;
    mBytesToSkip = mBlockSize;
    return apSink->mpOnBlockReadFailed(acError) ? kAgain : kGone;
}

ZNRBlockReader::Step ZNRBlockReader::mpSkip(ZNRBlockSource *apSource, qint64 aAvailable)
{
    char lScratch[kSkipChunk];
    const qint64 lWanted = qMin(qMin(qint64(mBytesToSkip), aAvailable), kSkipChunk);
    const qint64 lRead = apSource->mpRead(lScratch, lWanted);
    if (lRead <= 0)
        return kStop;
    mReceivedByteCount += quint64(lRead);
    mBytesToSkip -= quint64(lRead);
    if (mBytesToSkip == 0)
        mState = kWaitingForHeader;
    return lRead < aAvailable ? kAgain : kStop;
}

ZNRBlockReader::Step ZNRBlockReader::mpReadBody(ZNRBlockSource *apSource, ZNRBlockSink *apSink,
                                                qint64 aAvailable)
{
    const qint64 lWanted = qMin(qint64(mBlockSize - mBytesRead), aAvailable);
    if (lWanted > 0) {
        // Only what the read really delivered counts: the buffer never yields stale bytes.
        const qint64 lRead = apSource->mpRead(mBuffer + mBytesRead, lWanted);
        if (lRead <= 0)
            return kStop;
        mReceivedByteCount += quint64(lRead);
        mBytesRead += quint32(lRead);
        aAvailable -= lRead;
    }
    mpNoteReadAttempt();
    if (mBytesRead < mBlockSize)
        return kStop;
    if (mState == kReadingBody) {
        mState = kWaitingForHeader;
        const QByteArray lBlock(mBuffer, int(mBlockSize));
        if (!apSink->mpOnBlockRead(lBlock, mTyped ? mBlockType : 0))
            return kGone;
    }
    return aAvailable > 0 ? kAgain : kStop;
}

void ZNRBlockReader::mpNoteReadAttempt()
{
    if (mRunEpochMs == kUnread)
        mRunEpochMs = mClock->mpEpochMs();
    const qint64 lNow = mRunEpochMs;
    if (mTyped && mBlockType == kZNRAudioBlockType && lNow - mLastReadAttemptMs > kZNRAudioGapMs) {
        gpLog(TQLogLevelDebug,
                   QString("[AV] %1 milliseconds passed since last read attempt for audio ...")
                       .arg(lNow - mLastReadAttemptMs));
    }
    mLastReadAttemptMs = lNow;
}

bool ZNRBlockReader::mpEnsureBlockBuffer(quint32 aSize)
{
    if (aSize <= mCapacity)
        return true;
    // Grows only at the start of a block, so nothing needs to be kept.
    std::free(mBuffer);
    mCapacity = 0;
    mBuffer = static_cast<char *>(mAllocate(aSize));
    if (!mBuffer) {
        gpLog(TQLogLevelError, QString("Could not allocate %1 bytes for connection %2.")
                                        .arg(aSize)
                                        .arg(mConnectionName));
        return false;
    }
    mCapacity = aSize;
    return true;
}

void ZNRBlockReader::mpWarnIfBlockIsSlow() const
{
    if (mState != kReadingBody || mBlockTimer.mpElapsed() <= kZNRSlowBlockMs)
        return;
    gpLog(TQLogLevelWarn,
               QString("[ZNRConnection::mpOnCheckAliveMessageTimeout] Reading block took more than "
                       "1 second. Size of block: %1. Number of bytes read: %2. Block type: %3. "
                       "Connection ID: %4.")
                   .arg(mBlockSize)
                   .arg(mBytesRead)
                   .arg(uint(mBlockType))
                   .arg(mConnectionName));
}
