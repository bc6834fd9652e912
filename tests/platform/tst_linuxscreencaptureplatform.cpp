// The Linux screen capture in a program without a QGuiApplication.
#include "LinuxScreenCapturePlatform.h"

#include <QtTest>

#include <cerrno>

class TestLinuxScreenCapturePlatform : public QObject
{
    Q_OBJECT

private slots:
    // No screen to open; a memory context needs a screen handle it gave.
    void withoutScreen()
    {
        LinuxScreenCapturePlatform platform;
        QCOMPARE(platform.mpOpenScreen(), ScreenCapturePlatform::Handle(0));
        QCOMPARE(platform.mpLastError(), ENODEV);
        QCOMPARE(platform.mpOpenMemoryContext(12345), ScreenCapturePlatform::Handle(0));
        QCOMPARE(platform.mpLastError(), EINVAL);
    }
};

QTEST_GUILESS_MAIN(TestLinuxScreenCapturePlatform)
#include "tst_linuxscreencaptureplatform.moc"
