/*
 * Stands in for a handle-based screen capture API on top of Qt's platform screen. Contexts and
 * bitmaps share one handle counter and one mutex. A caller opens a screen context, then a memory
 * context and a bitmap, selects the bitmap into the memory context, may fill it black, copies from
 * the screen into it, and reads its rows through a read context. A black fill is only remembered
 * as a rectangle and is painted when a copy or a read needs it. Failures set a per-thread errno
 * value, which mpLastError reports.
 */
#include "LinuxScreenCapturePlatform.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <cerrno>
#include <cstring>

namespace {
// Per thread, so mpLastError sees only the calling thread's failures. It is never reset on
// success, so it holds the last failure.
thread_local int sgLastError = 0;

// Records the reason of a failing call and gives the call's failure value.
template <typename T>
T gpFail(int aError, T aResult)
{
    sgLastError = aError;
    return aResult;
}

QScreen *gpPrimaryScreen()
{
    // primaryScreen needs a QGuiApplication. Without one, such as with no application or only a
    // QCoreApplication, there is no screen.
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
    // The platform screen's geometry is in device pixels. For example, with a scale factor of 2, a
    // 3840x2160 display that QScreen reports as 1920x1080 comes back here as 3840x2160.
    return screen && screen->handle() ? screen->handle()->geometry() : QRect();
}

ScreenCapturePlatform::Handle LinuxScreenCapturePlatform::mpAddContext(const Context &acContext)
{
    QMutexLocker locker(&mMutex);
    // The pre-increment makes the first handle 1, leaving 0 as the failure value returned by the
    // open and create calls.
    mContexts.insert(++mLastHandle, acContext);
    return mLastHandle;
}

bool LinuxScreenCapturePlatform::mpFindContext(Handle aContext, ContextKind aKind,
                                               Context *apContext)
{
    QMutexLocker locker(&mMutex);
    auto it = mContexts.constFind(aContext);
    // A handle of the wrong kind is rejected like an unknown one. The context is copied out, so
    // the caller works without the mutex.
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
    // The screen context is only checked to exist. The memory context keeps no link to it.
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
    Bitmap bitmap{QImage(aWidth, aHeight, QImage::Format_RGB32), QRect()};
    // QImage gives a null image when it cannot allocate the pixels, which is reported as ENOMEM.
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
    // Returns the previous selection, or 0 when there was none. aBitmap is not looked up here, so
    // an unknown or later deleted bitmap makes mpSelectedBitmap return null.
    const Handle previous = it->selected;
    it->selected = aBitmap;
    return previous;
}

// The bitmap selected into a memory context; call with the mutex held.
LinuxScreenCapturePlatform::Bitmap *LinuxScreenCapturePlatform::mpSelectedBitmap(Handle aMemory)
{
    // Must run with the mutex held: the returned pointer points into mBitmaps, and an insert or
    // remove could move or free it.
    auto context = mContexts.constFind(aMemory);
    if (context == mContexts.constEnd() || context->kind != ContextKind::Memory)
        return nullptr;
    auto bitmap = mBitmaps.find(context->selected);
    return bitmap == mBitmaps.end() ? nullptr : &bitmap.value();
}

void LinuxScreenCapturePlatform::mpPaintBlack(Bitmap *apBitmap, const QRegion &acRegion)
{
    // Avoids opening a painter when there is nothing to paint.
    if (acRegion.isEmpty())
        return;
    QPainter painter(&apBitmap->image);
    for (const QRect &rect : acRegion)
        painter.fillRect(rect, Qt::black);
}

// Remembered, not painted: the copy that follows paints black only what its grab leaves.
void LinuxScreenCapturePlatform::mpFillBlack(Handle aMemory, int aWidth, int aHeight)
{
    QMutexLocker locker(&mMutex);
    Bitmap *bitmap = mpSelectedBitmap(aMemory);
    if (!bitmap) {
        sgLastError = EINVAL;
        return;
    }
    // Clipped to the bitmap. For example, a 200x100 fill on a 100x100 bitmap gives (0, 0, 100,
    // 100).
    const QRect black = QRect(0, 0, aWidth, aHeight) & bitmap->image.rect();
    // A pending rectangle that the new one does not contain is painted now, so its black is not
    // lost when the rectangle is replaced.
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
    // The platform screen wants the source relative to itself, the caller gives desktop
    // coordinates.
    const QPlatformScreen *platformScreen = screen.screen->handle();
    // For example, for a screen at (1920, 0), a desktop x of 2000 becomes 80 on that screen.
    const QPoint origin = platformScreen->geometry().topLeft();
    QImage pixels = platformScreen->grabWindow(0, aX - origin.x(), aY - origin.y(), aWidth, aHeight)
                        .toImage();
    // Converted so that placing and reading can rely on 4 bytes per pixel.
    if (pixels.format() != QImage::Format_RGB32)
        pixels = pixels.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        return gpFail(EIO, false);
    // The grab is done before the lock, so a slow grab does not hold up the other calls.
    QMutexLocker locker(&mMutex);
    Bitmap *bitmap = mpSelectedBitmap(aMemory);
    if (!bitmap)
        return gpFail(EINVAL, false);
    // The target is the requested size clipped to the bitmap.
    mpPlace(bitmap, pixels, QRect(0, 0, aWidth, aHeight) & bitmap->image.rect());
    return true;
}

// Puts the grabbed pixels at (0, 0) of the bitmap: a grab of the bitmap's whole size becomes
// the bitmap as it is; a smaller one is drawn over it, on black where the fill asked for it.
void LinuxScreenCapturePlatform::mpPlace(Bitmap *apBitmap, QImage aPixels, const QRect &acTarget)
{
    // A grab of the whole bitmap replaces the image, taking over the grab's shared QImage data.
    // The pending black is dropped, since every pixel is covered.
    if (acTarget == apBitmap->image.rect() && aPixels.size() == acTarget.size()) {
        apBitmap->image = aPixels;
        apBitmap->black = QRect();
        return;
    }
    // Only the overlap of target and grab is drawn. For example, a 100x100 target with a 60x100
    // grab draws 60 columns, and the pending black is painted on the other 40.
    const QRect covered = acTarget & aPixels.rect();
    mpPaintBlack(apBitmap, QRegion(apBitmap->black) - covered);
    apBitmap->black = QRect();
    // A ratio of 1 makes drawImage place the pixels one to one instead of scaling them by the
    // grab's device pixel ratio.
    aPixels.setDevicePixelRatio(1);
    QPainter painter(&apBitmap->image);
    // Source mode copies the pixels as they are, without blending them onto the old content.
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
    *apSize = it->image.size();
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
    // A null destination only validates the handles and succeeds without copying.
    if (!apDestination)
        return true;
    // The reader sees the pixels, so any pending black is painted first.
    mpPaintBlack(&bitmap.value(), bitmap->black);
    bitmap->black = QRect();
    const QImage &image = bitmap->image;
    // Rows are clipped to the image height. The destination must hold lines times width times 4
    // bytes.
    const int lines = qMin(aLines, image.height());
    const size_t rowBytes = size_t(image.width()) * 4;
    // When rows carry no padding, the lines are copied in one block. Otherwise they are copied row
    // by row, leaving the padding out.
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
    return sgLastError;
}

QString LinuxScreenCapturePlatform::mpSystemErrorText(int aCode)
{
    char buffer[256] = {};
    // Uses the returned pointer, since the GNU strerror_r may return a static text and leave
    // buffer untouched.
    return QString::fromLocal8Bit(strerror_r(aCode, buffer, sizeof buffer));
}
