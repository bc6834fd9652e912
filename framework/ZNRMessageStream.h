#pragma once

#include <QBasicTimer>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdlib>

class ZNRIODevice;

// Text messages over a byte device. Each message travels as one frame: a 2-byte big-endian
// length L followed by L bytes of UTF-8, 1 <= L <= 65535. A frame with L = 0 (a zero block)
// is a stream error for the receiver, which reports it and goes on with the next frame.
//
// The reader takes at most one frame per run. While whole frames or further bytes wait in the
// device, a repeating zero-interval timer runs the reader once per turn of the event loop; it
// stops as soon as nothing more can be read.
class ZNRMessageStream : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxMessageBytes = 65535;

    using AllocateFunction = void *(*)(std::size_t);

    // The stream becomes a Qt child of the device.
    explicit ZNRMessageStream(ZNRIODevice *apDevice);
    ~ZNRMessageStream() override;

    void mpStartListening(bool aSingleMessage);
    void mpStopListening();
    // Writes one frame. An empty text, or one of more than 65535 UTF-8 bytes, cannot be framed
    // and is refused with an Error line. True when the device took the whole frame.
    bool mpSendMessage(const QString &acMessage);
    void mpLogStatus();
    // Whether the bytes waiting in the device complete at least one more frame for this
    // listening stream (a zero block counts: the reader has to report it).
    bool mpHasWholeFrameWaiting();
    // The device the stream reads and writes (its Qt parent, unless moved since).
    ZNRIODevice *mpGetDevice() const { return mDevice; }
    // Allocates the buffer incoming frames are read into: null on failure, freed with std::free.
    // The stream keeps its buffer from frame to frame and asks for a new one, of the frame's
    // length, only when a frame is longer than the buffer it holds. Tests put an allocation that
    // fails here; std::malloc by default.
    void mpSetAllocateFunction(AllocateFunction apAllocate) { mAllocate = apAllocate; }

signals:
    void sgMessageReceived(QString aMessage);
    void sgErrorEncountered(QString aError);

protected:
    void timerEvent(QTimerEvent *apEvent) override;

private slots:
    void mpOnDataAvailable();

private:
    bool mpReadLengthField(int &aAvailable);
    void mpHandleZeroBlock(int aAvailable);
    void mpHandleAllocationFailure();
    int mpSkipFailedFrame(int aAvailable);
    void mpCompleteFrame();
    void mpKeepReadingWhileBytesRemain();
    bool mpReserveBlock(quint16 aSize);
    void mpFreeBlock();

    ZNRIODevice *mDevice;
    AllocateFunction mAllocate = &std::malloc;
    // The frame under way is read straight into this buffer, which serves every frame: a new
    // block for each frame would have the heap grow and shrink again around every long message.
    char *mBlock = nullptr;
    quint16 mBlockCapacity = 0;
    bool mReadingDataBlock = false;
    quint16 mSizeOfDataBlock = 0;
    quint16 mBytesReceived = 0;
    bool mListening = false;
    bool mSingleMessage = false;
    // When the reader last found bytes, in milliseconds since the epoch; -1 until then. Turned
    // into the local time of day only when the status is written.
    qint64 mLastBytesReceivedAtMs = -1;
    // Payload bytes still to skip of a frame whose buffer could not be allocated.
    quint16 mBytesToSkip = 0;
    QBasicTimer mNextRunTimer;
    QMetaObject::Connection mReadyReadConnection;
};
