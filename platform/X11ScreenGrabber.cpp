/*
 * Grabs the X root window over xcb. mpInstance decides once, after the Qt GUI application exists,
 * whether a grabber exists; mpConnect checks that the root visual is 32-bit BGRX and whether
 * MIT-SHM answers. mpCreateSurface gives a surface backed by an attached shared segment or plain
 * memory. mpGrab has the server write into the segment, or copies the get-image reply. A surface's
 * destructor calls back into its grabber's mpRelease, which detaches a segment. Without xcb in the
 * build, every call yields nothing.
 */
#include "X11ScreenGrabber.h"

#include <QGuiApplication>
#include <QMutex>

#ifdef DRAVENLOOP_HAVE_XCB
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

struct X11ScreenGrabber::Connection
{
    // The connection owned by this object; it is closed when the Connection is destroyed.
    xcb_connection_t *mXcb = nullptr;
    xcb_window_t mRoot = 0;
    bool mShm = false;

    ~Connection()
    {
        // This also runs on every early return from mpConnect: the object that xcb_connect returns
        // on error must still be disconnected.
        if (mXcb)
            xcb_disconnect(mXcb);
    }
};

namespace {
// Depth 24 stored in 32 bits, little-endian, red-green-blue masks of RGB32.
bool gpIsRgb32(const xcb_setup_t *apSetup, const xcb_screen_t *apScreen)
{
    // With LSB-first order, a pixel value 0x00RRGGBB lies in memory as blue, green, red, unused.
    if (apSetup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || apScreen->root_depth != 24)
        return false;
    // Depth 24 must be stored in 32 bits with 32-bit row padding, so a row is exactly 4 × width
    // bytes with no gap.
    bool stored32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(apSetup); it.rem; xcb_format_next(&it))
        stored32 |= it.data->depth == 24 && it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    for (auto depth = xcb_screen_allowed_depths_iterator(apScreen); depth.rem; xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == apScreen->root_visual)
                return stored32 && visual.data->red_mask == 0xff0000u
                    && visual.data->green_mask == 0xff00u && visual.data->blue_mask == 0xffu;
        }
    }
    // The root visual was not among the screen's allowed depths.
    return false;
}

bool gpHasShm(xcb_connection_t *apXcb)
{
    // Reports whether the server has the extension, using the result xcb caches for the
    // connection.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(apXcb, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    // The version reply itself is not needed; asking only shows that the extension answers.
    xcb_shm_query_version_reply_t *version =
        xcb_shm_query_version_reply(apXcb, xcb_shm_query_version(apXcb), nullptr);
    std::free(version);
    return version != nullptr;
}
} // namespace

// Connects to the display Qt runs on; nullptr when there is none, or its pixels are of another
// kind.
X11ScreenGrabber *X11ScreenGrabber::mpConnect()
{
    // Held in a unique_ptr, so every early return below disconnects.
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->mXcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection->mXcb))
        return nullptr;
    const xcb_setup_t *setup = xcb_get_setup(connection->mXcb);
    auto screen = xcb_setup_roots_iterator(setup);
    // Steps to the screen named by DISPLAY; too few screens leaves rem at 0, and the connect
    // fails.
    for (int i = 0; i < screenNumber && screen.rem; ++i)
        xcb_screen_next(&screen);
    if (!screen.rem || !gpIsRgb32(setup, screen.data))
        return nullptr;
    connection->mRoot = screen.data->root;
    connection->mShm = gpHasShm(connection->mXcb);
    return new X11ScreenGrabber(std::move(connection));
}

X11ScreenGrabber *X11ScreenGrabber::mpInstance()
{
    // QBasicMutex needs no dynamic initialisation, so the first call from any thread finds it
    // ready.
    static QBasicMutex sMutex;
    static bool sDecided = false;
    static X11ScreenGrabber *sInstance = nullptr;
    QMutexLocker locker(&sMutex);
    // Decided once Qt's platform is known; before the application object exists, nothing is.
    if (!sDecided && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Once decided, a failed connection or a platform other than xcb keeps nullptr for good;
        // before a QGuiApplication exists (or under a plain QCoreApplication), later calls try
        // again.
        sDecided = true;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            sInstance = mpConnect();
    }
    return sInstance;
}

X11ScreenGrabber::X11ScreenGrabber(std::unique_ptr<Connection> apConnection)
    : mConnection(std::move(apConnection))
{
}

X11ScreenGrabber::~X11ScreenGrabber() = default;

std::unique_ptr<X11Surface> X11ScreenGrabber::mpCreateSurface(const QSize &acSize)
{
    // Width and height travel as 16-bit fields in the image requests; an empty or negative size
    // has no pixels.
    if (acSize.isEmpty() || acSize.width() > 0xffff || acSize.height() > 0xffff)
        return nullptr;
    std::unique_ptr<X11Surface> surface(new X11Surface(this, acSize));
    // For example, 1920 × 1080 × 4 = 8,294,400 bytes.
    const size_t bytes = size_t(acSize.width()) * size_t(acSize.height()) * 4;
    if (mConnection->mShm) {
        // The segment is marked for removal once the server holds it: it goes with the last user.
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        // Turns a failed shmget into shmat's own failure value, so one test covers both failures.
        void *address = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
        if (address != reinterpret_cast<void *>(-1)) {
            const quint32 segment = xcb_generate_id(mConnection->mXcb);
            // A checked attach with xcb_request_check waits for the server's answer, so a refusal
            // is known here rather than arriving later as an event.
            xcb_generic_error_t *error = xcb_request_check(
                mConnection->mXcb, xcb_shm_attach_checked(mConnection->mXcb, segment, quint32(id), 0));
            if (!error) {
                surface->mData = static_cast<uchar *>(address);
                surface->mSegment = segment;
            } else {
                std::free(error);
                shmdt(address);
            }
        }
        // Also runs when the attach failed, so an unused segment is freed at once.
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
        // Any shared-memory failure falls through to plain memory, with mSegment left 0.
        if (surface->mData)
            return surface;
    }
    // mpGrab and mpRelease tell the two kinds apart by mSegment alone.
    surface->mMemory.resize(bytes);
    surface->mData = surface->mMemory.data();
    return surface;
}

bool X11ScreenGrabber::mpGrab(X11Surface *apSurface, const QPoint &acOrigin)
{
    xcb_connection_t *xcb = mConnection->mXcb;
    const QSize size = apSurface->mpSize();
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    // Errors come back here, not as events nobody would read.
    xcb_generic_error_t *error = nullptr;
    // The shared path: the server writes the pixels into the segment, and the reply carries only
    // depth and size.
    if (apSurface->mSegment) {
        xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(
            xcb,
            xcb_shm_get_image(xcb, mConnection->mRoot, qint16(acOrigin.x()), qint16(acOrigin.y()),
                              quint16(size.width()), quint16(size.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, apSurface->mSegment, 0),
            &error);
        // The size check proves the server wrote exactly 4 × width × height bytes into the
        // surface.
        const bool grabbed = reply && reply->depth == 24 && reply->size == bytes;
        std::free(reply);
        std::free(error);
        return grabbed;
    }
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        xcb,
        xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, mConnection->mRoot, qint16(acOrigin.x()),
                      qint16(acOrigin.y()), quint16(size.width()), quint16(size.height()), ~0u),
        &error);
    std::free(error);
    // The plain path copies the pixels out of the reply, but only when their depth and length
    // match the surface.
    const bool grabbed = reply && reply->depth == 24
        && size_t(xcb_get_image_data_length(reply)) == bytes;
    if (grabbed)
        std::memcpy(apSurface->mData, xcb_get_image_data(reply), bytes);
    std::free(reply);
    return grabbed;
}

void X11ScreenGrabber::mpRelease(X11Surface *apSurface)
{
    // Plain memory is freed by the surface's vector.
    if (!apSurface->mSegment)
        return;
    xcb_shm_detach(mConnection->mXcb, apSurface->mSegment);
    // Flushes so the detach reaches the server before the local mapping goes; the segment, already
    // marked for removal, is freed after both detach.
    xcb_flush(mConnection->mXcb);
    shmdt(apSurface->mData);
}

#else // no xcb in this build: Qt's grab does all the work

struct X11ScreenGrabber::Connection
{
};

// Without xcb in the build, no grabber exists, so surfaces and grabs are never reached through
// one.
X11ScreenGrabber *X11ScreenGrabber::mpInstance()
{
    return nullptr;
}

X11ScreenGrabber::X11ScreenGrabber(std::unique_ptr<Connection> apConnection)
    : mConnection(std::move(apConnection))
{
}

X11ScreenGrabber::~X11ScreenGrabber() = default;

std::unique_ptr<X11Surface> X11ScreenGrabber::mpCreateSurface(const QSize &)
{
    return nullptr;
}

bool X11ScreenGrabber::mpGrab(X11Surface *, const QPoint &)
{
    return false;
}

void X11ScreenGrabber::mpRelease(X11Surface *)
{
}

#endif

X11Surface::~X11Surface()
{
    // Reaches the grabber that made the surface; mpInstance keeps that grabber for the rest of the
    // process.
    mGrabber->mpRelease(this);
}
