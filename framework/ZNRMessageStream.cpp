#include "ZNRMessageStream.h"

#include "TQLoggerModel.h"
#include "ZNRIODevice.h"

#include <QDateTime>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>

namespace {
// The bytes a single run may take: what the device holds, at most one whole frame of the
// greatest length (its length field and 65535 bytes). A cap of 65535 bytes in all would leave
// the last two bytes of such a frame to another run, a turn of the event loop later.
constexpr int kMaxFrameBytes = 2 + ZNRMessageStream::kMaxMessageBytes;

int gpCappedAvailable(ZNRIODevice *apDevice)
{
    const qint64 available = apDevice->mpBytesAvailable();
    return int(std::clamp<qint64>(available, 0, kMaxFrameBytes));
}
} // namespace

ZNRMessageStream::ZNRMessageStream(ZNRIODevice *apDevice) : QObject(apDevice), mDevice(apDevice)
{
    if (!mDevice)
        gpLog(TQLogLevelError, "[ZNRMessageStream::ZNRMessageStream] IODevice is NULL!");
}

ZNRMessageStream::~ZNRMessageStream()
{
    gpLog(TQLogLevelDebug, "[ZNRMessageStream::~ZNRMessageStream]");
    mpStopListening();
    mpFreeBlock();
}

void ZNRMessageStream::mpStartListening(bool aSingleMessage)
{
    gpLog(TQLogLevelDebug, "[ZNRMessageStream::mpStartListening]");
    mpStopListening();
    mListening = true;
    mSingleMessage = aSingleMessage;
    if (!mDevice)
        return;
    mReadyReadConnection =
        connect(mDevice, SIGNAL(sgReadyRead()), this, SLOT(mpOnDataAvailable()));
    mpOnDataAvailable();
}

void ZNRMessageStream::mpStopListening()
{
    mListening = false;
    mNextRunTimer.stop();
    // By handle: the device may already be inside its own destruction (it is our parent).
    disconnect(mReadyReadConnection);
}

bool ZNRMessageStream::mpSendMessage(const QString &acMessage)
{
    const QByteArray payload = acMessage.toUtf8();
    if (payload.isEmpty() || payload.size() > kMaxMessageBytes) {
        gpLog(TQLogLevelError,
              QString("[ZNRMessageStream::mpSendMessage] Message of %1 bytes not sent: a message "
                      "holds 1 to %2 bytes of UTF-8.")
                  .arg(payload.size())
                  .arg(kMaxMessageBytes));
        return false;
    }
    if (!mDevice) {
        gpLog(TQLogLevelError, "[ZNRMessageStream::mpSendMessage] IODevice is NULL!");
        return false;
    }
    const char header[2] = {char((payload.size() >> 8) & 0xff), char(payload.size() & 0xff)};
    const bool headerWritten = mDevice->mpWrite(header, 2) == 2;
    const bool payloadWritten = mDevice->mpWrite(payload) == payload.size();
    return headerWritten && payloadWritten;
}

void ZNRMessageStream::mpLogStatus()
{
    gpLog(TQLogLevelDebug, "STATUS OF ZNRMESSAGESTREAM");
    const QString receivedAt = mLastBytesReceivedAtMs < 0
                                   ? QString()
                                   : QDateTime::fromMSecsSinceEpoch(mLastBytesReceivedAtMs).time().toString("hh:mm:ss.zzz");
    gpLog(TQLogLevelDebug, QString(" --> Last bytes were received at %1").arg(receivedAt));
    gpLog(TQLogLevelDebug, QString(" --> Reading data block: %1").arg(mReadingDataBlock ? 1 : 0));
    if (mReadingDataBlock) {
        gpLog(TQLogLevelDebug, QString(" --> Size of data block: %1").arg(mSizeOfDataBlock));
        gpLog(TQLogLevelDebug, QString(" --> Bytes received: %1").arg(mBytesReceived));
    }
}

bool ZNRMessageStream::mpHasWholeFrameWaiting()
{
    if (!mListening || !mDevice)
        return false;
    const qint64 available = mDevice->mpBytesAvailable();
    if (mReadingDataBlock)
        return available >= mSizeOfDataBlock - mBytesReceived;
    // The next length field comes after what is left of a frame being skipped.
    const qint64 header = mBytesToSkip;
    if (available < header + 2)
        return false;
    QByteArray head(int(header + 2), '\0');
    mDevice->mpPeek(head.data(), head.size());
    const int length = uchar(head[int(header)]) * 256 + uchar(head[int(header) + 1]);
    return available >= header + 2 + length;
}

// The reader: one frame at most per run. Whatever stays in the device is read by later runs,
// on the zero-interval timer, so whole frames never wait for bytes that are not coming.
void ZNRMessageStream::mpOnDataAvailable()
{
    if (!mListening || !mDevice)
        return;
    int available = gpCappedAvailable(mDevice);
    if (available == 0) {
        mNextRunTimer.stop();
        return;
    }
    mLastBytesReceivedAtMs = QDateTime::currentMSecsSinceEpoch();
    if (mBytesToSkip > 0) {
        available = mpSkipFailedFrame(available);
        if (mBytesToSkip > 0 || available < 2) {
            mpKeepReadingWhileBytesRemain();
            return;
        }
    }
    if (!mReadingDataBlock && !mpReadLengthField(available))
        return;
    const quint16 count = quint16(std::min<int>(mSizeOfDataBlock - mBytesReceived, available));
    if (count != 0) {
        mDevice->mpRead(mBlock + mBytesReceived, count);
        mBytesReceived += count;
    }
    if (mBytesReceived < mSizeOfDataBlock) {
        mpKeepReadingWhileBytesRemain();
        return;
    }
    mpCompleteFrame();
}

// Reads the length field and prepares the frame's buffer. False when the run ends here.
bool ZNRMessageStream::mpReadLengthField(int &aAvailable)
{
    if (aAvailable < 2) {
        mpKeepReadingWhileBytesRemain();
        return false;
    }
    unsigned char header[2];
    mDevice->mpRead(reinterpret_cast<char *>(header), 2);
    mSizeOfDataBlock = quint16(header[0] * 256 + header[1]);
    aAvailable -= 2;
    if (mSizeOfDataBlock == 0) {
        mpHandleZeroBlock(aAvailable);
        return false;
    }
    if (!mpReserveBlock(mSizeOfDataBlock)) {
        mpHandleAllocationFailure();
        return false;
    }
    mReadingDataBlock = true;
    mBytesReceived = 0;
    return true;
}

// A zero block is just its two length bytes: what follows is shown in the log but stays in
// the device, where it is read as the next frame.
void ZNRMessageStream::mpHandleZeroBlock(int aAvailable)
{
    // The log counts the bytes after the length field of at most 65535 counted in all.
    const int counted = std::min(aAvailable, kMaxMessageBytes - 2);
    QByteArray following(std::min(counted, 256), '\0');
    if (!following.isEmpty())
        mDevice->mpPeek(following.data(), following.size());
    gpLog(TQLogLevelError, QString("[ZNRMessageStream::mpOnDataAvailable] Bytes in data block is "
                                   "zero. Bytes available: %1. Remaining bytes in Base64: <<%2>>")
                               .arg(counted)
                               .arg(QString::fromLatin1(following.toBase64())));
    mpKeepReadingWhileBytesRemain();
    emit sgErrorEncountered("Zero block encountered.");
}

// The frame's payload is skipped, exactly its length, so the next frame is read in step.
void ZNRMessageStream::mpHandleAllocationFailure()
{
    gpLog(TQLogLevelError,
          "[ZNRMessageStream::mpOnDataAvailable] Could not allocate memory for incoming message.");
    mBytesToSkip = mSizeOfDataBlock;
    mpKeepReadingWhileBytesRemain();
    emit sgErrorEncountered("Could not allocate memory for incoming message.");
}

int ZNRMessageStream::mpSkipFailedFrame(int aAvailable)
{
    const quint16 count = quint16(std::min<int>(mBytesToSkip, aAvailable));
    char scratch[4096];
    for (quint16 left = count; left > 0;) {
        const quint16 chunk = std::min<quint16>(left, sizeof scratch);
        mDevice->mpRead(scratch, chunk);
        left -= chunk;
    }
    mBytesToSkip -= count;
    return aAvailable - count;
}

void ZNRMessageStream::mpCompleteFrame()
{
    mReadingDataBlock = false;
    const QString message = QString::fromUtf8(mBlock, mSizeOfDataBlock);
    if (mSingleMessage)
        mpStopListening();
    mpKeepReadingWhileBytesRemain();
    // A receiver may delete the stream, or run an event loop of its own while bytes arrive.
    QPointer<ZNRMessageStream> self(this);
    emit sgMessageReceived(message);
    if (self)
        mpKeepReadingWhileBytesRemain();
}

void ZNRMessageStream::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() == mNextRunTimer.timerId())
        mpOnDataAvailable();
    else
        QObject::timerEvent(apEvent);
}

// Another run only when it can make progress: a lone length byte waits for the next one.
void ZNRMessageStream::mpKeepReadingWhileBytesRemain()
{
    const qint64 available = mListening && mDevice ? mDevice->mpBytesAvailable() : 0;
    if (available >= 2 || (available > 0 && (mReadingDataBlock || mBytesToSkip > 0))) {
        if (!mNextRunTimer.isActive())
            mNextRunTimer.start(0, this);
    } else {
        mNextRunTimer.stop();
    }
}

// Makes the buffer hold at least aSize bytes; the buffer held so far stays when that fails.
bool ZNRMessageStream::mpReserveBlock(quint16 aSize)
{
    if (aSize <= mBlockCapacity)
        return true;
    char *block = static_cast<char *>(mAllocate(aSize));
    if (!block)
        return false;
    mpFreeBlock();
    mBlock = block;
    mBlockCapacity = aSize;
    return true;
}

void ZNRMessageStream::mpFreeBlock()
{
    std::free(mBlock);
    mBlock = nullptr;
    mBlockCapacity = 0;
}
