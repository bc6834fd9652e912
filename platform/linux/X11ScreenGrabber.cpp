/*
 * Keeps one grabber per Qt screen in a process-wide registry, so every caller asking for the same
 * screen gets the same grabber. mpFor builds a grabber on the first request: it borrows Qt's xcb
 * connection, requires the root visual to be RGB32, and probes for MIT-SHM. mpCreateSurface gives
 * a surface either a System V segment attached to the server or plain memory, and mpGrab fills it
 * with the shared-memory image request or with the plain image request plus one copy. Each surface
 * holds its grabber and detaches its own segment in its destructor through mpRelease. When the
 * screen is destroyed, mpClose detaches the remaining segments and drops the connection, and from
 * then on creating a surface or grabbing fails.
 */
#include "X11ScreenGrabber.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>

#ifdef DRAVENLOOP_HAVE_XCB
#include <qpa/qplatformnativeinterface.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Qt's connection (Qt closes it) and the root window of the grabber's screen.
struct X11ScreenGrabber::Connection
{
    // Borrowed from Qt: dropping the Connection only forgets it and never disconnects.
    xcb_connection_t *mXcb = nullptr;
    xcb_window_t mRoot = 0;
    // Fixed in mpConnect; when false, every surface gets plain memory and mpGrab takes the pixels
    // from the image request's reply.
    bool mShm = false;
    // Segments currently attached to the server: mpCreateSurface adds one, mpRelease removes its
    // own, and mpClose detaches all that remain.
    std::vector<quint32> mSegments;
};

namespace {
// A screen's grabber, null where the screen has none; it holds while the screen lives.
struct RegistryEntry
{
    // Goes null when the screen is destroyed, so a stale entry at a reused address no longer
    // matches in mpFor.
    QPointer<QScreen> mScreen;
    // Stored even when null, so a screen that failed the checks is not probed again while it
    // lives.
    std::shared_ptr<X11ScreenGrabber> mGrabber;
};

struct Registry
{
    // Held through the whole of mpFor, probe included, so two threads asking for one screen cannot
    // both build a grabber.
    QMutex mMutex;
    QHash<const QScreen *, RegistryEntry> mEntries;
};

Registry &gpRegistry()
{
    // A function-local static, built on first use from whichever thread comes first.
    static Registry sRegistry;
    return sRegistry;
}

// Depth 24 stored in 32 bits, little-endian, red-green-blue masks of RGB32.
bool gpIsRgb32(const xcb_setup_t *apSetup, const xcb_screen_t *apScreen)
{
    // A most-significant-byte-first server, or a root depth other than 24, fails at once.
    if (apSetup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || apScreen->root_depth != 24)
        return false;
    // True if any pixmap format stores depth 24 in 32 bits with 32-bit row padding.
    bool stored32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(apSetup); it.rem; xcb_format_next(&it))
        stored32 |= it.data->depth == 24 && it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    for (auto depth = xcb_screen_allowed_depths_iterator(apScreen); depth.rem; xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            // Only the root visual's masks count; the other visuals are walked only to find it.
            if (visual.data->visual_id == apScreen->root_visual)
                return stored32 && visual.data->red_mask == 0xff0000u
                    && visual.data->green_mask == 0xff00u && visual.data->blue_mask == 0xffu;
        }
    }
    // The root visual is not among the screen's depths.
    return false;
}

bool gpHasShm(xcb_connection_t *apXcb)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(apXcb, &xcb_shm_id);
    // A server without the extension gives no SHM; surfaces then use plain memory.
    if (!extension || !extension->present)
        return false;
    // Only whether the server answers the version query matters; none of its fields are read.
    xcb_shm_query_version_reply_t *version =
        xcb_shm_query_version_reply(apXcb, xcb_shm_query_version(apXcb), nullptr);
    std::free(version);
    return version != nullptr;
}

// The X screen whose root window is aRoot.
const xcb_screen_t *gpScreenOfRoot(xcb_connection_t *apXcb, xcb_window_t aRoot)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(apXcb)); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == aRoot)
            return it.data;
    }
    return nullptr;
}

// Without a round trip; an error, should one come, is dropped rather than left to Qt's event
// queue.
void gpDetach(xcb_connection_t *apXcb, quint32 aSegment)
{
    // The checked form makes an error come back as a reply instead of an event, and discarding
    // that reply drops it.
    xcb_discard_reply(apXcb, xcb_shm_detach_checked(apXcb, aSegment).sequence);
    // Sends the detach now instead of leaving it in the output buffer.
    xcb_flush(apXcb);
}
} // namespace

std::shared_ptr<X11ScreenGrabber> X11ScreenGrabber::mpFor(QScreen *apScreen)
{
    // On any other Qt platform (Wayland, for example) there is no grabber and the caller falls
    // back.
    if (!apScreen || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    Registry &registry = gpRegistry();
    QMutexLocker locker(&registry.mMutex);
    // The lookup uses the screen's address, which may belong to a screen already destroyed.
    auto it = registry.mEntries.constFind(apScreen);
    // An entry whose screen is gone was of another screen at the same address.
    if (it != registry.mEntries.constEnd() && it->mScreen == apScreen)
        return it->mGrabber;
    std::shared_ptr<X11ScreenGrabber> grabber;
    if (std::unique_ptr<Connection> connection = mpConnect(apScreen))
        grabber.reset(new X11ScreenGrabber(apScreen, std::move(connection)));
    // Replaces any stale entry at the same address, and records a null grabber as well.
    registry.mEntries.insert(apScreen, {apScreen, grabber});
    // Qt removes its screens before it closes the connection.
    if (grabber) {
        // The lambda holds only a weak reference, so it keeps no grabber alive; if none is left,
        // there is nothing to close.
        QObject::connect(apScreen, &QObject::destroyed, [weak = std::weak_ptr<X11ScreenGrabber>(grabber)] {
            if (const std::shared_ptr<X11ScreenGrabber> closing = weak.lock())
                closing->mpClose();
        });
    }
    return grabber;
}

// Qt's connection and the root window behind the screen; nullptr when Qt gives neither, or the
// display's pixels are of another kind.
std::unique_ptr<X11ScreenGrabber::Connection> X11ScreenGrabber::mpConnect(QScreen *apScreen)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    auto *xcb = static_cast<xcb_connection_t *>(native->nativeResourceForIntegration("connection"));
    // The root window arrives as a pointer-sized value and is turned into a window id; 0 means Qt
    // gave none.
    const auto root = xcb_window_t(quintptr(native->nativeResourceForScreen("rootwindow", apScreen)));
    // A connection already in error is treated like a missing one.
    if (!xcb || !root || xcb_connection_has_error(xcb))
        return nullptr;
    const xcb_screen_t *screen = gpScreenOfRoot(xcb, root);
    if (!screen || !gpIsRgb32(xcb_get_setup(xcb), screen))
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->mXcb = xcb;
    connection->mRoot = root;
    // Probed once per grabber; every surface made later follows this answer.
    connection->mShm = gpHasShm(xcb);
    return connection;
}

// The server lets go of the segments now; their memory goes with the surfaces.
void X11ScreenGrabber::mpClose()
{
    QMutexLocker locker(&mMutex);
    // Already closed, by an earlier destruction of the screen.
    if (!mConnection)
        return;
    for (const quint32 segment : mConnection->mSegments)
        gpDetach(mConnection->mXcb, segment);
    // After this, mpCreateSurface, mpGrab and mpRelease see no connection and do no X work.
    mConnection.reset();
}

std::unique_ptr<X11Surface> X11ScreenGrabber::mpCreateSurface(const QSize &acSize)
{
    QMutexLocker locker(&mMutex);
    // Width and height go to the server as 16-bit fields; a width of 70000 gives nullptr instead
    // of wrapping.
    if (!mConnection || acSize.isEmpty() || acSize.width() > 0xffff || acSize.height() > 0xffff)
        return nullptr;
    std::unique_ptr<X11Surface> surface(new X11Surface(shared_from_this(), acSize));
    // 4 bytes a pixel: 1920 × 1080 gives 8,294,400 bytes.
    const size_t bytes = size_t(acSize.width()) * size_t(acSize.height()) * 4;
    if (mConnection->mShm) {
        // The segment is marked for removal once the server holds it: it goes with the last user.
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        // shmat fails with (void *)-1; a failed shmget gives the same value, so one test covers
        // both.
        void *address = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
        if (address != reinterpret_cast<void *>(-1)) {
            const quint32 segment = xcb_generate_id(mConnection->mXcb);
            // The checked attach waits for the server's answer, so the server has attached the
            // segment before IPC_RMID below marks it.
            xcb_generic_error_t *error = xcb_request_check(
                mConnection->mXcb, xcb_shm_attach_checked(mConnection->mXcb, segment, quint32(id), 0));
            if (!error) {
                surface->mData = static_cast<uchar *>(address);
                surface->mSegment = segment;
                mConnection->mSegments.push_back(segment);
            } else {
                // The server refused: the local mapping is dropped and the surface falls back to
                // plain memory.
                std::free(error);
                shmdt(address);
            }
        }
        // Runs whether or not the attach worked; the segment lasts until its last attachment, the
        // server's or ours, is gone.
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
        if (surface->mData)
            return surface;
    }
    // Reached when SHM is absent or any step above failed.
    surface->mMemory.resize(bytes);
    surface->mData = surface->mMemory.data();
    return surface;
}

bool X11ScreenGrabber::mpGrab(X11Surface *apSurface, const QPoint &acOrigin)
{
    QMutexLocker locker(&mMutex);
    // A surface made by another grabber is refused, because its segment id belongs to another
    // connection.
    if (!mConnection || apSurface->mpGrabber() != this)
        return false;
    xcb_connection_t *xcb = mConnection->mXcb;
    const QSize size = apSurface->mpSize();
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    // Errors come back here, not as events into Qt's queue.
    xcb_generic_error_t *error = nullptr;
    if (apSurface->mSegment) {
        // The server writes into the segment at offset 0; the plane mask ~0u asks for all planes.
        xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(
            xcb,
            xcb_shm_get_image(xcb, mConnection->mRoot, qint16(acOrigin.x()), qint16(acOrigin.y()),
                              quint16(size.width()), quint16(size.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, apSurface->mSegment, 0),
            &error);
        // The reply's size must match the surface exactly: 100 × 50 must report 20000 bytes.
        const bool grabbed = reply && reply->depth == 24 && reply->size == bytes;
        std::free(reply);
        std::free(error);
        return grabbed;
    }
    // Without a segment, the pixels travel in the reply and are copied once into the surface's
    // memory.
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        xcb,
        xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, mConnection->mRoot, qint16(acOrigin.x()),
                      qint16(acOrigin.y()), quint16(size.width()), quint16(size.height()), ~0u),
        &error);
    std::free(error);
    // Any mismatch in depth or length leaves the surface's earlier contents untouched.
    const bool grabbed = reply && reply->depth == 24
        && size_t(xcb_get_image_data_length(reply)) == bytes;
    if (grabbed)
        std::memcpy(apSurface->mData, xcb_get_image_data(reply), bytes);
    std::free(reply);
    return grabbed;
}

void X11ScreenGrabber::mpRelease(X11Surface *apSurface)
{
    // Plain memory frees itself with the surface's vector, so only a segment needs work here.
    if (!apSurface->mSegment)
        return;
    QMutexLocker locker(&mMutex);
    // After mpClose the server side is already detached; only the local mapping below remains.
    if (mConnection) {
        gpDetach(mConnection->mXcb, apSurface->mSegment);
        auto &segments = mConnection->mSegments;
        segments.erase(std::remove(segments.begin(), segments.end(), apSurface->mSegment), segments.end());
    }
    shmdt(apSurface->mData);
}

#else // no xcb in this build: Qt's grab does all the work

// No xcb in this build: every grabber request gives nullptr or false, so Qt's grab is used.
struct X11ScreenGrabber::Connection
{
};

std::shared_ptr<X11ScreenGrabber> X11ScreenGrabber::mpFor(QScreen *)
{
    return nullptr;
}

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

X11ScreenGrabber::X11ScreenGrabber(const QScreen *apScreen, std::unique_ptr<Connection> apConnection)
    : mScreen(apScreen), mConnection(std::move(apConnection))
{
}

X11ScreenGrabber::~X11ScreenGrabber() = default;

X11Surface::~X11Surface()
{
    // The surface's mGrabber member is still alive here, because members are destroyed after the
    // destructor body runs.
    mGrabber->mpRelease(this);
}
