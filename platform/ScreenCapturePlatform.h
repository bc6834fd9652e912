#pragma once

#include "PlatformSeam.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

// The operating-system side of the screen capture: display contexts, an off-screen bitmap the
// screen is copied into, and the read-out of that bitmap as 32-bit top-down rows. Handles are
// opaque; 0 is "none". A failing call leaves its reason for mpLastError in the calling thread.
class ScreenCapturePlatform : public PlatformSeam<ScreenCapturePlatform>
{
public:
    using Handle = quintptr;

    virtual ~ScreenCapturePlatform();

    // The primary display in desktop coordinates, or a null QRect when there is none.
    virtual QRect mpPrimaryScreenRect() = 0;

    // A context on the whole display, and an off-screen context compatible with it.
    virtual Handle mpOpenScreen() = 0;
    virtual Handle mpOpenMemoryContext(Handle aScreen) = 0;
    virtual void mpDeleteContext(Handle aContext) = 0;

    virtual Handle mpCreateBitmap(Handle aScreen, int aWidth, int aHeight) = 0;
    virtual void mpDeleteBitmap(Handle aBitmap) = 0;
    // Makes aBitmap the drawing target of the memory context; answers the previous target.
    virtual Handle mpSelectBitmap(Handle aMemory, Handle aBitmap) = 0;
    // Paints the rectangle (0, 0, aWidth, aHeight) of the selected bitmap black.
    virtual void mpFillBlack(Handle aMemory, int aWidth, int aHeight) = 0;
    // Copies aWidth × aHeight pixels of the display at (aX, aY), desktop coordinates, to
    // (0, 0) of the selected bitmap with the given raster operation.
    virtual bool mpCopy(Handle aMemory, int aWidth, int aHeight, Handle aScreen, int aX, int aY,
                        quint32 aRasterOperation) = 0;

    // A display context for read-outs, kept by its user until released.
    virtual Handle mpGetReadContext() = 0;
    virtual void mpReleaseReadContext(Handle aContext) = 0;
    virtual bool mpGetBitmapSize(Handle aBitmap, QSize *apSize) = 0;
    // Writes aLines rows of the bitmap as 32 bits per pixel (blue, green, red, unused), top row
    // first, 4 × width bytes a row, to apDestination; a null destination writes nothing and
    // succeeds when the bitmap is valid.
    virtual bool mpReadBitmap(Handle aContext, Handle aBitmap, int aLines, uchar *apDestination) = 0;

    virtual int mpLastError() = 0;
    // The system's text for an error code, or an empty string.
    virtual QString mpSystemErrorText(int aCode) = 0;
};

// The system's own implementation: LinuxScreenCapturePlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
ScreenCapturePlatform &PlatformSeam<ScreenCapturePlatform>::mpSystem();
