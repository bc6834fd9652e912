#include "ZNRBlockReader.h"

#include "TQLoggerModel.h"

#include <cstdlib>
#include <cstring>

namespace {
// Bytes of a refused block are passed over in pieces of this size.
constexpr qint64 kSkipChunk = 16384;

quint32 gpReadBigEndian32(const char *apData)
{
    const auto *bytes = reinterpret_cast<const uchar *>(apData);
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8)
        | quint32(bytes[3]);
}
} // namespace

ZNRBlockSource::~ZNRBlockSource() = default;
ZNRBlockSink::~ZNRBlockSink() = default;

QByteArray gpEncodeBlock(const QByteArray &acPayload, bool aTyped, quint8 aType)
{
    QByteArray block;
    return gpEncodeBlock(acPayload, aTyped, aType, &block) ? block : QByteArray();
}

bool gpEncodeBlock(const QByteArray &acPayload, bool aTyped, quint8 aType, QByteArray *apBlock)
{
    if (quint64(acPayload.size()) > kZNRMaxBlockSize)
        return false;
    const int headerSize = gpBlockHeaderSize(aTyped);
    const quint32 size = quint32(acPayload.size());
    apBlock->resize(headerSize + acPayload.size());
    char *data = apBlock->data();
    data[0] = char(size >> 24);
    data[1] = char(size >> 16);
    data[2] = char(size >> 8);
    data[3] = char(size);
    if (aTyped)
        data[4] = char(aType);
    if (size > 0)
        std::memcpy(data + headerSize, acPayload.constData(), size);
    return true;
}

ZNRBlockReader::ZNRBlockReader(bool aTyped, const QString &acConnectionName)
    : mTyped(aTyped),
      mConnectionName(acConnectionName),
      mClock(ClockPlatform::mpGet()),
      mAllocate(&std::malloc),
      mLastReadAttemptMs(mClock->mpGetEpochMs())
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
    for (bool firstPass = true;; firstPass = false) {
        const qint64 available = apSource->mpBytesAvailable();
        if (available <= 0)
            return true;
        if (firstPass)
            mpStartRun();
        switch (mpReadStep(apSource, apSink, available)) {
        case kGone:
            return false;
        case kAgain:
            continue;
        default:
            return true;
        }
    }
}

bool ZNRBlockReader::mpWouldRead(qint64 aAvailable) const
{
    if (mState != kWaitingForHeader)
        return aAvailable > 0;
    return aAvailable >= mpHeaderSize() - mHeaderBytes;
}

// Any byte is a sign of life, a partial header included. The bytes of one run were all there
// when it began (the device fills its buffer from the event loop only), so the run's times are
// read once, at its start.
void ZNRBlockReader::mpStartRun()
{
    mRunMonotonicMs = mClock->mpGetMonotonicMs();
    mRunEpochMs = kUnread;
    mSilenceTimer.mpStartAt(mRunMonotonicMs);
}

ZNRBlockReader::Step ZNRBlockReader::mpReadStep(ZNRBlockSource *apSource, ZNRBlockSink *apSink,
                                                qint64 aAvailable)
{
    if (mState == kSkipping)
        return mpSkip(apSource, aAvailable);
    if (mState == kWaitingForHeader) {
        const Step step = mpReadHeader(apSource, apSink, &aAvailable);
        if (step != kBody)
            return step;
    }
    return mpReadBody(apSource, apSink, aAvailable);
}

// The oversized-block line keeps the tag "[ZNRConnection::mpOnReadyRead]": the connection's
// read slot, which runs this reader.
ZNRBlockReader::Step ZNRBlockReader::mpReadHeader(ZNRBlockSource *apSource, ZNRBlockSink *apSink,
                                                  qint64 *apAvailable)
{
    const qint64 needed = mpHeaderSize() - mHeaderBytes;
    // A partial header stays in the source until the whole of it can be taken in one read.
    if (*apAvailable < needed)
        return kStop;
    const qint64 read = apSource->mpRead(mHeader + mHeaderBytes, needed);
    if (read <= 0)
        return kStop;
    mHeaderBytes += int(read);
    mReceivedByteCount += quint64(read);
    *apAvailable -= read;
    if (mHeaderBytes < mpHeaderSize())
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
    char scratch[kSkipChunk];
    const qint64 wanted = qMin(qMin(qint64(mBytesToSkip), aAvailable), kSkipChunk);
    const qint64 read = apSource->mpRead(scratch, wanted);
    if (read <= 0)
        return kStop;
    mReceivedByteCount += quint64(read);
    mBytesToSkip -= quint64(read);
    if (mBytesToSkip == 0)
        mState = kWaitingForHeader;
    return read < aAvailable ? kAgain : kStop;
}

ZNRBlockReader::Step ZNRBlockReader::mpReadBody(ZNRBlockSource *apSource, ZNRBlockSink *apSink,
                                                qint64 aAvailable)
{
    const qint64 wanted = qMin(qint64(mBlockSize - mBytesRead), aAvailable);
    if (wanted > 0) {
        // Only what the read really delivered counts: the buffer never yields stale bytes.
        const qint64 read = apSource->mpRead(mBuffer + mBytesRead, wanted);
        if (read <= 0)
            return kStop;
        mReceivedByteCount += quint64(read);
        mBytesRead += quint32(read);
        aAvailable -= read;
    }
    mpNoteReadAttempt();
    if (mBytesRead < mBlockSize)
        return kStop;
    if (mState == kReadingBody) {
        mState = kWaitingForHeader;
        const QByteArray block(mBuffer, int(mBlockSize));
        if (!apSink->mpOnBlockRead(block, mTyped ? mBlockType : 0))
            return kGone;
    }
    return aAvailable > 0 ? kAgain : kStop;
}

void ZNRBlockReader::mpNoteReadAttempt()
{
    if (mRunEpochMs == kUnread)
        mRunEpochMs = mClock->mpGetEpochMs();
    const qint64 now = mRunEpochMs;
    if (mTyped && mBlockType == kZNRAudioBlockType && now - mLastReadAttemptMs > kZNRAudioGapMs) {
        gpLog(TQLogLevelDebug,
                   QString("[AV] %1 milliseconds passed since last read attempt for audio ...")
                       .arg(now - mLastReadAttemptMs));
    }
    mLastReadAttemptMs = now;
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

// Tagged "[ZNRConnection::mpOnCheckAliveMessageTimeout]": the connection's check timer calls it.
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
