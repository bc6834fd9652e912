/*
 * Checks the Qt meta-object data of the presentation classes and two ways of using it.
 * methods_data gives, for each class, its direct base and its own signals and slots as strings
 * from gpDescribeOwnMethods. methods compares them and requires that the class add no property,
 * enumerator or constructor of its own. baseMetaObjectCallsOverrides looks up a slot in the base
 * class's meta-object and invokes it on a derived element, so the override must be what runs.
 * sessionSignalsCarryTheirArgument checks that a bool signal delivers its value to a QSignalSpy.
 */
#include "ImageSequence.h"
#include "MainWindowUserInterfaceElement.h"
#include "PixmapUserInterfaceElement.h"
#include "ScrollingTextRenderer.h"
#include "WindowsSessionInfo.h"
#include "ZNRCaptureZoneWidget.h"
#include "ZNROverlayRendererWidget.h"

#include "FakeWindowPlatform.h"
#include "MetaObjectDescription.h"

#include <QtTest>

class TestPresentationMeta : public QObject
{
    Q_OBJECT

private slots:
    void methods_data();
    void methods();
    void baseMetaObjectCallsOverrides();
    void sessionSignalsCarryTheirArgument();
};

void TestPresentationMeta::methods_data()
{
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("methods");

    // Each string holds the index, access, kind and signature, then the parameter names in
    // brackets. Indices restart at 0 in every row, so they count only the methods the class itself
    // declares, not inherited ones.
    QTest::newRow("ImageSequence")
        << &ImageSequence::staticMetaObject << "QObject"
        << QStringList{"0 public signal sgFrameChanged() []",
                       "1 public signal sgSequenceFinished() []",
                       "2 public slot mpOnTimeout() []"};
    QTest::newRow("UserInterfaceElement")
        << &UserInterfaceElement::staticMetaObject << "QObject"
        << QStringList{"0 public signal sgFrameChanged() []",
                       "1 public signal sgGeometryAnimationFinished() []",
                       "2 public signal sgOpacityAnimationFinished() []",
                       "3 public signal sgScaleAnimationFinished() []",
                       "4 protected slot mpOnGeometryTimeLineValueChanged(double) [aNewValue]",
                       "5 protected slot mpOnGeometryTimeLineFinished() []",
                       "6 protected slot mpOnScaleTimeLineValueChanged(double) [aNewValue]",
                       "7 protected slot mpOnScaleTimeLineFinished() []",
                       "8 protected slot mpOnOpacityTimeLineValueChanged(double) [aNewValue]",
                       "9 protected slot mpOnOpacityTimeLineFinished() []"};
    // The two geometry slots appear again at 3 and 4 because this class redeclares them, while the
    // base keeps its own entries at 4 and 5.
    QTest::newRow("MainWindowUserInterfaceElement")
        << &MainWindowUserInterfaceElement::staticMetaObject << "UserInterfaceElement"
        << QStringList{"0 public signal sgMouseButtonPressed(QPoint) [aPosition]",
                       "1 public signal sgMouseButtonReleased(QPoint) [aPosition]",
                       "2 public signal sgMouseMoved(QPoint) [aPosition]",
                       "3 protected slot mpOnGeometryTimeLineValueChanged(double) [aNewValue]",
                       "4 protected slot mpOnGeometryTimeLineFinished() []",
                       "5 protected slot mpUpdateWidgetAttributes() []"};
    QTest::newRow("PixmapUserInterfaceElement")
        << &PixmapUserInterfaceElement::staticMetaObject << "UserInterfaceElement"
        << QStringList{"0 private slot mpOnImageSequenceFinished() []",
                       "1 private slot mpOnFadeTimeLineValueChanged(double) [aNewValue]",
                       "2 private slot mpOnFadeTimeLineFinished() []"};
    QTest::newRow("ScrollingTextRenderer")
        << &ScrollingTextRenderer::staticMetaObject << "QObject"
        << QStringList{"0 public signal sgRepaintNeeded() []",
                       "1 private slot mpOnScrollTimeLineFrameChanged(int) [aFrame]"};
    QTest::newRow("ZNRCaptureZoneWidget")
        << &ZNRCaptureZoneWidget::staticMetaObject << "QWidget"
        << QStringList{"0 public signal sgContextMenuRequested(int,int) [aX,aY]",
                       "1 public signal sgExitButtonClicked() []",
                       "2 public signal sgRegionSelected(int,int,int,int) [aX,aY,aWidth,aHeight]",
                       "3 private slot mpOnSelectRegionButtonClicked() []"};
    // An empty list means the class declares no signal or slot of its own.
    QTest::newRow("ZNROverlayRendererWidget")
        << &ZNROverlayRendererWidget::staticMetaObject << "QWidget" << QStringList();
    // The bool parameter of sgCompositionChanged has no recorded name, so its brackets stay empty.
    QTest::newRow("WindowsSessionInfo")
        << &WindowsSessionInfo::staticMetaObject << "QWidget"
        << QStringList{"0 public signal sgLoggedIn() []",
                       "1 public signal sgLoggedOut() []",
                       "2 public signal sgLocked() []",
                       "3 public signal sgUnlocked() []",
                       "4 public signal sgConsoleConnected() []",
                       "5 public signal sgConsoleDisconnected() []",
                       "6 public signal sgCompositionChanged(bool) []",
                       "7 public signal sgDesktopConfigChanged() []"};
}

void TestPresentationMeta::methods()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QString, base);
    QFETCH(QStringList, methods);
    QCOMPARE(QString::fromLatin1(meta->superClass()->className()), base);
    QCOMPARE(gpDescribeOwnMethods(*meta), methods);
    // A count equal to the offset means every property is inherited and none is declared here; the
    // same holds for enumerators below.
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());
    QCOMPARE(meta->enumeratorCount(), meta->enumeratorOffset());
    QCOMPARE(meta->constructorCount(), 0);
}

void TestPresentationMeta::baseMetaObjectCallsOverrides()
{
    FakeWindowPlatform platform;
    QWidget window;
    window.setGeometry(0, 0, 100, 100);
    MainWindowUserInterfaceElement element(&window);
    // No event loop runs in this test, so the geometry moves only through the slot calls below,
    // from (0,0,100,100) toward (100,100,300,300).
    element.mpAnimateGeometry(QRect(100, 100, 300, 300), 10000);
    // Through the base class's own meta-method: the element's override moves the window.
    const QMetaObject &base = UserInterfaceElement::staticMetaObject;
    const QMetaMethod valueChanged =
        base.method(base.indexOfSlot("mpOnGeometryTimeLineValueChanged(double)"));
    // indexOfSlot on the base meta-object returns the base's own entry, so the geometry check
    // below shows that virtual dispatch reached the derived override.
    QVERIFY(valueChanged.enclosingMetaObject() == &base);
    QVERIFY(valueChanged.invoke(&element, Q_ARG(double, 0.5)));
    // At halfway, x and y are 0 + 0.5*100 = 50, and width and height are 100 + 0.5*200 = 200.
    QCOMPARE(window.geometry(), QRect(50, 50, 200, 200));
    const QMetaMethod finished = base.method(base.indexOfSlot("mpOnGeometryTimeLineFinished()"));
    // The finished slot snaps the window to the animation's end rectangle.
    QVERIFY(finished.invoke(&element));
    QCOMPARE(window.geometry(), QRect(100, 100, 300, 300));
}

void TestPresentationMeta::sessionSignalsCarryTheirArgument()
{
    WindowsSessionInfo info;
    // A string-based SIGNAL() must match the normalized signature exactly; a mismatch leaves the
    // spy invalid and it records nothing.
    QSignalSpy composition(&info, SIGNAL(sgCompositionChanged(bool)));
    QSignalSpy locked(&info, SIGNAL(sgLocked()));
    emit info.sgCompositionChanged(true);
    emit info.sgCompositionChanged(false);
    emit info.sgLocked();
    QCOMPARE(composition.count(), 2);
    // Each spy entry is one emission's argument list, so at(n).at(0) is the bool of emission n,
    // kept in emission order.
    QCOMPARE(composition.at(0).at(0).toBool(), true);
    QCOMPARE(composition.at(1).at(0).toBool(), false);
    QCOMPARE(locked.count(), 1);
}

QTEST_MAIN(TestPresentationMeta)
#include "tst_presentationmeta.moc"
