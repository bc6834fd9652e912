#pragma once

#include "ScreenCapturePlatform.h"
#include "ZNRScreenGrabberImage.h"

#include <QObject>
#include <QRect>

// The framework's desktop object: tells whether the calling thread's desktop is the one that
// currently receives keyboard and mouse input, and captures the primary display.
class ZNRDesktop : public QObject
{
    Q_OBJECT

public:
    ZNRDesktop();
    ~ZNRDesktop() override;

    // True when the calling thread's desktop has the input desktop's name (exact comparison).
    // A name that cannot be learned counts as empty. Any thread may call it.
    bool mfIsRunningOnInputDesktop() const;

    // The primary display in desktop coordinates, or a null rectangle.
    QRect mfGetPrimaryScreenRect() const;
    // The system's text for an error code, or an empty string.
    static QString mfGetSystemErrorText(int aCode);

public slots:
    // Captures the whole primary display into apImage as RGB32, top row first; the mouse
    // cursor is never drawn. False for a null image or a failed read-out (ZNRDesktopCapture.cpp).
    bool mfGrabScreenHelper(bool aCaptureAlphaBlending, bool aEmbedMouse,
                            ZNRScreenGrabberImage *apImage);

private:
    using Handle = ScreenCapturePlatform::Handle;

    bool mfGrabScreen(const QRect &acRect, bool aCaptureAlphaBlending,
                      ZNRScreenGrabberImage *apImage, bool aEmbedMouse);
    bool mfGrabScreenUsingGDI(const QRect &acRect, bool aCaptureAlphaBlending,
                              ZNRScreenGrabberImage *apImage);
    Handle mfCopyScreenToBitmap(const QRect &acRect, bool aCaptureAlphaBlending);
    bool mfEnsureBitmap(Handle aScreen, int aWidth, int aHeight);
    bool mfGetBitmapData(Handle aBitmap, uchar *apDestination, quint64 aCapacity);
    static void mfDrawFallbackPicture(ZNRScreenGrabberImage *apImage);

    // What the capture keeps between captures, used only by the thread that runs a capture.
    // Released when the desktop object is destroyed: the bitmap, then the read-out context.
    struct CaptureResources
    {
        CaptureResources() = default;
        ~CaptureResources();
        CaptureResources(const CaptureResources &) = delete;
        CaptureResources &operator=(const CaptureResources &) = delete;

        Handle mBitmap = 0;        // the screen is copied into it; re-made on a size change
        Handle mScreenContext = 0; // taken by the first read-out
        int mBitmapWidth = 0;
        int mBitmapHeight = 0;
    };
    CaptureResources mCapture;
};
