#pragma once

#include "LinuxBackend.h"

#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QtGlobal>

#include <memory>
#include <vector>

class QScreen;
class X11ScreenGrabber;

// Pixel memory that the X server fills: 32 bits a pixel (blue, green, red, unused), rows top
// down, 4 × width bytes a row. A shared-memory segment where the server offers MIT-SHM, plain
// memory otherwise. It keeps its grabber alive.
class X11Surface
{
public:
    ~X11Surface();
    X11Surface(const X11Surface &) = delete;
    X11Surface &operator=(const X11Surface &) = delete;

    uchar *mpData() const { return mData; }
    QSize mpSize() const { return mSize; }
    X11ScreenGrabber *mpGrabber() const { return mGrabber.get(); }

private:
    friend class X11ScreenGrabber;
    X11Surface(std::shared_ptr<X11ScreenGrabber> apGrabber, const QSize &acSize)
        : mGrabber(std::move(apGrabber)), mSize(acSize)
    {
    }

    std::shared_ptr<X11ScreenGrabber> mGrabber;
    QSize mSize;
    uchar *mData = nullptr;
    quint32 mSegment = 0;
    std::vector<uchar> mMemory;
};

// Reads the root window behind one of Qt's screens straight into an X11Surface, without Qt's
// copies: the server writes the pixels into shared memory (or sends them in the image request's
// reply, copied once). It talks over Qt's own xcb connection, so it reads the display Qt shows
// its windows on, whatever DISPLAY says. Only displays whose pixels are 32-bit blue-green-red in
// the client's byte order are served; elsewhere there is no grabber and Qt's grab does the work.
// Any thread may use it.
class X11ScreenGrabber : public std::enable_shared_from_this<X11ScreenGrabber>
{
public:
    // The grabber of a screen of Qt's, made at the first call for it; nullptr when Qt does not
    // run on X11 or gives no xcb connection, the build has no xcb, or the display's pixels are
    // of another kind. When the screen goes (at the latest while Qt closes its connection), the
    // grabber lets go of the connection and grabs no more.
    static std::shared_ptr<X11ScreenGrabber> mpFor(QScreen *apScreen);
    ~X11ScreenGrabber();
    X11ScreenGrabber(const X11ScreenGrabber &) = delete;
    X11ScreenGrabber &operator=(const X11ScreenGrabber &) = delete;

    // The screen it reads; compare only, it may be gone.
    const QScreen *mpScreen() const { return mScreen; }
    // Memory for a picture of the given size; nullptr when none can be had.
    std::unique_ptr<X11Surface> mpCreateSurface(const QSize &acSize);
    // Fills the whole surface (one of this grabber's) with the root window's pixels from
    // acOrigin on; false when the server refuses (the area leaves the root window, say) or the
    // screen is gone.
    bool mpGrab(X11Surface *apSurface, const QPoint &acOrigin);

private:
    friend class X11Surface;
    struct Connection;

    X11ScreenGrabber(const QScreen *apScreen, std::unique_ptr<Connection> apConnection);
    static std::unique_ptr<Connection> mpConnect(QScreen *apScreen);
    void mpClose();
    void mpRelease(X11Surface *apSurface);

    const QScreen *mScreen;
    QMutex mMutex;
    // Null once closed; the segments attached to the server are listed in it.
    std::unique_ptr<Connection> mConnection;
};
