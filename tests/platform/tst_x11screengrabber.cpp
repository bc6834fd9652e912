// The direct X11 grab and the life of Qt's connection: application objects made and destroyed in
// one process, on a private Xvfb server and on platforms without X11.
#include "X11ScreenGrabber.h"
#include "XvfbServer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {
const QSize kScreenSize(640, 480);
}

class TestX11ScreenGrabber : public QObject
{
    Q_OBJECT

private:
    XvfbServer mServer;
    // The arguments of the application objects, which keep them while they live.
    int mArgc = 0;
    char *mArgv[4] = {};
    QByteArray mArguments[3];

    std::unique_ptr<QGuiApplication> mpApplication(const QByteArray &acPlatform)
    {
        mArguments[0] = "tst_x11screengrabber";
        mArguments[1] = "-platform";
        mArguments[2] = acPlatform;
        mArgc = 3;
        for (int i = 0; i < mArgc; ++i)
            mArgv[i] = mArguments[i].data();
        return std::make_unique<QGuiApplication>(mArgc, mArgv);
    }

private slots:
    void initTestCase()
    {
        QString reason;
        if (!mServer.mpStart(kScreenSize, &reason))
            QSKIP(qPrintable("no X server could be started: " + reason));
        qputenv("DISPLAY", mServer.mpDisplay().toLatin1());
        qunsetenv("XAUTHORITY");
    }

    void noGrabberWithoutX11_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::newRow("offscreen") << QByteArray("offscreen");
        QTest::newRow("minimal") << QByteArray("minimal");
    }

    // Qt's grab takes over where Qt runs on no X server, whatever DISPLAY says.
    void noGrabberWithoutX11()
    {
        QFETCH(QByteArray, platform);
        const auto application = mpApplication(platform);
        QCOMPARE(QGuiApplication::platformName(), QString(platform));
        QVERIFY(QGuiApplication::primaryScreen());
        QVERIFY(!X11ScreenGrabber::mpFor(QGuiApplication::primaryScreen()));
    }

    // A surface kept beyond the application object grabs no more and is released without
    // touching the connection Qt closed; the next application object gets a grabber of its own.
    void surfaceOutlivesTheApplication()
    {
#ifndef DRAVENLOOP_HAVE_XCB
        QSKIP("built without xcb: Qt always grabs");
#endif
        std::shared_ptr<X11ScreenGrabber> first;
        std::unique_ptr<X11Surface> surface;
        {
            const auto application = mpApplication("xcb");
            first = X11ScreenGrabber::mpFor(QGuiApplication::primaryScreen());
            QVERIFY(first);
            QCOMPARE(X11ScreenGrabber::mpFor(QGuiApplication::primaryScreen()), first);
            surface = first->mpCreateSurface(kScreenSize);
            QVERIFY(surface);
            QVERIFY(first->mpGrab(surface.get(), QPoint(0, 0)));
        }
        QVERIFY(!first->mpGrab(surface.get(), QPoint(0, 0)));
        QVERIFY(!first->mpCreateSurface(kScreenSize));

        const auto application = mpApplication("xcb");
        const auto second = X11ScreenGrabber::mpFor(QGuiApplication::primaryScreen());
        QVERIFY(second);
        QVERIFY(second != first);
        const auto secondSurface = second->mpCreateSurface(kScreenSize);
        QVERIFY(secondSurface);
        QVERIFY(second->mpGrab(secondSurface.get(), QPoint(0, 0)));
        // A surface of another grabber is not this one's to fill.
        QVERIFY(!second->mpGrab(surface.get(), QPoint(0, 0)));
        surface.reset();
        QVERIFY(second->mpGrab(secondSurface.get(), QPoint(0, 0)));
    }
};

QTEST_APPLESS_MAIN(TestX11ScreenGrabber)

#include "tst_x11screengrabber.moc"
