/*
 * Draws ZNRCaptureZoneWidget on an X server that main starts through XvfbServer before the
 * QApplication exists. The test grabs the screen under the widget, saves and reloads it as a PNG,
 * and checks pixel colours. Every handle must be fully in the handle colour and nearby sample
 * points must not be, while the select button is partly in the handle colour and the exit button
 * partly grey. After the region is confirmed, fresh grabs are awaited until the buttons vanish
 * while a handle stays.
 */
#include "XvfbServer.h"
#include "ZNRCaptureZoneWidget.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {
// Filled by mpStartForQt in main when no server starts; a non-empty value makes initTestCase skip
// every test.
QString gSkipReason;
const QColor kHandleColor(0x00, 0xc8, 0x53);
const QString kShotName = QStringLiteral("capture-zone-screenshot.png");

// What the X server shows where the widget is.
QImage gpScreenshot(const QWidget &acWidget)
{
    // grabWindow(0, ...) reads the root window in global coordinates, so the widget's origin is
    // mapped first.
    const QPoint origin = acWidget.mapToGlobal(QPoint(0, 0));
    return acWidget.screen()
        ->grabWindow(0, origin.x(), origin.y(), acWidget.width(), acWidget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int gpCountColor(const QImage &acImage, const QRect &acArea, const QColor &acColor)
{
    int count = 0;
    // Both bounds are inclusive, as QRect's bottom() and right() are.
    for (int y = acArea.top(); y <= acArea.bottom(); ++y) {
        for (int x = acArea.left(); x <= acArea.right(); ++x)
            count += acImage.pixelColor(x, y) == acColor ? 1 : 0;
    }
    return count;
}
} // namespace

class TestCaptureZoneScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handlesAndButtonsOnScreen();
};

void TestCaptureZoneScreenshot::initTestCase()
{
    if (!gSkipReason.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no X server: ") + gSkipReason));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestCaptureZoneScreenshot::handlesAndButtonsOnScreen()
{
    ZNRCaptureZoneWidget widget(kHandleColor);
    widget.setGeometry(20, 30, 640, 480);
    widget.mpSetZone(QRect(100, 100, 400, 300));
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QRect topLeft = widget.mpGetRectangle(ZNRCaptureZoneWidget::TopLeftHandle);
    QImage shot;
    // Exposure does not mean the widget is painted yet, so grabs repeat for up to 5 s until the
    // top-left handle's centre shows the colour.
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = gpScreenshot(widget)).pixelColor(topLeft.center()) == kHandleColor, 5000);
    const QString path = QDir::current().absoluteFilePath(kShotName);
    QVERIFY(shot.save(path, "PNG"));
    const QImage png(path);
    QCOMPARE(png.size(), QSize(640, 480));

    // The loop starts after OuterFrame, so only the handles are checked, and each must be fully
    // painted.
    for (int i = ZNRCaptureZoneWidget::TopLeftHandle; i < ZNRCaptureZoneWidget::RectangleCount; ++i) {
        const QRect handle = widget.mpGetRectangle(ZNRCaptureZoneWidget::Rectangle(i));
        QVERIFY2(gpCountColor(png, handle, kHandleColor) == handle.width() * handle.height(),
                 qPrintable(QStringLiteral("handle %1").arg(i)));
    }
    // Just beyond the handles, inside the zone and between the frame and the zone: not painted.
    for (const QPoint &point : {QPoint(89, 89), QPoint(300, 250), QPoint(300, 88),
                                QPoint(510, 250), QPoint(300, 412), QPoint(88, 250)})
        QVERIFY2(png.pixelColor(point) != kHandleColor,
                 qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
    // The select-region button shows the handles' colour, the exit button its own grey.
    const QRect first = widget.mpGetSelectRegionButton()->geometry();
    const QRect second = widget.mpGetExitButton()->geometry();
    QCOMPARE(first, QRect(460, 90, 20, 20));
    // A third of the area suffices, which leaves room for the 1px border and the rounded corners
    // from the style sheet.
    QVERIFY(gpCountColor(png, first, kHandleColor) >= first.width() * first.height() / 3);
    QVERIFY(gpCountColor(png, second, QColor(0x50, 0x50, 0x50)) >= second.width() * second.height() / 3);

    // Once the region is confirmed the buttons leave the screen; the handles stay.
    QVERIFY(QMetaObject::invokeMethod(&widget, "mpOnSelectRegionButtonClicked"));
    QCOMPARE(QWidget::mouseGrabber(), &widget);
    // Rows 90 to 98 (height 100-1-90 = 9) over x 460 to 479 lie between the top handle and the
    // top-right handle, so only the button paints there.
    const QRect aboveZoneLine(first.x(), first.y(), first.width(), 100 - 1 - first.y());
    QVERIFY(gpCountColor(png, aboveZoneLine, kHandleColor) > 0);
    // Fresh grabs repeat until no button pixel is left in that strip.
    QTRY_VERIFY_WITH_TIMEOUT(
        gpCountColor(shot = gpScreenshot(widget), aboveZoneLine, kHandleColor) == 0, 5000);
    QCOMPARE(shot.pixelColor(topLeft.center()), kHandleColor);
    widget.close();
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

int main(int argc, char **argv)
{
    // The server outlives the application, whose X connection must close first.
    XvfbServer server;
    server.mpStartForQt(QSize(800, 600), &gSkipReason);
    QApplication application(argc, argv);
    TestCaptureZoneScreenshot test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_znrcapturezonewidget_screenshot.moc"
