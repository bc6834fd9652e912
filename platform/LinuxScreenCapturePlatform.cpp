#include "LinuxScreenCapturePlatform.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cerrno>
#include <cstring>

namespace {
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
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::primaryScreen();
}
} // namespace

QRect LinuxScreenCapturePlatform::mpPrimaryScreenRect()
{
    QScreen *screen = gpPrimaryScreen();
    return screen ? screen->geometry() : QRect();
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
    QImage bitmap(aWidth, aHeight, QImage::Format_RGB32);
    if (bitmap.isNull())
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
QImage *LinuxScreenCapturePlatform::mpSelectedBitmap(Handle aMemory)
{
    auto context = mContexts.constFind(aMemory);
    if (context == mContexts.constEnd() || context->kind != ContextKind::Memory)
        return nullptr;
    auto bitmap = mBitmaps.find(context->selected);
    return bitmap == mBitmaps.end() ? nullptr : &bitmap.value();
}

void LinuxScreenCapturePlatform::mpFillBlack(Handle aMemory, int aWidth, int aHeight)
{
    QMutexLocker locker(&mMutex);
    QImage *bitmap = mpSelectedBitmap(aMemory);
    if (!bitmap) {
        sgLastError = EINVAL;
        return;
    }
    QPainter painter(bitmap);
    painter.fillRect(QRect(0, 0, aWidth, aHeight), Qt::black);
}

// The grab reads what the X server shows, layered (override-redirect, translucent) windows
// included, so both raster operations give the same copy.
bool LinuxScreenCapturePlatform::mpCopy(Handle aMemory, int aWidth, int aHeight, Handle aScreen,
                                        int aX, int aY, quint32)
{
    Context screen;
    if (!mpFindContext(aScreen, ContextKind::Screen, &screen) || !screen.screen)
        return gpFail(EINVAL, false);
    // Qt wants the source relative to the screen, the caller gives desktop coordinates.
    const QPoint origin = screen.screen->geometry().topLeft();
    QImage pixels = screen.screen->grabWindow(0, aX - origin.x(), aY - origin.y(), aWidth, aHeight)
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        return gpFail(EIO, false);
    pixels.setDevicePixelRatio(1);
    QMutexLocker locker(&mMutex);
    QImage *bitmap = mpSelectedBitmap(aMemory);
    if (!bitmap)
        return gpFail(EINVAL, false);
    QPainter painter(bitmap);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), pixels, QRect(0, 0, aWidth, aHeight));
    return true;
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
    *apSize = it->size();
    return true;
}

bool LinuxScreenCapturePlatform::mpReadBitmap(Handle aContext, Handle aBitmap, int aLines,
                                              uchar *apDestination)
{
    QMutexLocker locker(&mMutex);
    auto context = mContexts.constFind(aContext);
    auto bitmap = mBitmaps.constFind(aBitmap);
    if (context == mContexts.constEnd() || context->kind != ContextKind::Read
        || bitmap == mBitmaps.constEnd() || aLines <= 0)
        return gpFail(EINVAL, false);
    if (!apDestination)
        return true;
    const int lines = qMin(aLines, bitmap->height());
    const size_t rowBytes = size_t(bitmap->width()) * 4;
    for (int y = 0; y < lines; ++y)
        std::memcpy(apDestination + size_t(y) * rowBytes, bitmap->constScanLine(y), rowBytes);
    return true;
}

int LinuxScreenCapturePlatform::mpLastError()
{
    return sgLastError;
}

QString LinuxScreenCapturePlatform::mpSystemErrorText(int aCode)
{
    char buffer[256] = {};
    return QString::fromLocal8Bit(strerror_r(aCode, buffer, sizeof buffer));
}
