// Capture in a program without a QGuiApplication: no screen, and no fonts for the fall-back text.
#include "FakeScreenCapturePlatform.h"
#include "StdoutCapture.h"
#include "ZNRDesktop.h"

#include <QtTest>

#include <cerrno>

// Each test makes its own platform, image and desktop on the stack. The desktop is declared last,
// so it is destroyed first.
class TestDesktopCaptureWithoutGui : public QObject
{
    Q_OBJECT

private slots:
    // The first grab fills the buffer. The failing screen context then forces the fall-back, which
    // without a GUI draws no text and leaves every pixel black.
    void fallbackPictureIsPlainBlack()
    {
        FakeScreenCapturePlatform fake;
        fake.mRect = QRect(0, 0, 40, 10);
        ZNRScreenGrabberImage image;
        ZNRDesktop desktop;
        QVERIFY(desktop.mfGrabScreenHelper(false, false, &image));
        fake.mFailOpenScreen = true;
        StdoutCapture out;
        QVERIFY(desktop.mfGrabScreenHelper(false, false, &image));
        QVERIFY(out.mpText().startsWith("mfCopyScreenToBitmap::CreateDC failed."));
        const QImage picture = image.mpToImage();
        QCOMPARE(picture.size(), QSize(40, 10));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 40; ++x)
                QCOMPARE(picture.pixel(x, y), qRgb(0, 0, 0));
    }

    // The real platform without a screen: no primary display, so an empty, successful capture.
    void linuxPlatformWithoutScreen()
    {
        ZNRDesktop desktop;
        QCOMPARE(desktop.mfGetPrimaryScreenRect(), QRect());
        ZNRScreenGrabberImage image;
        StdoutCapture out;
        QVERIFY(desktop.mfGrabScreenHelper(true, false, &image));
        QCOMPARE(out.mpText(), QByteArray());
        QCOMPARE(image.mpGetWidth(), 0);
        QCOMPARE(image.mpGetData(), nullptr);
        // The real platform takes error texts from the C library's message for an errno value.
        QCOMPARE(ZNRDesktop::mfGetSystemErrorText(ENODEV), QString("No such device"));
    }
};

// Only a QCoreApplication is created, which gives the no-screen, no-font conditions these tests
// need.
QTEST_GUILESS_MAIN(TestDesktopCaptureWithoutGui)
#include "tst_znrdesktopcapture_nogui.moc"
