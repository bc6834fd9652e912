#pragma once

#include "ScreenCapturePlatform.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QRegion>

class QScreen;

// Screen capture through Qt's platform screen, in device pixels whatever Qt's display scaling
// (real pixels on X11). Contexts and bitmaps live in handle tables; a bitmap is an RGB32 QImage
// that takes the grabbed picture over without a copy. Errors are errno values with their
// strerror texts.
class LinuxScreenCapturePlatform : public ScreenCapturePlatform
{
public:
    QRect mpPrimaryScreenRect() override;
    Handle mpOpenScreen() override;
    Handle mpOpenMemoryContext(Handle aScreen) override;
    void mpDeleteContext(Handle aContext) override;
    Handle mpCreateBitmap(Handle aScreen, int aWidth, int aHeight) override;
    void mpDeleteBitmap(Handle aBitmap) override;
    Handle mpSelectBitmap(Handle aMemory, Handle aBitmap) override;
    void mpFillBlack(Handle aMemory, int aWidth, int aHeight) override;
    bool mpCopy(Handle aMemory, int aWidth, int aHeight, Handle aScreen, int aX, int aY,
                quint32 aRasterOperation) override;
    Handle mpGetReadContext() override;
    void mpReleaseReadContext(Handle aContext) override;
    bool mpGetBitmapSize(Handle aBitmap, QSize *apSize) override;
    bool mpReadBitmap(Handle aContext, Handle aBitmap, int aLines, uchar *apDestination) override;
    int mpLastError() override;
    QString mpSystemErrorText(int aCode) override;

private:
    enum class ContextKind { Screen, Memory, Read };
    struct Context
    {
        ContextKind kind = ContextKind::Read;
        QPointer<QScreen> screen;
        Handle selected = 0;
    };

    // The black fill is kept as a rectangle and painted only where the next copy leaves it.
    struct Bitmap
    {
        QImage image;
        QRect black;
    };

    Handle mpAddContext(const Context &acContext);
    bool mpFindContext(Handle aContext, ContextKind aKind, Context *apContext);
    Bitmap *mpSelectedBitmap(Handle aMemory);
    static void mpPaintBlack(Bitmap *apBitmap, const QRegion &acRegion);
    static void mpPlace(Bitmap *apBitmap, QImage aPixels, const QRect &acTarget);

    QMutex mMutex;
    Handle mLastHandle = 0;
    QHash<Handle, Context> mContexts;
    QHash<Handle, Bitmap> mBitmaps;
};
