#pragma once

#include "ZNRElapsedTimer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <limits>

// Blocks on the wire: a 4-byte big-endian payload length, a type byte on typed connections, then
// the payload. The empty block is the keep-alive.
constexpr quint32 kZNRMaxBlockSize = 5242880;
constexpr quint8 kZNRAudioBlockType = 2;
// Time limits of the block connection, in milliseconds; each is reported only when exceeded.
constexpr qint64 kZNRSilenceLimitMs = 2000;
constexpr qint64 kZNRSlowBlockMs = 1000;
constexpr qint64 kZNRAudioGapMs = 150;

// Bytes of a block header: the length, and the type byte on a typed connection.
constexpr int gpBlockHeaderSize(bool aTyped)
{
    return aTyped ? 5 : 4;
}

// Header and payload of one block, ready to go out in one write; a null array when the payload is
// larger than kZNRMaxBlockSize.
QByteArray gpEncodeBlock(const QByteArray &acPayload, bool aTyped, quint8 aType);
// The same into apBlock, whose allocation is reused when large enough; false (apBlock untouched)
// for a payload larger than kZNRMaxBlockSize.
bool gpEncodeBlock(const QByteArray &acPayload, bool aTyped, quint8 aType, QByteArray *apBlock);

// Where a block reader takes its bytes from (a byte device, or a buffer in tests).
class ZNRBlockSource
{
public:
    virtual ~ZNRBlockSource();
    virtual qint64 mpBytesAvailable() = 0;
    virtual qint64 mpRead(char *apData, qint64 aMaxSize) = 0;
};

// What a block reader reports to. Each call answers whether the reader may go on; false means
// that the reader itself may be gone, and it then returns without touching any of its members.
class ZNRBlockSink
{
public:
    virtual ~ZNRBlockSink();
    virtual bool mpOnBlockRead(const QByteArray &acBlock, quint8 aBlockType) = 0;
    virtual bool mpOnBlockReadFailed(const QString &acError) = 0;
};

// The receiving half of a block connection: takes blocks out of a byte source, keeps the state of
// the block under way between runs, and keeps the clocks the connection's checks read.
class ZNRBlockReader
{
public:
    using AllocateFunction = void *(*)(std::size_t);

    ZNRBlockReader(bool aTyped, const QString &acConnectionName);
    ~ZNRBlockReader();
    ZNRBlockReader(const ZNRBlockReader &) = delete;
    ZNRBlockReader &operator=(const ZNRBlockReader &) = delete;

    // Reads everything the source holds, in a loop, and reports each whole non-empty block.
    // Returns false when a sink call answered false (the reader may then be gone).
    bool mpReadAvailable(ZNRBlockSource *apSource, ZNRBlockSink *apSink);
    // Whether a run would take any of aAvailable bytes (a partial header is left for the rest).
    bool mpWouldRead(qint64 aAvailable) const;
    // The grow-only receive buffer; false (logged) when it cannot be allocated.
    bool mpEnsureBlockBuffer(quint32 aSize);
    // Logs a warning while a block has been under way for more than kZNRSlowBlockMs.
    void mpWarnIfBlockIsSlow() const;

    qint64 mpGetSilenceMs() const { return mSilenceTimer.mpElapsed(); }
    void mpRestartSilenceTimer() { mSilenceTimer.mpRestart(); }
    quint64 mpGetReceivedByteCount() const { return mReceivedByteCount; }
    void mpResetReceivedByteCount() { mReceivedByteCount = 0; }

    bool mpIsTyped() const { return mTyped; }
    bool mpIsBlockInProgress() const { return mState == kReadingBody; }
    // Payload bytes of a refused block still to be passed over.
    quint64 mpGetBytesToSkip() const { return mBytesToSkip; }
    quint8 mpGetBlockType() const { return mBlockType; }
    quint32 mpGetBlockSize() const { return mBlockSize; }
    quint32 mpGetBytesRead() const { return mBytesRead; }
    quint32 mpGetBufferCapacity() const { return mCapacity; }
    qint64 mpGetLastReadAttemptMs() const { return mLastReadAttemptMs; }
    QString mpGetConnectionName() const { return mConnectionName; }
    // Tests put an allocation that fails here; std::malloc by default. Freed with std::free.
    void mpSetAllocateFunction(AllocateFunction apAllocate) { mAllocate = apAllocate; }

private:
    enum State { kWaitingForHeader, kReadingBody, kSkipping };
    enum Step { kStop, kAgain, kGone, kBody };

    Step mpReadStep(ZNRBlockSource *apSource, ZNRBlockSink *apSink, qint64 aAvailable);
    Step mpReadHeader(ZNRBlockSource *apSource, ZNRBlockSink *apSink, qint64 *apAvailable);
    Step mpReadBody(ZNRBlockSource *apSource, ZNRBlockSink *apSink, qint64 aAvailable);
    Step mpSkip(ZNRBlockSource *apSource, qint64 aAvailable);
    Step mpFail(ZNRBlockSink *apSink, const QString &acError);
    void mpNoteReadAttempt();
    void mpStartRun();
    int mpHeaderSize() const { return gpBlockHeaderSize(mTyped); }

    bool mTyped;
    QString mConnectionName;
    ClockPlatform *mClock; // the one installed when the reader was made
    AllocateFunction mAllocate;
    char *mBuffer = nullptr;
    quint32 mCapacity = 0;
    State mState = kWaitingForHeader;
    char mHeader[gpBlockHeaderSize(true)] = {};
    int mHeaderBytes = 0;
    quint8 mBlockType = 0;
    quint32 mBlockSize = 0;
    quint32 mBytesRead = 0;
    quint64 mBytesToSkip = 0;
    quint64 mReceivedByteCount = 0;
    ZNRElapsedTimer mBlockTimer;
    ZNRElapsedTimer mSilenceTimer;
    qint64 mLastReadAttemptMs;
    // The clock is read once per run: the monotonic time when its first bytes are seen, the
    // epoch time at its first read attempt (kUnread until then).
    static constexpr qint64 kUnread = std::numeric_limits<qint64>::min();
    qint64 mRunMonotonicMs = 0;
    qint64 mRunEpochMs = kUnread;
};
