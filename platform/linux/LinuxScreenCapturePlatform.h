#pragma once

#include "LinuxBackend.h"

#include "ScreenCapturePlatform.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QRegion>

#include <memory>

class QScreen;
class X11Surface;

// Screen capture of the primary screen in device pixels, whatever Qt's display scaling (real
// pixels on X11). Contexts and bitmaps live in handle tables; a bitmap is an RGB32 QImage. On
// X11 the server of the display Qt runs on writes the pixels straight into the bitmap's memory
// (X11ScreenGrabber); elsewhere, or where the server refuses, Qt's platform screen grabs and the
// bitmap takes the grabbed picture over without a copy. Errors are errno values with their
// strerror texts.
class LinuxScreenCapturePlatform : public ScreenCapturePlatform
{
public:
    // aReadX11Directly false: always Qt's grab (tests compare the two ways).
    explicit LinuxScreenCapturePlatform(bool aReadX11Directly = true) : mReadX11Directly(aReadX11Directly) {}
    // Whether bitmaps made now for the primary screen are filled by the X server directly.
    bool mpReadsX11Directly() const;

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
    // The image is null while a grab is under way that replaces it whole.
    struct Bitmap
    {
        QSize size;
        QImage image;
        QRect black;
        std::shared_ptr<X11Surface> surface;
    };

    Handle mpAddContext(const Context &acContext);
    bool mpFindContext(Handle aContext, ContextKind aKind, Context *apContext);
    Bitmap *mpSelectedBitmap(Handle aMemory);
    static void mpPaintBlack(Bitmap *apBitmap, const QRegion &acRegion);
    static void mpPlace(Bitmap *apBitmap, QImage aPixels, const QRect &acTarget);
    static QImage &mpImage(Bitmap *apBitmap);
    bool mpGrabDirectly(Handle aMemory, int aWidth, int aHeight, const QScreen *apScreen, int aX, int aY);
    bool mpGrabThroughQt(Handle aMemory, int aWidth, int aHeight, const Context &acScreen, int aX, int aY);

    bool mReadX11Directly;
    QMutex mMutex;
    Handle mLastHandle = 0;
    QHash<Handle, Context> mContexts;
    QHash<Handle, Bitmap> mBitmaps;
};
