// Screen capture of the primary display by the desktop object.
#include "ZNRDesktop.h"

#include "TQLoggerModel.h"

#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstring>

namespace {
// Raster operations of the copy: a plain copy, and the flag that takes layered windows along.
constexpr quint32 kSourceCopy = 0x00CC0020;
constexpr quint32 kCaptureLayered = 0x40000000;

[[maybe_unused]] const int sImagePointerType =
    qRegisterMetaType<ZNRScreenGrabberImage *>("ZNRScreenGrabberImage*");

// One line on standard output for a display context that could not be had.
void gpPrintContextFailure(const char *acCall)
{
    const int error = ScreenCapturePlatform::mpGet()->mpLastError();
    const QByteArray text = ZNRDesktop::mfGetSystemErrorText(error).toLatin1();
    std::printf("mfCopyScreenToBitmap::%s failed. Error: %s\n", acCall, text.constData());
    std::fflush(stdout);
}
} // namespace

ZNRDesktop::CaptureResources::~CaptureResources()
{
    ScreenCapturePlatform *platform = ScreenCapturePlatform::mpGet();
    if (mBitmap)
        platform->mpDeleteBitmap(mBitmap);
    if (mScreenContext)
        platform->mpReleaseReadContext(mScreenContext);
}

bool ZNRDesktop::mfGrabScreenHelper(bool aCaptureAlphaBlending, bool aEmbedMouse,
                                    ZNRScreenGrabberImage *apImage)
{
    if (!apImage)
        return false;
    apImage->mpTakeTimestamp();
    const QRect rect = mfGetPrimaryScreenRect();
    return mfGrabScreen(rect, aCaptureAlphaBlending, apImage, aEmbedMouse);
}

QRect ZNRDesktop::mfGetPrimaryScreenRect() const
{
    return ScreenCapturePlatform::mpGet()->mpPrimaryScreenRect();
}

QString ZNRDesktop::mfGetSystemErrorText(int aCode)
{
    return ScreenCapturePlatform::mpGet()->mpSystemErrorText(aCode);
}

bool ZNRDesktop::mfGrabScreen(const QRect &acRect, bool aCaptureAlphaBlending,
                              ZNRScreenGrabberImage *apImage, bool)
{
    return mfGrabScreenUsingGDI(acRect, aCaptureAlphaBlending, apImage);
}

bool ZNRDesktop::mfGrabScreenUsingGDI(const QRect &acRect, bool aCaptureAlphaBlending,
                                      ZNRScreenGrabberImage *apImage)
{
    // An empty rectangle makes an empty picture.
    const int width = qMax(0, acRect.width());
    const int height = qMax(0, acRect.height());
    apImage->mpSetProperties(width, height, QImage::Format_RGB32);
    uchar *data = apImage->mpGetData();
    const Handle bitmap = mfCopyScreenToBitmap(acRect, aCaptureAlphaBlending);
    if (!bitmap) {
        mfDrawFallbackPicture(apImage);
        return true;
    }
    if (mfGetBitmapData(bitmap, data, apImage->mpGetCapacity()))
        return true;
    gpLog(TQLogLevelError, QString("[ZNRDesktop::mfGrabScreenUsingGDI] Could not retrieve data of HBITMAP (%1x%2).")
                   .arg(width)
                   .arg(height));
    return false;
}

ZNRDesktop::Handle ZNRDesktop::mfCopyScreenToBitmap(const QRect &acRect, bool aCaptureAlphaBlending)
{
    if (acRect.left() > acRect.right() || acRect.top() > acRect.bottom())
        return 0;
    ScreenCapturePlatform *platform = ScreenCapturePlatform::mpGet();
    const Handle screen = platform->mpOpenScreen();
    if (!screen) {
        gpPrintContextFailure("CreateDC");
        return 0;
    }
    const Handle memory = platform->mpOpenMemoryContext(screen);
    if (!memory) {
        gpPrintContextFailure("CreateCompatibleDC");
        platform->mpDeleteContext(screen);
        return 0;
    }
    const int width = acRect.width();
    const int height = acRect.height();
    if (!mfEnsureBitmap(screen, width, height)) {
        platform->mpDeleteContext(screen);
        platform->mpDeleteContext(memory);
        return 0;
    }
    const Handle previous = platform->mpSelectBitmap(memory, mCapture.mBitmap);
    platform->mpFillBlack(memory, width, height);
    const quint32 operation = aCaptureAlphaBlending ? (kSourceCopy | kCaptureLayered) : kSourceCopy;
    const bool copied = platform->mpCopy(memory, width, height, screen, acRect.left(),
                                         acRect.top(), operation);
    platform->mpSelectBitmap(memory, previous);
    platform->mpDeleteContext(screen);
    platform->mpDeleteContext(memory);
    return copied ? mCapture.mBitmap : 0;
}

// Keeps the cached bitmap, or makes a new one when the size changed; the new size is kept
// even when the bitmap could not be made.
bool ZNRDesktop::mfEnsureBitmap(Handle aScreen, int aWidth, int aHeight)
{
    if (mCapture.mBitmap && aWidth == mCapture.mBitmapWidth && aHeight == mCapture.mBitmapHeight)
        return true;
    ScreenCapturePlatform *platform = ScreenCapturePlatform::mpGet();
    if (mCapture.mBitmap)
        platform->mpDeleteBitmap(mCapture.mBitmap);
    mCapture.mBitmap = platform->mpCreateBitmap(aScreen, aWidth, aHeight);
    mCapture.mBitmapWidth = aWidth;
    mCapture.mBitmapHeight = aHeight;
    return mCapture.mBitmap != 0;
}

// Reads the bitmap as 32-bit top-down rows into apDestination, which holds aCapacity bytes.
// A null destination receives nothing and counts as a success.
bool ZNRDesktop::mfGetBitmapData(Handle aBitmap, uchar *apDestination, quint64 aCapacity)
{
    ScreenCapturePlatform *platform = ScreenCapturePlatform::mpGet();
    QSize size;
    if (!platform->mpGetBitmapSize(aBitmap, &size)) {
        gpLog(TQLogLevelError, "GetObject returned 0 in mfGetBitmapData.");
        return false;
    }
    if (!mCapture.mScreenContext)
        mCapture.mScreenContext = platform->mpGetReadContext();
    // Never write past the buffer: a bitmap larger than the buffer is not read.
    const quint64 needed = ((quint64(qMax(size.width(), 0)) * 32 + 31) / 32) * 4
                           * quint64(qAbs(qint64(size.height())));
    const bool fits = !apDestination || needed <= aCapacity;
    if (!fits || !platform->mpReadBitmap(mCapture.mScreenContext, aBitmap, size.height(), apDestination)) {
        gpLog(TQLogLevelError, "GetDIBits returned 0 in mfGetBitmapData.");
        return false;
    }
    return true;
}

// What the image shows when nothing could be copied: black with "Unable to capture desktop"
// in white in the middle (the text only where fonts can be used, i.e. with a
// QGuiApplication). It replaces the pixels only when the image's buffer holds the picture.
void ZNRDesktop::mfDrawFallbackPicture(ZNRScreenGrabberImage *apImage)
{
    QImage picture = apImage->mpToImage();
    if (picture.isNull())
        return;
    picture.fill(QColor(Qt::black));
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QPainter painter(&picture);
        painter.setPen(QColor(Qt::white));
        painter.drawText(QRect(0, 0, picture.width(), picture.height()), Qt::AlignCenter,
                         QStringLiteral("Unable to capture desktop"));
    }
    const qsizetype bytes = picture.sizeInBytes();
    if (apImage->mpGetData() && quint64(bytes) <= apImage->mpGetCapacity()
        && apImage->mpGetByteSize() == quint64(bytes))
        std::memcpy(apImage->mpGetData(), picture.constBits(), size_t(bytes));
}
