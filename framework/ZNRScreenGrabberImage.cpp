#include "ZNRScreenGrabberImage.h"

#include "TQLoggerModel.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// stride × height in 64 bits; saturates where even that overflows (only reachable with
// negative sizes, which are refused anyway).
qint64 gpRequestedBytes(qint64 aStride, int aHeight)
{
    qint64 bytes = 0;
    if (__builtin_mul_overflow(aStride, qint64(aHeight), &bytes))
        return (aStride < 0) != (aHeight < 0) ? LLONG_MIN : LLONG_MAX;
    return bytes;
}
} // namespace

ZNRScreenGrabberImage::~ZNRScreenGrabberImage()
{
    mpFreeBuffer();
}

bool ZNRScreenGrabberImage::mpSetProperties(int aWidth, int aHeight, QImage::Format aFormat)
{
    if (aWidth == mWidth && aHeight == mHeight && aFormat == mFormat && mHoldsProperties)
        return true;

    qint64 stride = mStride;
    qint64 bytes = 0;
    switch (aFormat) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        mBytesPerPixel = 4;
        stride = 4 * qint64(aWidth);
        bytes = gpRequestedBytes(stride, aHeight);
        break;
    case QImage::Format_RGB888:
        mBytesPerPixel = 3;
        stride = (3 * qint64(aWidth) + 3) & ~qint64(3);
        bytes = gpRequestedBytes(stride, aHeight);
        break;
    default:
        gpLog(TQLogLevelError, QString("Unhandled image format %1 in ZNRScreenGrabberImage::mpSetProperties.")
                       .arg(int(aFormat)));
        break;
    }

    // Sizes are computed in 64 bits: a picture whose stride or byte size does not fit the
    // 32-bit fields (or with a negative side) cannot be held and counts as a failed allocation.
    const bool fits = aWidth >= 0 && aHeight >= 0 && stride <= INT_MAX && bytes <= qint64(UINT_MAX);
    mStride = fits ? int(stride) : 0;
    mByteSize = fits ? quint32(bytes) : 0;
    if (!fits || (bytes != 0 && quint64(bytes) > mCapacity)) {
        if (!mpAllocate(fits ? quint64(bytes) : 0)) {
            gpLog(TQLogLevelError, QString("Could not allocate %1 bytes for image with format %2:%3:%4.")
                           .arg(bytes)
                           .arg(aWidth)
                           .arg(aHeight)
                           .arg(mBytesPerPixel));
            mHoldsProperties = false;
            return false;
        }
    }
    mWidth = aWidth;
    mHeight = aHeight;
    mFormat = aFormat;
    mHoldsProperties = true;
    return true;
}

// Replaces the buffer by a zero-filled one of exactly aByteSize bytes; a size of 0 (a picture
// that cannot be held) always fails. On failure no buffer is left.
bool ZNRScreenGrabberImage::mpAllocate(quint64 aByteSize)
{
    mpFreeBuffer();
    if (aByteSize == 0)
        return false;
    mData = static_cast<uchar *>(std::calloc(aByteSize, 1));
    if (!mData)
        return false;
    mCapacity = quint32(aByteSize);
    return true;
}

void ZNRScreenGrabberImage::mpFreeBuffer()
{
    std::free(mData);
    mData = nullptr;
    mCapacity = 0;
}

void ZNRScreenGrabberImage::mpTakeTimestamp()
{
    mTimestamp = mTimestampCallback ? mTimestampCallback(mTimestampUserValue) : 0;
}

void ZNRScreenGrabberImage::mpSetTimestampCallback(ZNRTimestampCallback apCallback,
                                                   quint32 aUserValue)
{
    mTimestampCallback = apCallback;
    mTimestampUserValue = aUserValue;
}

QImage ZNRScreenGrabberImage::mpToImage() const
{
    QImage image(mWidth, mHeight, mFormat);
    const qsizetype bytes = image.sizeInBytes();
    if (mData && bytes > 0 && quint64(bytes) <= mCapacity)
        std::memcpy(image.bits(), mData, size_t(bytes));
    return image;
}
