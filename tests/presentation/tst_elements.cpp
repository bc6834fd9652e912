/*
 * Drives the presentation elements through their time-line slots and checks the values and signals
 * that come out. The slots are either called by name through QMetaObject::invokeMethod or left to
 * run on real timers. ScrollingTextRenderer turns a frame into a scroll offset and clips its
 * painting. PixmapUserInterfaceElement fades in and follows an ImageSequence only until that
 * sequence finishes or is deleted. UserInterfaceElement blends geometry, scale and opacity, and
 * MainWindowUserInterfaceElement moves its widget, reports mouse events, and has its keep-above
 * requests recorded by FakeWindowPlatform.
 */
#include "FakeWindowPlatform.h"
#include "ImageSequence.h"
#include "MainWindowUserInterfaceElement.h"
#include "PixmapUserInterfaceElement.h"
#include "ScrollingTextRenderer.h"

#include <QPainter>
#include <QtTest>

namespace {
// Each frame is an 8x8 pixmap with red 40 * i and green 200, so frame 0 is (0, 200, 0), the colour
// the deleted-sequence test expects to see painted.
QVector<QPixmap> gpFrames(int aCount)
{
    QVector<QPixmap> frames;
    for (int i = 0; i < aCount; ++i) {
        QPixmap frame(8, 8);
        frame.fill(QColor(40 * i, 200, 0));
        frames.append(frame);
    }
    return frames;
}
} // namespace

class TestElements : public QObject
{
    Q_OBJECT

private slots:
    void scrollOffset_data();
    void scrollOffset();
    void scrollFollowsItsTimeLine();
    void fadeValues();
    void fadeInRunsToFullOpacity();
    void pixmapElementFollowsSequenceUntilItFinishes();
    void pixmapElementSurvivesDeletedSequence();
    void timeLineSlotsMoveProperties();
    void mainWindowKeepsWidgetOnTop();
    void mainWindowWithoutWidgetDoesNothing();
    void mainWindowMovesWidgetAndReportsMouse();
};

// In every row the offset is the frame times 0.1, for example 25 gives 2.5. Negative frames give
// negative offsets without any clamping.
void TestElements::scrollOffset_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("offset");
    QTest::newRow("0") << 0 << 0.0;
    QTest::newRow("25") << 25 << 2.5;
    QTest::newRow("7") << 7 << 0.7;
    QTest::newRow("-30") << -30 << -3.0;
}

void TestElements::scrollOffset()
{
    QFETCH(int, frame);
    QFETCH(double, offset);
    ScrollingTextRenderer renderer(QStringLiteral("news"), 100, 1000);
    QSignalSpy repaint(&renderer, &ScrollingTextRenderer::sgRepaintNeeded);
    // The slot is called by its name, so renaming it or making it non-invokable makes invokeMethod
    // return false.
    QVERIFY(QMetaObject::invokeMethod(&renderer, "mpOnScrollTimeLineFrameChanged",
                                      Q_ARG(int, frame)));
    QCOMPARE(renderer.mpGetScrollOffset(), offset);
    // Each frame change asks for exactly one repaint.
    QCOMPARE(repaint.count(), 1);
}

void TestElements::scrollFollowsItsTimeLine()
{
    ScrollingTextRenderer renderer(QStringLiteral("news"), 20, 200);
    QSignalSpy repaint(&renderer, &ScrollingTextRenderer::sgRepaintNeeded);
    renderer.mpStart();
    // The real time line moves the offset above 0 within five seconds, and the offset never goes
    // past 20.
    QTRY_VERIFY_WITH_TIMEOUT(renderer.mpGetScrollOffset() > 0.0, 5000);
    QVERIFY(renderer.mpGetScrollOffset() <= 20.0);
    QVERIFY(repaint.count() >= 1);
    renderer.mpStop();

    QImage image(60, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The text is painted into x 10 to 49, so columns 0, 9, 50 and 59 must stay white.
    renderer.mpRender(&painter, QRect(10, 0, 40, 20));
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        for (int x : {0, 9, 50, 59})
            QCOMPARE(image.pixel(x, y), qRgb(255, 255, 255)); // clipped to the area
    }
}

void TestElements::fadeValues()
{
    // There is no sequence here, and the fade lasts 500 ms.
    PixmapUserInterfaceElement element(nullptr, 500);
    QSignalSpy frames(&element, &UserInterfaceElement::sgFrameChanged);
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnFadeTimeLineValueChanged",
                                      Q_ARG(double, 0.25)));
    // The time-line value becomes the opacity directly, and each change emits sgFrameChanged once.
    QCOMPARE(element.mpGetFadeOpacity(), 0.25f);
    QCOMPARE(frames.count(), 1);
    // Finishing the fade forces full opacity and emits one more frame signal.
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnFadeTimeLineFinished"));
    QCOMPARE(element.mpGetFadeOpacity(), 1.0f);
    QCOMPARE(frames.count(), 2);
}

void TestElements::fadeInRunsToFullOpacity()
{
    // Right after mpStart the opacity is 0, and the 30 ms fade reaches 1 on its real timer.
    PixmapUserInterfaceElement element(nullptr, 30);
    element.mpStart();
    QCOMPARE(element.mpGetFadeOpacity(), 0.0f);
    QTRY_COMPARE_WITH_TIMEOUT(element.mpGetFadeOpacity(), 1.0f, 5000);
}

void TestElements::pixmapElementFollowsSequenceUntilItFinishes()
{
    // Three frames, 100 ms apart, no loop and no reverse, run on a fake clock that the test
    // advances by hand.
    ImageSequence sequence(gpFrames(3), 100, false, false);
    qint64 now = 0;
    sequence.mpSetClock([&now] { return now; });
    PixmapUserInterfaceElement element(&sequence, 1000);
    element.mpSetGeometry(QRect(0, 0, 8, 8));
    QSignalSpy frames(&element, &UserInterfaceElement::sgFrameChanged);
    element.mpStart();
    QVERIFY(element.mpIsPlaying());

    now = 100;
    // At 100 ms the sequence steps to frame 1, and the element passes that on as one frame signal.
    sequence.mpOnTimeout();
    QCOMPARE(frames.count(), 1); // the sequence's frame reaches the element
    now = 300;
    // At 300 ms the three frames of 100 ms are used up, so the sequence finishes, the element
    // stops playing and drops its sequence.
    sequence.mpOnTimeout(); // finished
    QCOMPARE(frames.count(), 1);
    QVERIFY(!element.mpIsPlaying());
    QCOMPARE(element.mpGetImageSequence(), nullptr);

    // The sequence lives on, but its frames no longer reach the element.
    sequence.mpStart();
    now = 100;
    // The restarted sequence reaches index 1, yet the element's count stays 1, which shows the two
    // are no longer connected.
    sequence.mpOnTimeout();
    QCOMPARE(sequence.mpGetCurrentFrameIndex(), 1u);
    QCOMPARE(frames.count(), 1);
    // Ending the fade sets full opacity, so a transparent canvas below proves that nothing was
    // drawn, not that something was faded out.
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnFadeTimeLineFinished"));
    QImage canvas(8, 8, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    element.mpPaint(&painter); // paints nothing without a sequence
    painter.end();
    QCOMPARE(canvas.pixelColor(4, 4).alpha(), 0);
}

void TestElements::pixmapElementSurvivesDeletedSequence()
{
    // The sequence is made on the heap so it can be deleted while the element still lives.
    auto *sequence = new ImageSequence(gpFrames(2), 100, false, false);
    PixmapUserInterfaceElement element(sequence, 1000);
    element.mpSetGeometry(QRect(0, 0, 8, 8));
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnFadeTimeLineFinished"));
    QImage canvas(8, 8, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        element.mpPaint(&painter);
    }
    QCOMPARE(canvas.pixelColor(4, 4), QColor(0, 200, 0)); // the first frame, fully opaque
    // After the deletion the element's getter returns null, and both painting and the finished
    // slot must run without the sequence.
    delete sequence;
    QCOMPARE(element.mpGetImageSequence(), nullptr);
    QPainter painter(&canvas);
    element.mpPaint(&painter);
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnImageSequenceFinished"));
    QVERIFY(!element.mpIsPlaying());
}

void TestElements::timeLineSlotsMoveProperties()
{
    UserInterfaceElement element;
    element.mpSetGeometry(QRect(0, 0, 100, 50));
    QSignalSpy frames(&element, &UserInterfaceElement::sgFrameChanged);
    QSignalSpy geometryDone(&element, &UserInterfaceElement::sgGeometryAnimationFinished);
    QSignalSpy scaleDone(&element, &UserInterfaceElement::sgScaleAnimationFinished);
    QSignalSpy opacityDone(&element, &UserInterfaceElement::sgOpacityAnimationFinished);

    // Durations of ten seconds keep the timers from finishing while the slots are called by hand.
    element.mpAnimateGeometry(QRect(100, 20, 200, 150), 10000);
    element.mpAnimateScale(3.0, 10000);
    element.mpAnimateOpacity(0.0, 10000);
    // Halfway from (0,0,100,50) to (100,20,200,150), each of x, y, width and height moves by half:
    // (50,10,150,100).
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnGeometryTimeLineValueChanged",
                                      Q_ARG(double, 0.5)));
    QCOMPARE(element.mpGetGeometry(), QRect(50, 10, 150, 100));
    // A quarter of the way from scale 1 to 3 is 1.5.
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnScaleTimeLineValueChanged",
                                      Q_ARG(double, 0.25)));
    QCOMPARE(element.mpGetScale(), 1.5);
    // At 0.75 of the way from opacity 1 to 0, the opacity is 0.25.
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnOpacityTimeLineValueChanged",
                                      Q_ARG(double, 0.75)));
    QCOMPARE(element.mpGetOpacity(), 0.25);
    QCOMPARE(frames.count(), 3);

    // The new opacity animation replaces the old one and runs on its real timer until it lands
    // exactly on 0.5.
    element.mpAnimateOpacity(0.5, 20);
    QVERIFY(opacityDone.wait(5000));
    QCOMPARE(element.mpGetOpacity(), 0.5);
    // Finishing the geometry time line snaps to the target and emits only the geometry signal; the
    // scale signal never fires.
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnGeometryTimeLineFinished"));
    QCOMPARE(element.mpGetGeometry(), QRect(100, 20, 200, 150));
    QCOMPARE(geometryDone.count(), 1);
    QCOMPARE(scaleDone.count(), 0);
}

void TestElements::mainWindowKeepsWidgetOnTop()
{
    FakeWindowPlatform platform;
    QWidget window;
    // The constructor has already made one keep-above request, and each mpUpdateWidgetAttributes
    // call adds another for the same widget.
    MainWindowUserInterfaceElement element(&window);
    QCOMPARE(platform.mKeptAbove.size(), 1);
    QCOMPARE(platform.mKeptAbove.at(0).data(), &window);
    QVERIFY(QMetaObject::invokeMethod(&element, "mpUpdateWidgetAttributes"));
    QCOMPARE(platform.mKeptAbove.size(), 2);
    QCOMPARE(platform.mKeptAbove.at(1).data(), &window);
}

void TestElements::mainWindowWithoutWidgetDoesNothing()
{
    FakeWindowPlatform platform;
    MainWindowUserInterfaceElement element(nullptr);
    QVERIFY(QMetaObject::invokeMethod(&element, "mpUpdateWidgetAttributes"));
    QVERIFY(platform.mKeptAbove.isEmpty());

    auto *window = new QWidget;
    // The widget is deleted before the slot and mpSetGeometry run, so the element must notice it
    // is gone and leave it alone.
    MainWindowUserInterfaceElement dangling(window);
    delete window;
    QVERIFY(QMetaObject::invokeMethod(&dangling, "mpUpdateWidgetAttributes"));
    QCOMPARE(platform.mKeptAbove.size(), 1); // only the constructor's call
    dangling.mpSetGeometry(QRect(1, 2, 3, 4));
}

void TestElements::mainWindowMovesWidgetAndReportsMouse()
{
    FakeWindowPlatform platform;
    QWidget window;
    window.setGeometry(10, 10, 200, 100);
    MainWindowUserInterfaceElement element(&window);
    // The element takes the widget's current geometry as its own.
    QCOMPARE(element.mpGetGeometry(), QRect(10, 10, 200, 100));

    element.mpAnimateGeometry(QRect(110, 60, 100, 50), 10000);
    QVERIFY(QMetaObject::invokeMethod(&element, "mpOnGeometryTimeLineValueChanged",
                                      Q_ARG(double, 0.5)));
    // Halfway from (10,10,200,100) to (110,60,100,50) gives (60,35,150,75), and that is applied to
    // the widget itself.
    QCOMPARE(window.geometry(), QRect(60, 35, 150, 75));
    element.mpAnimateGeometry(QRect(0, 0, 120, 80), 20);
    QSignalSpy geometryDone(&element, &UserInterfaceElement::sgGeometryAnimationFinished);
    QVERIFY(geometryDone.wait(5000));
    QCOMPARE(window.geometry(), QRect(0, 0, 120, 80));

    window.show();
    // The mouse events are sent only after the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy pressed(&element, &MainWindowUserInterfaceElement::sgMouseButtonPressed);
    QSignalSpy released(&element, &MainWindowUserInterfaceElement::sgMouseButtonReleased);
    QSignalSpy moved(&element, &MainWindowUserInterfaceElement::sgMouseMoved);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    // The move event is built by hand with the left button held and sent straight to the widget.
    QMouseEvent move(QEvent::MouseMove, QPoint(7, 8), window.mapToGlobal(QPoint(7, 8)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(9, 10));
    QCOMPARE(pressed.count(), 1);
    // Each mouse signal carries the position in the widget's own coordinates.
    QCOMPARE(pressed.at(0).at(0).toPoint(), QPoint(5, 6));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toPoint(), QPoint(7, 8));
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toPoint(), QPoint(9, 10));
}

QTEST_MAIN(TestElements)
#include "tst_elements.moc"
