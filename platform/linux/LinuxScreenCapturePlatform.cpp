#include "LinuxScreenCapturePlatform.h"

#include "X11ScreenGrabber.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <cerrno>
#include <cstring>

namespace {
thread_local int sLastError = 0;

// Records the reason of a failing call and gives the call's failure value.
template <typename T>
T gpFail(int aError, T aResult)
{
    sLastError = aError;
    return aResult;
}

QScreen *gpPrimaryScreen()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::primaryScreen();
}
} // namespace

// Qt's display scaling (QT_SCALE_FACTOR, high-DPI desktops) gives QScreen a geometry in
// scaled pixels; the display itself is taken in device pixels from the platform screen.
QRect LinuxScreenCapturePlatform::mpPrimaryScreenRect()
{
    QScreen *screen = gpPrimaryScreen();
    return screen && screen->handle() ? screen->handle()->geometry() : QRect();
}

ScreenCapturePlatform::Handle LinuxScreenCapturePlatform::mpAddContext(const Context &acContext)
{
    QMutexLocker locker(&mMutex);
    mContexts.insert(++mLastHandle, acContext);
    return mLastHandle;
}

bool LinuxScreenCapturePlatform::mpFindContext(Handle aContext, ContextKind aKind,
                                               Context *apContext)
{
    QMutexLocker locker(&mMutex);
    auto it = mContexts.constFind(aContext);
    if (it == mContexts.constEnd() || it->kind != aKind)
        return false;
    *apContext = *it;
    return true;
}

ScreenCapturePlatform::Handle LinuxScreenCapturePlatform::mpOpenScreen()
{
    QScreen *screen = gpPrimaryScreen();
    if (!screen)
        return gpFail<Handle>(ENODEV, 0);
    Context context;
    context.kind = ContextKind::Screen;
    context.screen = screen;
    return mpAddContext(context);
}

ScreenCapturePlatform::Handle LinuxScreenCapturePlatform::mpOpenMemoryContext(Handle aScreen)
{
    Context screen;
    if (!mpFindContext(aScreen, ContextKind::Screen, &screen))
        return gpFail<Handle>(EINVAL, 0);
    Context context;
    context.kind = ContextKind::Memory;
    return mpAddContext(context);
}

void LinuxScreenCapturePlatform::mpDeleteContext(Handle aContext)
{
    QMutexLocker locker(&mMutex);
    mContexts.remove(aContext);
}

ScreenCapturePlatform::Handle LinuxScreenCapturePlatform::mpCreateBitmap(Handle aScreen,
                                                                          int aWidth, int aHeight)
{
    Context screen;
    if (!mpFindContext(aScreen, ContextKind::Screen, &screen) || aWidth <= 0 || aHeight <= 0)
        return gpFail<Handle>(EINVAL, 0);
    Bitmap bitmap;
    bitmap.size = QSize(aWidth, aHeight);
    const std::shared_ptr<X11ScreenGrabber> grabber =
        mReadX11Directly ? X11ScreenGrabber::mpFor(screen.screen) : nullptr;
    if (grabber)
        bitmap.surface = grabber->mpCreateSurface(bitmap.size);
    bitmap.image = bitmap.surface
        ? QImage(bitmap.surface->mpData(), aWidth, aHeight, aWidth * 4, QImage::Format_RGB32)
        : QImage(bitmap.size, QImage::Format_RGB32);
    if (bitmap.image.isNull())
        return gpFail<Handle>(ENOMEM, 0);
    QMutexLocker locker(&mMutex);
    mBitmaps.insert(++mLastHandle, bitmap);
    return mLastHandle;
}

void LinuxScreenCapturePlatform::mpDeleteBitmap(Handle aBitmap)
{
    QMutexLocker locker(&mMutex);
    mBitmaps.remove(aBitmap);
}

ScreenCapturePlatform::Handle LinuxScreenCapturePlatform::mpSelectBitmap(Handle aMemory,
                                                                          Handle aBitmap)
{
    QMutexLocker locker(&mMutex);
    auto it = mContexts.find(aMemory);
    if (it == mContexts.end() || it->kind != ContextKind::Memory)
        return gpFail<Handle>(EINVAL, 0);
    const Handle previous = it->selected;
    it->selected = aBitmap;
    return previous;
}

// The bitmap selected into a memory context; call with the mutex held.
LinuxScreenCapturePlatform::Bitmap *LinuxScreenCapturePlatform::mpSelectedBitmap(Handle aMemory)
{
    auto context = mContexts.constFind(aMemory);
    if (context == mContexts.constEnd() || context->kind != ContextKind::Memory)
        return nullptr;
    auto bitmap = mBitmaps.find(context->selected);
    return bitmap == mBitmaps.end() ? nullptr : &bitmap.value();
}

bool LinuxScreenCapturePlatform::mpReadsX11Directly() const
{
    return mReadX11Directly && X11ScreenGrabber::mpFor(gpPrimaryScreen());
}

// The bitmap's image, made anew (black comes with the fill that let it go) when a grab that
// was to replace it did not.
QImage &LinuxScreenCapturePlatform::mpImage(Bitmap *apBitmap)
{
    if (apBitmap->image.isNull())
        apBitmap->image = QImage(apBitmap->size, QImage::Format_RGB32);
    return apBitmap->image;
}

void LinuxScreenCapturePlatform::mpPaintBlack(Bitmap *apBitmap, const QRegion &acRegion)
{
    if (acRegion.isEmpty())
        return;
    QPainter painter(&mpImage(apBitmap));
    for (const QRect &rect : acRegion)
        painter.fillRect(rect, Qt::black);
}

// Remembered, not painted: the copy that follows paints black only what its grab leaves.
void LinuxScreenCapturePlatform::mpFillBlack(Handle aMemory, int aWidth, int aHeight)
{
    QMutexLocker locker(&mMutex);
    Bitmap *bitmap = mpSelectedBitmap(aMemory);
    if (!bitmap) {
        sLastError = EINVAL;
        return;
    }
    const QRect black = QRect(0, 0, aWidth, aHeight) & QRect(QPoint(), bitmap->size);
    if (!black.contains(bitmap->black))
        mpPaintBlack(bitmap, bitmap->black);
    bitmap->black = black;
}

// The grab reads what the X server shows, layered (override-redirect, translucent) windows
// included, so both raster operations give the same copy. Source and size are device pixels.
bool LinuxScreenCapturePlatform::mpCopy(Handle aMemory, int aWidth, int aHeight, Handle aScreen,
                                        int aX, int aY, quint32)
{
    Context screen;
    if (!mpFindContext(aScreen, ContextKind::Screen, &screen) || !screen.screen
        || !screen.screen->handle())
        return gpFail(EINVAL, false);
    return mpGrabDirectly(aMemory, aWidth, aHeight, screen.screen, aX, aY)
        || mpGrabThroughQt(aMemory, aWidth, aHeight, screen, aX, aY);
}

// The X server behind the screen writes the whole bitmap; a copy of another size, from another
// screen than the bitmap's, or one the server refuses, goes through Qt.
bool LinuxScreenCapturePlatform::mpGrabDirectly(Handle aMemory, int aWidth, int aHeight,
                                                const QScreen *apScreen, int aX, int aY)
{
    QMutexLocker locker(&mMutex);
    Bitmap *bitmap = mpSelectedBitmap(aMemory);
    if (!bitmap || !bitmap->surface || bitmap->size != QSize(aWidth, aHeight))
        return false;
    X11ScreenGrabber *grabber = bitmap->surface->mpGrabber();
    if (grabber->mpScreen() != apScreen || !grabber->mpGrab(bitmap->surface.get(), QPoint(aX, aY)))
        return false;
    bitmap->black = QRect();
    return true;
}

bool LinuxScreenCapturePlatform::mpGrabThroughQt(Handle aMemory, int aWidth, int aHeight,
                                                 const Context &acScreen, int aX, int aY)
{
    {
        // A bitmap about to be painted black whole is let go before the grab: the allocator
        // then has its memory back for the grabbed picture.
        QMutexLocker locker(&mMutex);
        Bitmap *bitmap = mpSelectedBitmap(aMemory);
        if (bitmap && !bitmap->surface && bitmap->black == QRect(QPoint(), bitmap->size))
            bitmap->image = QImage();
    }
    // The platform screen wants the source relative to itself, the caller gives desktop
    // coordinates.
    const QPlatformScreen *platformScreen = acScreen.screen->handle();
    const QPoint origin = platformScreen->geometry().topLeft();
    QImage pixels = platformScreen->grabWindow(0, aX - origin.x(), aY - origin.y(), aWidth, aHeight)
                        .toImage();
    if (pixels.format() != QImage::Format_RGB32)
        pixels = pixels.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        return gpFail(EIO, false);
    QMutexLocker locker(&mMutex);
    Bitmap *bitmap = mpSelectedBitmap(aMemory);
    if (!bitmap)
        return gpFail(EINVAL, false);
    mpPlace(bitmap, pixels, QRect(0, 0, aWidth, aHeight) & QRect(QPoint(), bitmap->size));
    return true;
}

// Puts the grabbed pixels at (0, 0) of the bitmap: a grab of the bitmap's whole size becomes
// the bitmap as it is (unless the X server's memory holds it); a smaller one is drawn over it,
// on black where the fill asked for it.
void LinuxScreenCapturePlatform::mpPlace(Bitmap *apBitmap, QImage aPixels, const QRect &acTarget)
{
    const QRect whole(QPoint(), apBitmap->size);
    if (!apBitmap->surface && acTarget == whole && aPixels.size() == whole.size()) {
        apBitmap->image = aPixels;
        apBitmap->black = QRect();
        return;
    }
    const QRect covered = acTarget & aPixels.rect();
    mpPaintBlack(apBitmap, QRegion(apBitmap->black) - covered);
    apBitmap->black = QRect();
    aPixels.setDevicePixelRatio(1);
    QPainter painter(&mpImage(apBitmap));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(covered.topLeft(), aPixels, covered);
}

ScreenCapturePlatform::Handle LinuxScreenCapturePlatform::mpGetReadContext()
{
    Context context;
    context.kind = ContextKind::Read;
    return mpAddContext(context);
}

void LinuxScreenCapturePlatform::mpReleaseReadContext(Handle aContext)
{
    mpDeleteContext(aContext);
}

bool LinuxScreenCapturePlatform::mpGetBitmapSize(Handle aBitmap, QSize *apSize)
{
    QMutexLocker locker(&mMutex);
    auto it = mBitmaps.constFind(aBitmap);
    if (it == mBitmaps.constEnd())
        return gpFail(EINVAL, false);
    *apSize = it->size;
    return true;
}

bool LinuxScreenCapturePlatform::mpReadBitmap(Handle aContext, Handle aBitmap, int aLines,
                                              uchar *apDestination)
{
    QMutexLocker locker(&mMutex);
    auto context = mContexts.constFind(aContext);
    auto bitmap = mBitmaps.find(aBitmap);
    if (context == mContexts.constEnd() || context->kind != ContextKind::Read
        || bitmap == mBitmaps.end() || aLines <= 0)
        return gpFail(EINVAL, false);
    if (!apDestination)
        return true;
    mpPaintBlack(&bitmap.value(), bitmap->black);
    bitmap->black = QRect();
    const QImage &image = mpImage(&bitmap.value());
    if (image.isNull())
        return gpFail(ENOMEM, false);
    const int lines = qMin(aLines, image.height());
    const size_t rowBytes = size_t(image.width()) * 4;
    if (size_t(image.bytesPerLine()) == rowBytes) {
        std::memcpy(apDestination, image.constBits(), rowBytes * size_t(lines));
        return true;
    }
    for (int y = 0; y < lines; ++y)
        std::memcpy(apDestination + size_t(y) * rowBytes, image.constScanLine(y), rowBytes);
    return true;
}

int LinuxScreenCapturePlatform::mpLastError()
{
    return sLastError;
}

QString LinuxScreenCapturePlatform::mpSystemErrorText(int aCode)
{
    char buffer[256] = {};
    return QString::fromLocal8Bit(strerror_r(aCode, buffer, sizeof buffer));
}
