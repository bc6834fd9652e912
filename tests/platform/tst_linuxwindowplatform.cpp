/*
 * Checks that WindowPlatform::mpGet hands out a LinuxWindowPlatform unless a PlatformInstallation
 * scope has put another implementation in place, and that the Linux one is back once that scope
 * ends. The other cases call LinuxWindowPlatform::mpKeepAboveOthers on real widgets. A shown
 * window gets the stay-on-top hint on both the widget and its native window without being
 * re-created, moved, hidden or activated. A child widget's top-level window gets the hint while
 * the child stays alien, and a window not shown yet gets a native handle.
 */
#include "LinuxWindowPlatform.h"

#include <QWidget>
#include <QWindow>
#include <QtTest>

class TestLinuxWindowPlatform : public QObject
{
    Q_OBJECT

private slots:
    void installedPlatformReplacesLinuxOne();
    void shownWindowStaysInPlaceAndInactive();
    void childWidgetRaisesItsTopLevel();
    void windowNotYetShownGetsNativeHandle();
};

namespace {
// The offscreen platform of the tests cannot restack windows and says so.
void gpExpectRaiseWarning()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
}

class NullPlatform : public WindowPlatform
{
public:
    void mpKeepAboveOthers(QWidget *) override {}
};
} // namespace

void TestLinuxWindowPlatform::installedPlatformReplacesLinuxOne()
{
    QVERIFY(dynamic_cast<LinuxWindowPlatform *>(WindowPlatform::mpGet()) != nullptr);
    NullPlatform fake;
    {
        // The installation lasts only for this block; its end must restore the Linux platform, as
        // checked after the block.
        const PlatformInstallation<WindowPlatform> installation(&fake);
        QCOMPARE(WindowPlatform::mpGet(), &fake);
    }
    QVERIFY(dynamic_cast<LinuxWindowPlatform *>(WindowPlatform::mpGet()) != nullptr);
}

void TestLinuxWindowPlatform::shownWindowStaysInPlaceAndInactive()
{
    QWidget window;
    window.setGeometry(40, 50, 200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget other;
    other.setGeometry(300, 50, 100, 100);
    other.show();
    // Another window is made active first, so that the test can see mpKeepAboveOthers leaves
    // activation where it was.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    const WId before = window.winId();
    const QRect geometry = window.geometry();

    // The expectation has to be registered before the call that warns.
    gpExpectRaiseWarning();
    LinuxWindowPlatform().mpKeepAboveOthers(&window);
    // Lets pending window events be delivered before the flags, geometry and activation are
    // compared.
    QCoreApplication::processEvents();

    QVERIFY(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(window.winId(), before); // not re-created
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), geometry);
    QVERIFY(other.isActiveWindow()); // not activated
    QVERIFY(!window.isActiveWindow());
}

void TestLinuxWindowPlatform::childWidgetRaisesItsTopLevel()
{
    QWidget window;
    auto *child = new QWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    gpExpectRaiseWarning();
    LinuxWindowPlatform().mpKeepAboveOthers(child);
    QVERIFY(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!child->testAttribute(Qt::WA_NativeWindow)); // the child stays alien
    QCOMPARE(child->windowHandle(), nullptr);
}

void TestLinuxWindowPlatform::windowNotYetShownGetsNativeHandle()
{
    QWidget window;
    // Called before show: a native handle must exist at once, and the hint must still be there
    // after showing.
    LinuxWindowPlatform().mpKeepAboveOthers(&window);
    QVERIFY(window.windowHandle() != nullptr);
    QVERIFY(!window.isVisible());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // A null widget must be accepted without a crash.
    LinuxWindowPlatform().mpKeepAboveOthers(nullptr);
}

QTEST_MAIN(TestLinuxWindowPlatform)
#include "tst_linuxwindowplatform.moc"
