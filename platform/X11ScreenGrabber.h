#pragma once

#include <QPoint>
#include <QSize>
#include <QtGlobal>

#include <memory>
#include <vector>

class X11ScreenGrabber;

// Pixel memory that the X server fills: 32 bits a pixel (blue, green, red, unused), rows top
// down, 4 × width bytes a row. A shared-memory segment where the server offers MIT-SHM, plain
// memory otherwise.
class X11Surface
{
public:
    ~X11Surface();
    X11Surface(const X11Surface &) = delete;
    X11Surface &operator=(const X11Surface &) = delete;

    uchar *mpData() const { return mData; }
    QSize mpSize() const { return mSize; }

private:
    friend class X11ScreenGrabber;
    X11Surface(X11ScreenGrabber *apGrabber, const QSize &acSize) : mGrabber(apGrabber), mSize(acSize) {}

    X11ScreenGrabber *mGrabber;
    QSize mSize;
    uchar *mData = nullptr;
    quint32 mSegment = 0;
    std::vector<uchar> mMemory;
};

// Reads the root window of the X display straight into an X11Surface, without Qt's copies: the
// server writes the pixels into shared memory (or sends them in the image request's reply,
// copied once). Only displays whose pixels are 32-bit blue-green-red in the client's byte order
// are served; elsewhere there is no grabber and Qt's grab does the work.
class X11ScreenGrabber
{
public:
    // The grabber of the display Qt runs on, made at the first call; nullptr when Qt does not run
    // on X11, the build has no xcb, or the display's pixels are of another kind. Never deleted.
    static X11ScreenGrabber *mpInstance();

    // Memory for a picture of the given size; nullptr when none can be had.
    std::unique_ptr<X11Surface> mpCreateSurface(const QSize &acSize);
    // Fills the whole surface with the root window's pixels from acOrigin on; false when the
    // server refuses (the area leaves the root window, say).
    bool mpGrab(X11Surface *apSurface, const QPoint &acOrigin);

private:
    friend class X11Surface;
    struct Connection;

    static X11ScreenGrabber *mpConnect();
    explicit X11ScreenGrabber(std::unique_ptr<Connection> apConnection);
    ~X11ScreenGrabber();
    void mpRelease(X11Surface *apSurface);

    std::unique_ptr<Connection> mConnection;
};
