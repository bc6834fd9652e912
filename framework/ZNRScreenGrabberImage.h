#pragma once

#include <QImage>
#include <QMetaType>

// Produces the timestamp of a capture; receives the user value given with the callback.
typedef qint64 (*ZNRTimestampCallback)(quint32 aUserValue);

// One captured picture: a pixel buffer that only ever grows, laid out exactly like a QImage of
// the same size and format (rows top-down, each row starting on a 4-byte boundary), with a
// timestamp taken from an owner-supplied callback when a capture starts.
class ZNRScreenGrabberImage
{
public:
    ZNRScreenGrabberImage() = default;
    ~ZNRScreenGrabberImage();
    ZNRScreenGrabberImage(const ZNRScreenGrabberImage &) = delete;
    ZNRScreenGrabberImage &operator=(const ZNRScreenGrabberImage &) = delete;

    // Describes a picture of that size and format and makes the buffer large enough for it.
    // False only when the buffer could not be allocated.
    bool mpSetProperties(int aWidth, int aHeight, QImage::Format aFormat);
    uchar *mpGetData() const { return mData; }
    void mpTakeTimestamp();
    // A copy of the picture as a QImage that owns its pixels.
    QImage mpToImage() const;

    void mpSetTimestampCallback(ZNRTimestampCallback apCallback, quint32 aUserValue);

    quint32 mpGetCapacity() const { return mCapacity; }
    int mpGetWidth() const { return mWidth; }
    int mpGetHeight() const { return mHeight; }
    QImage::Format mpGetFormat() const { return mFormat; }
    quint32 mpGetByteSize() const { return mByteSize; }
    int mpGetStride() const { return mStride; }
    quint32 mpGetBytesPerPixel() const { return mBytesPerPixel; }
    qint64 mpGetTimestamp() const { return mTimestamp; }

private:
    bool mpAllocate(quint64 aByteSize);
    void mpFreeBuffer();

    // Whether the stored width, height and format are backed by the buffer: false after a
    // failed allocation, so asking for the same properties again allocates again.
    bool mHoldsProperties = true;

    uchar *mData = nullptr;
    quint32 mCapacity = 0;
    int mWidth = 0;
    int mHeight = 0;
    QImage::Format mFormat = QImage::Format_Invalid;
    quint32 mByteSize = 0;
    int mStride = 0;
    quint32 mBytesPerPixel = 0;
    qint64 mTimestamp = 0;
    ZNRTimestampCallback mTimestampCallback = nullptr;
    quint32 mTimestampUserValue = 0;
};

Q_DECLARE_METATYPE(ZNRScreenGrabberImage *)
