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
    xcb_connection_t *mXcb = nullptr;
    xcb_window_t mRoot = 0;
    bool mShm = false;

    ~Connection()
    {
        if (mXcb)
            xcb_disconnect(mXcb);
    }
};

namespace {
// Depth 24 stored in 32 bits, little-endian, red-green-blue masks of RGB32.
bool gpIsRgb32(const xcb_setup_t *apSetup, const xcb_screen_t *apScreen)
{
    if (apSetup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || apScreen->root_depth != 24)
        return false;
    bool lStored32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(apSetup); it.rem; xcb_format_next(&it))
        lStored32 |= it.data->depth == 24 && it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    for (auto depth = xcb_screen_allowed_depths_iterator(apScreen); depth.rem; xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == apScreen->root_visual)
                return lStored32 && visual.data->red_mask == 0xff0000u
                    && visual.data->green_mask == 0xff00u && visual.data->blue_mask == 0xffu;
        }
    }
    return false;
}

bool gpHasShm(xcb_connection_t *apXcb)
{
    const xcb_query_extension_reply_t *lExtension = xcb_get_extension_data(apXcb, &xcb_shm_id);
    if (!lExtension || !lExtension->present)
        return false;
    xcb_shm_query_version_reply_t *lVersion =
        xcb_shm_query_version_reply(apXcb, xcb_shm_query_version(apXcb), nullptr);
    std::free(lVersion);
    return lVersion != nullptr;
}
} // namespace

// Connects to the display Qt runs on; nullptr when there is none, or its pixels are of another
// kind.
X11ScreenGrabber *X11ScreenGrabber::mpConnect()
{
    auto lConnection = std::make_unique<Connection>();
    int lScreenNumber = 0;
    lConnection->mXcb = xcb_connect(nullptr, &lScreenNumber);
    if (xcb_connection_has_error(lConnection->mXcb))
        return nullptr;
    const xcb_setup_t *lSetup = xcb_get_setup(lConnection->mXcb);
    auto lScreen = xcb_setup_roots_iterator(lSetup);
    for (int i = 0; i < lScreenNumber && lScreen.rem; ++i)
        xcb_screen_next(&lScreen);
    if (!lScreen.rem || !gpIsRgb32(lSetup, lScreen.data))
        return nullptr;
    lConnection->mRoot = lScreen.data->root;
    lConnection->mShm = gpHasShm(lConnection->mXcb);
    return new X11ScreenGrabber(std::move(lConnection));
}

X11ScreenGrabber *X11ScreenGrabber::mpInstance()
{
    static QBasicMutex sMutex;
    static bool sDecided = false;
    static X11ScreenGrabber *sInstance = nullptr;
    QMutexLocker lLocker(&sMutex);
    // Decided once Qt's platform is known; before the application object exists, nothing is.
    if (!sDecided && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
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
    if (acSize.isEmpty() || acSize.width() > 0xffff || acSize.height() > 0xffff)
        return nullptr;
    std::unique_ptr<X11Surface> lSurface(new X11Surface(this, acSize));
    const size_t lBytes = size_t(acSize.width()) * size_t(acSize.height()) * 4;
    if (mConnection->mShm) {
        // The segment is marked for removal once the server holds it: it goes with the last user.
        const int lId = shmget(IPC_PRIVATE, lBytes, IPC_CREAT | 0600);
        void *lAddress = lId < 0 ? reinterpret_cast<void *>(-1) : shmat(lId, nullptr, 0);
        if (lAddress != reinterpret_cast<void *>(-1)) {
            const quint32 lSegment = xcb_generate_id(mConnection->mXcb);
            xcb_generic_error_t *lError = xcb_request_check(
                mConnection->mXcb, xcb_shm_attach_checked(mConnection->mXcb, lSegment, quint32(lId), 0));
            if (!lError) {
                lSurface->mData = static_cast<uchar *>(lAddress);
                lSurface->mSegment = lSegment;
            } else {
                std::free(lError);
                shmdt(lAddress);
            }
        }
        if (lId >= 0)
            shmctl(lId, IPC_RMID, nullptr);
        if (lSurface->mData)
            return lSurface;
    }
    lSurface->mMemory.resize(lBytes);
    lSurface->mData = lSurface->mMemory.data();
    return lSurface;
}

bool X11ScreenGrabber::mpGrab(X11Surface *apSurface, const QPoint &acOrigin)
{
    xcb_connection_t *lXcb = mConnection->mXcb;
    const QSize lSize = apSurface->mpSize();
    const size_t lBytes = size_t(lSize.width()) * size_t(lSize.height()) * 4;
    // Errors come back here, not as events nobody would read.
    xcb_generic_error_t *lError = nullptr;
    if (apSurface->mSegment) {
        xcb_shm_get_image_reply_t *lReply = xcb_shm_get_image_reply(
            lXcb,
            xcb_shm_get_image(lXcb, mConnection->mRoot, qint16(acOrigin.x()), qint16(acOrigin.y()),
                              quint16(lSize.width()), quint16(lSize.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, apSurface->mSegment, 0),
            &lError);
        const bool lGrabbed = lReply && lReply->depth == 24 && lReply->size == lBytes;
        std::free(lReply);
        std::free(lError);
        return lGrabbed;
    }
    xcb_get_image_reply_t *lReply = xcb_get_image_reply(
        lXcb,
        xcb_get_image(lXcb, XCB_IMAGE_FORMAT_Z_PIXMAP, mConnection->mRoot, qint16(acOrigin.x()),
                      qint16(acOrigin.y()), quint16(lSize.width()), quint16(lSize.height()), ~0u),
        &lError);
    std::free(lError);
    const bool lGrabbed = lReply && lReply->depth == 24
        && size_t(xcb_get_image_data_length(lReply)) == lBytes;
    if (lGrabbed)
        std::memcpy(apSurface->mData, xcb_get_image_data(lReply), lBytes);
    std::free(lReply);
    return lGrabbed;
}

void X11ScreenGrabber::mpRelease(X11Surface *apSurface)
{
    if (!apSurface->mSegment)
        return;
    xcb_shm_detach(mConnection->mXcb, apSurface->mSegment);
    xcb_flush(mConnection->mXcb);
    shmdt(apSurface->mData);
}

#else // no xcb in this build: Qt's grab does all the work

struct X11ScreenGrabber::Connection
{
};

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
    mGrabber->mpRelease(this);
}
