/*
 * Tests ZNRCaptureZoneWidget through its getters and mouse events sent straight to it. The frame,
 * handle and button rectangles are computed from a zone, and the select-region button is styled
 * from the colour. Confirming the region hides the buttons and grabs the mouse, and only then do
 * handle or interior drags report sgRegionSelected. The exit button and right clicks raise signals
 * of their own. initTestCase installs a message filter that drops two offscreen-platform notices
 * and forwards every other message to the previous handler.
 */
#include "ZNRCaptureZoneWidget.h"

#include <QPushButton>
#include <QtTest>

using Rects = QVector<QRect>;
Q_DECLARE_METATYPE(Rects)

namespace {
QtMessageHandler gPreviousHandler = nullptr;

// The offscreen platform of the tests can neither restack windows nor grab the mouse, and
// says so at every show and grab; Qt's own state of the grab is what the tests check.
void gpDropOffscreenNotices(QtMsgType aType, const QMessageLogContext &acContext,
                            const QString &acMessage)
{
    // Only these exact texts are dropped; any other wording passes through unchanged.
    if (acMessage == QLatin1String("This plugin does not support raise()")
        || acMessage == QLatin1String("This plugin does not support grabbing the mouse"))
        return;
    gPreviousHandler(aType, acContext, acMessage);
}

void gpSendMouse(QWidget *apWidget, QEvent::Type aType, const QPoint &acPos,
                 Qt::MouseButton aButton, Qt::MouseButtons aButtons)
{
    // The global position comes from mapToGlobal so that handlers reading global coordinates, such
    // as the context-menu signal, see the same point.
    QMouseEvent event(aType, acPos, apWidget->mapToGlobal(acPos), aButton, aButtons,
                      Qt::NoModifier);
    // sendEvent delivers synchronously to the widget itself, so the effect can be checked on
    // return, with no exposure or real grab needed.
    QApplication::sendEvent(apWidget, &event);
}

void gpDrag(QWidget *apWidget, const QPoint &acFrom, const QPoint &acTo)
{
    gpSendMouse(apWidget, QEvent::MouseButtonPress, acFrom, Qt::LeftButton, Qt::LeftButton);
    // The drag makes one move to the midpoint and one to the end with the left button held; from
    // (96,96) to (76,56) the midpoint is (86,76).
    gpSendMouse(apWidget, QEvent::MouseMove, (acFrom + acTo) / 2, Qt::NoButton, Qt::LeftButton);
    gpSendMouse(apWidget, QEvent::MouseMove, acTo, Qt::NoButton, Qt::LeftButton);
    gpSendMouse(apWidget, QEvent::MouseButtonRelease, acTo, Qt::LeftButton, Qt::NoButton);
}

// Shows the widget over 640x480 pixels with the zone at (100, 100), 400x300 pixels.
bool gpShowOverZone(ZNRCaptureZoneWidget *apWidget)
{
    apWidget->setGeometry(0, 0, 640, 480);
    apWidget->mpSetZone(QRect(100, 100, 400, 300));
    apWidget->show();
    return QTest::qWaitForWindowExposed(apWidget);
}

QString gpExpectedStyle(const QString &acColor)
{
    return QStringLiteral("QPushButton{background-color:") + acColor
           + QStringLiteral(";color:#ffffff;margin:2px;border-style:solid;border-color:#000000;"
                            "border-width:1px;border-radius:3px;}");
}

// Converts the arguments of emission aIndex to ints: x, y, width and height for sgRegionSelected,
// or x and y for sgContextMenuRequested.
QVector<int> gpRegion(const QSignalSpy &acSpy, int aIndex)
{
    QVector<int> values;
    for (const QVariant &value : acSpy.at(aIndex))
        values.append(value.toInt());
    return values;
}
} // namespace

class TestCaptureZone : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gPreviousHandler = qInstallMessageHandler(gpDropOffscreenNotices); }
    void geometry_data();
    void geometry();
    void styleSheet_data();
    void styleSheet();
    void selectRegionSlot();
    void grabReleasedWhenHiddenOrClosed();
    void regionSelectedWithMouse();
    void choosingMovesButtonsButReportsNothing();
    void resizeNeverTurnsZoneInsideOut();
    void exitAndContextMenu();
};

void TestCaptureZone::geometry_data()
{
    QTest::addColumn<QRect>("zone");
    QTest::addColumn<QRect>("firstButton");
    QTest::addColumn<QRect>("secondButton");
    // outer frame, then the handles clockwise from the top-left corner
    QTest::addColumn<Rects>("rectangles");

    // The rows fix these rules. The frame is the zone grown by 20 on each side. Corner handles are
    // 8x8 just outside each corner. Side handles start w/4 or h/4 in and are w/2 or h/2 long. The
    // buttons are 20x20 at x+w-40 and x+w-60, 10 above the zone. Here the top handle is at
    // 100+400/4 = 200 with width 200, and the buttons are at 460 and 440.
    QTest::newRow("zone 100,100 400x300")
        << QRect(100, 100, 400, 300) << QRect(460, 90, 20, 20) << QRect(440, 90, 20, 20)
        << Rects{{80, 80, 440, 340},  {92, 92, 8, 8},   {200, 92, 200, 8}, {500, 92, 8, 8},
                 {500, 175, 8, 150}, {500, 400, 8, 8}, {200, 400, 200, 8}, {92, 400, 8, 8},
                 {92, 175, 8, 150}};
    // The buttons would sit at 5-10 = -5 but are clamped to y 0, while the frame and handles still
    // reach above the widget.
    QTest::newRow("top 5: buttons at 0")
        << QRect(30, 5, 200, 100) << QRect(190, 0, 20, 20) << QRect(170, 0, 20, 20)
        << Rects{{10, -15, 240, 140}, {22, -3, 8, 8},  {80, -3, 100, 8}, {230, -3, 8, 8},
                 {230, 30, 8, 50},    {230, 105, 8, 8}, {80, 105, 100, 8}, {22, 105, 8, 8},
                 {22, 30, 8, 50}};
    QTest::newRow("top exactly half a button")
        << QRect(0, 10, 100, 50) << QRect(60, 0, 20, 20) << QRect(40, 0, 20, 20)
        << Rects{{-20, -10, 140, 90}, {-8, 2, 8, 8},   {25, 2, 50, 8}, {100, 2, 8, 8},
                 {100, 22, 8, 25},    {100, 60, 8, 8}, {25, 60, 50, 8}, {-8, 60, 8, 8},
                 {-8, 22, 8, 25}};
    // Integer division: 401/4 = 100 and 401/2 = 200 give a top handle at 110 with width 200, and
    // 3/4 = 0 and 3/2 = 1 give side handles at y 20 with height 1.
    QTest::newRow("odd sizes 401x3")
        << QRect(10, 20, 401, 3) << QRect(371, 10, 20, 20) << QRect(351, 10, 20, 20)
        << Rects{{-10, 0, 441, 43}, {2, 12, 8, 8},   {110, 12, 200, 8}, {411, 12, 8, 8},
                 {411, 20, 8, 1},   {411, 23, 8, 8}, {110, 23, 200, 8}, {2, 23, 8, 8},
                 {2, 20, 8, 1}};
    // Division truncates toward zero: -5/4 = -1 and -5/2 = -2 put the top handle at 49 with width
    // -2. The buttons at 50-5-40 = 5 and -15 show that only y is clamped, not x.
    QTest::newRow("negative sizes halve toward zero")
        << QRect(50, 50, -5, -3) << QRect(5, 40, 20, 20) << QRect(-15, 40, 20, 20)
        << Rects{{30, 30, 35, 37}, {42, 42, 8, 8},  {49, 42, -2, 8}, {45, 42, 8, 8},
                 {45, 50, 8, -1},  {45, 47, 8, 8},  {49, 47, -2, 8}, {42, 47, 8, 8},
                 {42, 50, 8, -1}};
}

void TestCaptureZone::geometry()
{
    QFETCH(QRect, zone);
    QFETCH(QRect, firstButton);
    QFETCH(QRect, secondButton);
    QFETCH(Rects, rectangles);

    ZNRCaptureZoneWidget widget;
    widget.mpSetZone(zone);
    QCOMPARE(widget.mpGetZone(), zone);
    QCOMPARE(widget.mpGetSelectRegionButton()->geometry(), firstButton);
    QCOMPARE(widget.mpGetExitButton()->geometry(), secondButton);
    // Adding a new Rectangle kind to the widget makes this fail until every row lists it.
    QCOMPARE(rectangles.size(), int(ZNRCaptureZoneWidget::RectangleCount));
    for (int i = 0; i < rectangles.size(); ++i) {
        const auto which = ZNRCaptureZoneWidget::Rectangle(i);
        QVERIFY2(widget.mpGetRectangle(which) == rectangles.at(i), QByteArray::number(i));
    }
}

void TestCaptureZone::styleSheet_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("name");
    QTest::newRow("pure red") << QColor(255, 0, 0) << "#ff0000";
    QTest::newRow("lower-case digits") << QColor(0x12, 0xab, 0xcd) << "#12abcd";
    // The expected name keeps only the six lower-case RGB hex digits; alpha 4 does not appear.
    QTest::newRow("alpha is not named") << QColor(1, 2, 3, 4) << "#010203";
}

void TestCaptureZone::styleSheet()
{
    QFETCH(QColor, color);
    QFETCH(QString, name);
    ZNRCaptureZoneWidget widget(color);
    const QString exitStyle = widget.mpGetExitButton()->styleSheet();
    widget.mpSetZone(QRect(10, 10, 100, 100));
    QCOMPARE(widget.mpGetSelectRegionButton()->styleSheet(), gpExpectedStyle(name));
    QCOMPARE(widget.mpGetExitButton()->styleSheet(), exitStyle); // only the first is restyled
}

void TestCaptureZone::selectRegionSlot()
{
    ZNRCaptureZoneWidget widget;
    QVERIFY(gpShowOverZone(&widget));
    QSignalSpy selected(&widget, &ZNRCaptureZoneWidget::sgRegionSelected);
    // Taken before the switch, so that a later zone change can be shown not to move the buttons.
    const QRect first = widget.mpGetSelectRegionButton()->geometry();
    const QRect second = widget.mpGetExitButton()->geometry();
    // A drag under way when the region is confirmed is dropped.
    gpSendMouse(&widget, QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton,
                Qt::LeftButton);

    // Invoking the private slot by name skips the button's click, so only the slot's own effects
    // are checked.
    QVERIFY(QMetaObject::invokeMethod(&widget, "mpOnSelectRegionButtonClicked"));
    QVERIFY(widget.mpIsRegionSelected());
    QVERIFY(widget.mpGetSelectRegionButton()->isHidden());
    QVERIFY(widget.mpGetExitButton()->isHidden());
    QCOMPARE(QWidget::mouseGrabber(), &widget);
    QCOMPARE(selected.count(), 0); // the slot itself reports nothing

    // The press made before the switch no longer counts as a drag: this move and release change
    // neither the zone nor the signal count.
    gpSendMouse(&widget, QEvent::MouseMove, QPoint(350, 350), Qt::NoButton, Qt::LeftButton);
    gpSendMouse(&widget, QEvent::MouseButtonRelease, QPoint(350, 350), Qt::LeftButton,
                Qt::NoButton);
    QCOMPARE(widget.mpGetZone(), QRect(100, 100, 400, 300));
    QCOMPARE(selected.count(), 0);

    // Further updates leave the buttons alone and follow the zone with the rectangles.
    widget.mpGetSelectRegionButton()->setStyleSheet(QString());
    widget.mpSetZone(QRect(10, 40, 200, 100));
    QCOMPARE(widget.mpGetSelectRegionButton()->geometry(), first);
    QCOMPARE(widget.mpGetExitButton()->geometry(), second);
    QCOMPARE(widget.mpGetSelectRegionButton()->styleSheet(), QString());
    // For zone (10,40,200,100), growing by 20 gives (-10,20,240,140), and the bottom handle sits
    // at x 10+200/4 = 60, y 40+100 = 140, width 100.
    QCOMPARE(widget.mpGetRectangle(ZNRCaptureZoneWidget::OuterFrame), QRect(-10, 20, 240, 140));
    QCOMPARE(widget.mpGetRectangle(ZNRCaptureZoneWidget::BottomHandle), QRect(60, 140, 100, 8));
}

void TestCaptureZone::grabReleasedWhenHiddenOrClosed()
{
    ZNRCaptureZoneWidget widget;
    widget.setGeometry(0, 0, 300, 200);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QVERIFY(QMetaObject::invokeMethod(&widget, "mpOnSelectRegionButtonClicked"));
    QCOMPARE(QWidget::mouseGrabber(), &widget);
    // Hiding must release the grab; showing again and invoking the slot re-grabs before close is
    // tried.
    widget.hide();
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QVERIFY(QMetaObject::invokeMethod(&widget, "mpOnSelectRegionButtonClicked"));
    QCOMPARE(QWidget::mouseGrabber(), &widget);
    QVERIFY(widget.close());
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

void TestCaptureZone::regionSelectedWithMouse()
{
    ZNRCaptureZoneWidget widget;
    QVERIFY(gpShowOverZone(&widget));
    QSignalSpy selected(&widget, &ZNRCaptureZoneWidget::sgRegionSelected);

    // A real click, unlike invoking the slot, reports the current zone once.
    QTest::mouseClick(widget.mpGetSelectRegionButton(), Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(gpRegion(selected, 0), (QVector<int>{100, 100, 400, 300}));
    QVERIFY(widget.mpGetSelectRegionButton()->isHidden());
    QCOMPARE(QWidget::mouseGrabber(), &widget);

    // Handle (500,400,8,8) contains (504,404), and moving by (50,30) grows the zone to 450x330.
    // Two moves and a release add a single report.
    gpDrag(&widget, QPoint(504, 404), QPoint(554, 434)); // bottom-right handle
    QCOMPARE(selected.count(), 2);
    QCOMPARE(gpRegion(selected, 1), (QVector<int>{100, 100, 450, 330}));
    // Moving by (-20,10) shifts the zone to (80,110) and keeps its size.
    gpDrag(&widget, QPoint(300, 300), QPoint(280, 310)); // inside: moves the zone
    QCOMPARE(gpRegion(selected, 2), (QVector<int>{80, 110, 450, 330}));
    // Zone (80,110,450,330) puts the top handle at y 102 to 109, starting at x 80+450/4 = 192.
    // Moving up 10 gives y 100 and height 340.
    gpDrag(&widget, QPoint(200, 105), QPoint(200, 95)); // top handle, now at 192..439
    QCOMPARE(gpRegion(selected, 3), (QVector<int>{80, 100, 450, 340}));
    QCOMPARE(widget.mpGetRectangle(ZNRCaptureZoneWidget::TopHandle), QRect(192, 92, 225, 8));
    gpDrag(&widget, QPoint(600, 20), QPoint(620, 30)); // outside the zone: nothing
    QCOMPARE(selected.count(), 4);
    widget.close();
}

void TestCaptureZone::choosingMovesButtonsButReportsNothing()
{
    ZNRCaptureZoneWidget widget;
    QVERIFY(gpShowOverZone(&widget));
    QSignalSpy selected(&widget, &ZNRCaptureZoneWidget::sgRegionSelected);
    // Handle (92,92,8,8) is dragged by (-20,-40) to give zone (80,60,420,340). The buttons follow
    // to x 80+420-40 = 460 and y 60-10 = 50.
    gpDrag(&widget, QPoint(96, 96), QPoint(76, 56)); // top-left handle
    QCOMPARE(widget.mpGetZone(), QRect(80, 60, 420, 340));
    QCOMPARE(widget.mpGetSelectRegionButton()->geometry(), QRect(460, 50, 20, 20));
    QCOMPARE(widget.mpGetExitButton()->geometry(), QRect(440, 50, 20, 20));
    QCOMPARE(selected.count(), 0);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

void TestCaptureZone::resizeNeverTurnsZoneInsideOut()
{
    ZNRCaptureZoneWidget widget;
    widget.setGeometry(0, 0, 640, 480);
    widget.mpSetZone(QRect(100, 100, 400, 300));
    // The widget is never shown, yet sendEvent still drives it. Handle (92,175,8,150) holds
    // (96,250); the left edge stops one pixel before the fixed right edge at 500, leaving x 499
    // and width 1.
    gpDrag(&widget, QPoint(96, 250), QPoint(900, 250)); // left handle far past the right edge
    QCOMPARE(widget.mpGetZone(), QRect(499, 100, 1, 300));
    // The bottom-right handle of (499,100,1,300) is (500,400,8,8); dragging it above the top keeps
    // the height at 1.
    gpDrag(&widget, QPoint(503, 403), QPoint(503, -50)); // bottom-right handle above the top
    QCOMPARE(widget.mpGetZone(), QRect(499, 100, 1, 1));
}

void TestCaptureZone::exitAndContextMenu()
{
    ZNRCaptureZoneWidget widget;
    QVERIFY(gpShowOverZone(&widget));
    QSignalSpy exit(&widget, &ZNRCaptureZoneWidget::sgExitButtonClicked);
    QSignalSpy menu(&widget, &ZNRCaptureZoneWidget::sgContextMenuRequested);
    QTest::mouseClick(widget.mpGetExitButton(), Qt::LeftButton);
    QCOMPARE(exit.count(), 1);
    QVERIFY(!widget.mpIsRegionSelected());
    // The click lands inside the zone, and the signal carries global coordinates, not widget ones.
    QTest::mouseClick(&widget, Qt::RightButton, Qt::NoModifier, QPoint(321, 123));
    QCOMPARE(menu.count(), 1);
    const QPoint global = widget.mapToGlobal(QPoint(321, 123));
    QCOMPARE(gpRegion(menu, 0), (QVector<int>{global.x(), global.y()}));
}

QTEST_MAIN(TestCaptureZone)
#include "tst_znrcapturezonewidget.moc"
