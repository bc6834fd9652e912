// Real pixels: a private Xvfb server, frameless windows of known colours at known places, and
// the desktop object's capture of the primary display.
#include "LinuxScreenCapturePlatform.h"
#include "XvfbServer.h"
#include "ZNRDesktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
// Size given to the private X server in main; the primary display rectangle, the captured image
// size and the stride checks are all compared against it.
const QSize kScreenSize(1280, 1024);

// A top-level window with no frame that paints its whole area in one colour, so the screen shows
// exactly that colour over exactly its geometry.
class ColourWindow : public QRasterWindow
{
public:
    ColourWindow(const QRect &acGeometry, const QColor &acColour) : mColour(acColour)
    {
        // Without the frameless hint a decoration could shift or enlarge the painted area, and the
        // edge checks in mpShowsWindows rely on the colour ending exactly at the given rectangle.
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setGeometry(acGeometry);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), mColour); }

private:
    QColor mColour;
};

// Finds the row by the image's stride and then the aX-th 32-bit pixel, forcing the top byte to
// 0xff so results compare equal to qRgb values whatever alpha the capture left there. For example,
// at y = 100 with a stride of 5120 bytes the row starts 512000 bytes into the data. There is no
// bounds check, so callers keep aX and aY inside the image.
QRgb gpPixel(const ZNRScreenGrabberImage &acImage, int aX, int aY)
{
    const uchar *row = acImage.mpGetData() + qsizetype(aY) * acImage.mpGetStride();
    return reinterpret_cast<const QRgb *>(row)[aX] | 0xff000000u;
}
} // namespace

// The windows are created once in initTestCase and stay shown for every test, so each capture is
// checked against the same four known rectangles.
class TestScreenCaptureX11 : public QObject
{
    Q_OBJECT

public:
    explicit TestScreenCaptureX11(const QString &acSkipReason) : mSkipReason(acSkipReason) {}

private:
    struct Patch
    {
        QRect rect;
        QColor colour;
    };
    // Four rectangles of distinct colours spread over the 1280x1024 screen, one of them close to
    // the top right corner. The blue one (x 1000..1199, y 800..949) is reused by
    // rectangleLeavingTheDisplay.
    const std::vector<Patch> mPatches = {
        {QRect(100, 100, 200, 150), QColor(255, 0, 0)},
        {QRect(600, 400, 160, 120), QColor(0, 255, 0)},
        {QRect(1000, 800, 200, 150), QColor(0, 0, 255)},
        {QRect(1200, 20, 60, 40), QColor(0x12, 0x34, 0x56)},
    };
    QString mSkipReason;
    std::vector<std::unique_ptr<ColourWindow>> mWindows;
    ZNRDesktop mDesktop;

    // Every window's inside shows its colour and the band just around it does not.
    bool mpShowsWindows(const ZNRScreenGrabberImage &acImage) const
    {
        // Any patch failing either check makes the whole result false; a true result needs all
        // four to pass.
        for (const Patch &patch : mPatches) {
            const QRect r = patch.rect;
            // Samples every seventh pixel in both directions rather than every one. For the red
            // patch, x runs 100, 107 … 296 (29 values) and y runs 100 … 247 (22 rows), giving 638
            // samples.
            for (int y = r.top(); y <= r.bottom(); y += 7)
                for (int x = r.left(); x <= r.right(); x += 7)
                    if (gpPixel(acImage, x, y) != patch.colour.rgb())
                        return false;
            // One pixel just outside each of the four sides; finding the patch colour there means
            // the window is larger than its rectangle or sits in a shifted position.
            for (const QPoint &p : {QPoint(r.left() - 1, r.top()), QPoint(r.right() + 1, r.bottom()),
                                    QPoint(r.left(), r.top() - 1), QPoint(r.right(), r.bottom() + 1)})
                if (gpPixel(acImage, p.x(), p.y()) == patch.colour.rgb())
                    return false;
        }
        return true;
    }

    bool mpCapture(ZNRScreenGrabberImage *apImage, bool aAlpha = false, bool aMouse = false)
    {
        return mDesktop.mfGrabScreenHelper(aAlpha, aMouse, apImage);
    }

private slots:
    void initTestCase()
    {
        // A failed server start in main arrives here as a reason, and skipping in initTestCase
        // skips every test rather than failing them.
        if (!mSkipReason.isEmpty())
            QSKIP(qPrintable(mSkipReason));
        // The capture under test is the X11 path, so the run is meaningless on any other Qt
        // platform.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        for (const Patch &patch : mPatches) {
            mWindows.push_back(std::make_unique<ColourWindow>(patch.rect, patch.colour));
            mWindows.back()->show();
            // Being exposed does not mean the pixels have reached the server yet, so the captures
            // below still retry until the windows show.
            QVERIFY(QTest::qWaitForWindowExposed(mWindows.back().get()));
        }
    }

    void primaryDisplayRectangle()
    {
        QCOMPARE(mDesktop.mfGetPrimaryScreenRect(), QRect(QPoint(0, 0), kScreenSize));
    }

    void windowsAppearAtTheirPlaces()
    {
        ZNRScreenGrabberImage image;
        // Retried for up to ten seconds because painting reaches the X server asynchronously;
        // image keeps the last capture, which is the one that passed.
        QTRY_VERIFY_WITH_TIMEOUT(mpCapture(&image) && mpShowsWindows(image), 10000);
        QCOMPARE(image.mpGetWidth(), kScreenSize.width());
        QCOMPARE(image.mpGetHeight(), kScreenSize.height());
        QCOMPARE(image.mpGetFormat(), QImage::Format_RGB32);
        // Four bytes per pixel with no row padding: 4 × 1280 = 5120.
        QCOMPARE(image.mpGetStride(), 4 * kScreenSize.width());
        // The black root window shows between the windows.
        QCOMPARE(gpPixel(image, 50, 50), qRgb(0, 0, 0));
        // (640, 900) lies below the green window and left of the blue one.
        QCOMPARE(gpPixel(image, 640, 900), qRgb(0, 0, 0));
    }

    // The layered-window flag and the mouse flag change nothing on X11.
    void flagsGiveTheSamePicture()
    {
        ZNRScreenGrabberImage plain;
        QTRY_VERIFY_WITH_TIMEOUT(mpCapture(&plain) && mpShowsWindows(plain), 10000);
        ZNRScreenGrabberImage layered;
        ZNRScreenGrabberImage mouse;
        // The first flag is the alpha (layered) flag and the second is the mouse flag, matching
        // mpCapture's parameter order.
        QVERIFY(mpCapture(&layered, true, false));
        QVERIFY(mpCapture(&mouse, false, true));
        const QImage expected = plain.mpToImage();
        QCOMPARE(layered.mpToImage(), expected);
        QCOMPARE(mouse.mpToImage(), expected);
    }

    // A moved window is seen at its new place by the next capture into the same image.
    void repeatedCaptureFollowsTheScreen()
    {
        ZNRScreenGrabberImage image;
        QTRY_VERIFY_WITH_TIMEOUT(mpCapture(&image) && mpShowsWindows(image), 10000);
        // Kept so the check below can prove that a second capture of the same size writes into the
        // same buffer instead of allocating a new one.
        uchar *buffer = image.mpGetData();
        ColourWindow extra(QRect(400, 700, 100, 80), QColor(255, 255, 0));
        extra.show();
        QVERIFY(QTest::qWaitForWindowExposed(&extra));
        // (450, 740) lies inside the new window, which spans x 400..499 and y 700..779.
        QTRY_VERIFY_WITH_TIMEOUT(mpCapture(&image) && gpPixel(image, 450, 740) == qRgb(255, 255, 0), 10000);
        QCOMPARE(image.mpGetData(), buffer);
        extra.setPosition(700, 100);
        // After the move the window spans x 700..799 and y 100..179. The old sample point must
        // turn back to black, and (750, 140) must now be yellow.
        QTRY_VERIFY_WITH_TIMEOUT(mpCapture(&image) && gpPixel(image, 450, 740) == qRgb(0, 0, 0)
                                     && gpPixel(image, 750, 140) == qRgb(255, 255, 0), 10000);
    }

    // The capture shares Qt's connection to the X server: in a thread of its own it goes on
    // while the main thread handles the windows' events on that connection.
    void captureInAnotherThread()
    {
        ZNRScreenGrabberImage image;
        QTRY_VERIFY_WITH_TIMEOUT(mpCapture(&image) && mpShowsWindows(image), 10000);
        constexpr int kCaptures = 20;
        int shown = 0;
        // The thread builds its own desktop and image, while the main thread keeps moving a
        // window. shown is read only after the thread has finished.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            ZNRDesktop desktop;
            ZNRScreenGrabberImage threadImage;
            for (int i = 0; i < kCaptures; ++i)
                shown += desktop.mfGrabScreenHelper(false, false, &threadImage) && mpShowsWindows(threadImage);
        }));
        thread->start();
        ColourWindow extra(QRect(400, 700, 100, 80), QColor(255, 255, 0));
        extra.show();
        // The window moves between x 400, 410 and 420, which stays clear of every patch and every
        // edge pixel that mpShowsWindows samples. Each capture in the thread can therefore still
        // pass while the main thread handles the move events.
        for (int i = 0; i < kCaptures && !thread->isFinished(); ++i) {
            extra.setPosition(400 + 10 * (i % 3), 700);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 30000);
        // Each of the 20 captures in the thread must have succeeded and shown all four windows.
        QCOMPARE(shown, kCaptures);
    }

    // On X11 the server writes into the capture's memory; Qt's grab, used where that cannot be
    // done, gives the same picture.
    void serverAndQtGiveTheSamePicture()
    {
        auto *linuxPlatform = dynamic_cast<LinuxScreenCapturePlatform *>(ScreenCapturePlatform::mpGet());
        QVERIFY(linuxPlatform);
#ifdef DRAVENLOOP_HAVE_XCB
        // With xcb support built in, the default platform must take the direct X11 path; without
        // it, only the Qt path is available.
        QVERIFY(linuxPlatform->mpReadsX11Directly());
#else
        QVERIFY(!linuxPlatform->mpReadsX11Directly());
#endif
        ZNRScreenGrabberImage direct;
        QTRY_VERIFY_WITH_TIMEOUT(mpCapture(&direct) && mpShowsWindows(direct), 10000);
        // Constructed with false, the platform uses only Qt's grab.
        LinuxScreenCapturePlatform qtOnly(false);
        QVERIFY(!qtOnly.mpReadsX11Directly());
        ZNRScreenGrabberImage throughQt;
        {
            // Installs the Qt-only platform for this scope alone; desktop is declared after it, so
            // it is destroyed before the previous platform comes back.
            const PlatformInstallation<ScreenCapturePlatform> installed(&qtOnly);
            ZNRDesktop desktop;
            QVERIFY(desktop.mfGrabScreenHelper(false, false, &throughQt));
            // A second capture into the same image must also succeed on the Qt path.
            QVERIFY(desktop.mfGrabScreenHelper(false, false, &throughQt));
        }
        QCOMPARE(throughQt.mpToImage(), direct.mpToImage());
    }

    // A rectangle that runs off the display: what lies on it is copied, the rest is black.
    void rectangleLeavingTheDisplay()
    {
        // Overrides only the primary rectangle, which runs 100 pixels past both the right and the
        // bottom edge of the 1280x1024 screen.
        struct OffTheEdge : LinuxScreenCapturePlatform
        {
            QRect mpPrimaryScreenRect() override { return QRect(1180, 924, 200, 200); }
        } platform;
        ZNRScreenGrabberImage image;
        {
            const PlatformInstallation<ScreenCapturePlatform> installed(&platform);
            ZNRDesktop desktop;
            // (5, 5) maps to screen point (1185, 929), inside the blue window. Retrying until it
            // shows also waits for the windows to be painted.
            QTRY_VERIFY_WITH_TIMEOUT(desktop.mfGrabScreenHelper(false, false, &image)
                                         && gpPixel(image, 5, 5) == qRgb(0, 0, 255), 10000);
        }
        QCOMPARE(image.mpGetWidth(), 200);
        QCOMPARE(image.mpGetHeight(), 200);
        // x 19 is screen column 1199, the blue window's last column, and x 20 is just past it. y
        // 25 is screen row 949, its last row.
        QCOMPARE(gpPixel(image, 19, 25), qRgb(0, 0, 255));
        QCOMPARE(gpPixel(image, 20, 25), qRgb(0, 0, 0));
        // (99, 99) is screen point (1279, 1023), the last pixel on the display, which shows the
        // black root.
        QCOMPARE(gpPixel(image, 99, 99), qRgb(0, 0, 0));
        // (150, 150) maps to (1330, 1074), off the display in both directions, and so must be
        // black.
        QCOMPARE(gpPixel(image, 150, 150), qRgb(0, 0, 0));
        // (199, 10) maps to (1379, 934), which is off the display to the right only.
        QCOMPARE(gpPixel(image, 199, 10), qRgb(0, 0, 0));
    }

    // Destroys the windows while the application and its X connection still exist.
    void cleanupTestCase() { mWindows.clear(); }
};

int main(int argc, char **argv)
{
    // Declared first so it is destroyed last, after the application and the test object.
    XvfbServer server;
    QString reason;
    // Started before QGuiApplication is constructed; on failure the reason goes into the test
    // object instead of aborting the run.
    const bool started = server.mpStartForQt(kScreenSize, &reason);
    QGuiApplication app(argc, argv);
    TestScreenCaptureX11 test(started ? QString() : "no X server could be started: " + reason);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_znrdesktopcapture_x11.moc"
