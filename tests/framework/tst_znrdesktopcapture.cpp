/*
 * Drives ZNRDesktop's screen-grab slot against a FakeScreenCapturePlatform, which records every
 * platform call as a string in mCalls and tracks the contexts and bitmaps that are still open. For
 * each test, init makes a fresh fake, desktop and image, and cleanup deletes them with the fake
 * last. The tests check the exact call order of one capture, bitmap reuse per display size, what
 * each failure prints or logs and whether the grab still succeeds, the black fall-back picture,
 * and calls through the meta-object.
 */
#include "FakeScreenCapturePlatform.h"
#include "LogRecorder.h"
#include "StdoutCapture.h"
#include "ZNRDesktop.h"

#include <QtTest>

namespace {
// The timestamp callback is a free function with no access to the test object, so it reaches the
// current fake through this pointer, which is only valid between init and cleanup.
FakeScreenCapturePlatform *sFake = nullptr;

// The image's timestamp callback: notes in the fake's call log when it ran.
qint64 gpTimestamp(quint32 aUserValue)
{
    sFake->mCalls << "timestamp";
    // Returning the user value unchanged lets captureSequence expect exactly the 77 passed in
    // init.
    return aUserValue;
}

// Attaches a log recorder for one test and detaches it on scope exit, even when a failing QVERIFY
// returns early.
struct ScopedLog
{
    LogRecorder *recorder = LogRecorder::mpAttach();
    ~ScopedLog() { recorder->mpDetach(); }
};

quint32 gpPixel(const ZNRScreenGrabberImage &acImage, int aX, int aY)
{
    // qsizetype keeps y times stride from overflowing int on very large images. With stride 16,
    // pixel (2,1) starts at byte 16 + 2*4 = 24; this assumes 4-byte pixels.
    const uchar *row = acImage.mpGetData() + qsizetype(aY) * acImage.mpGetStride();
    return reinterpret_cast<const quint32 *>(row)[aX];
}
} // namespace

class TestDesktopCapture : public QObject
{
    Q_OBJECT

private:
    FakeScreenCapturePlatform *fake = nullptr;
    ZNRDesktop *desktop = nullptr;
    ZNRScreenGrabberImage *image = nullptr;

    // Calls the slot directly on this thread, always with the same image object.
    bool mpGrab(bool aAlpha = false, bool aMouse = false)
    {
        return desktop->mfGrabScreenHelper(aAlpha, aMouse, image);
    }
    // The buffer shows the fake display's rectangle r, top row first.
    bool mpShows(const QRect &r)
    {
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if ((gpPixel(*image, x, y) & 0xffffff)
                    != (FakeScreenCapturePlatform::pixelAt(r.left() + x, r.top() + y) & 0xffffff))
                    return false;
        return true;
    }

private slots:
    void init()
    {
        // The fake is made before the desktop and deleted after it, so the release calls from the
        // desktop's destructor still reach it.
        fake = sFake = new FakeScreenCapturePlatform;
        desktop = new ZNRDesktop;
        image = new ZNRScreenGrabberImage;
        image->mpSetTimestampCallback(&gpTimestamp, 77);
    }
    void cleanup()
    {
        // The desktop is deleted before the fake, because its destructor reports to the fake;
        // tests that already deleted it left a null pointer, which delete ignores.
        delete image;
        delete desktop;
        delete fake;
        sFake = nullptr;
    }

    // The whole sequence of one capture; only the read-out context outlives it.
    void captureSequence()
    {
        StdoutCapture out;
        QVERIFY(mpGrab());
        // The fake's default display is 4x3. The screen and memory contexts are closed before the
        // read-out, and only the read context stays open.
        QCOMPARE(fake->mCalls, QStringList({
            "timestamp", "rect", "open screen", "open memory", "createBitmap 4x3",
            "select bitmap", "fillBlack 4x3", "copy (0,0) 4x3 00cc0020 from screen",
            "select none", "deleteContext screen", "deleteContext memory", "bitmapSize",
            "open read", "read 3 lines"}));
        QCOMPARE(image->mpGetTimestamp(), qint64(77));
        QCOMPARE(image->mpGetFormat(), QImage::Format_RGB32);
        // 4 pixels of 4 bytes each give a stride of 16 with no padding.
        QCOMPARE(image->mpGetStride(), 16);
        QVERIFY(mpShows(fake->mRect));
        QCOMPARE(fake->mContexts.values(), QStringList("read"));
        QCOMPARE(out.mpText(), QByteArray());
    }

    void rasterOperationAndMouseFlag_data()
    {
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("mouse");
        QTest::addColumn<QString>("operation");
        // Only the alpha flag changes the operation code passed to the copy; the mouse flag leaves
        // it as it is.
        QTest::newRow("plain") << false << false << "00cc0020";
        QTest::newRow("plain, mouse") << false << true << "00cc0020";
        QTest::newRow("layered") << true << false << "40cc0020";
        QTest::newRow("layered, mouse") << true << true << "40cc0020";
    }
    void rasterOperationAndMouseFlag()
    {
        QFETCH(bool, alpha);
        QFETCH(bool, mouse);
        QFETCH(QString, operation);
        QVERIFY(mpGrab(alpha, mouse));
        QVERIFY(fake->mCalls.contains("copy (0,0) 4x3 " + operation + " from screen"));
        QVERIFY(mpShows(fake->mRect));
    }

    // The source is the display's top-left corner in desktop coordinates, and the buffer's
    // first row is the display's top row.
    void sourcePositionAndRowOrder()
    {
        // The copy must start at the display's offset (100,50) in desktop coordinates, not at
        // (0,0).
        fake->mRect = QRect(100, 50, 8, 5);
        QVERIFY(mpGrab());
        QVERIFY(fake->mCalls.contains("copy (100,50) 8x5 00cc0020 from screen"));
        QCOMPARE(gpPixel(*image, 0, 0) & 0xffffff, FakeScreenCapturePlatform::pixelAt(100, 50) & 0xffffff);
        QVERIFY(mpShows(fake->mRect));
    }

    // The bitmap and the read-out context are made once and kept; a new display size replaces
    // the bitmap; the destructor releases the bitmap, then the read-out context.
    void bitmapCachedPerSize()
    {
        fake->mRect = QRect(0, 0, 1920, 1080);
        QVERIFY(mpGrab());
        // The second grab at the same size must create no new bitmap and open no second read
        // context.
        QVERIFY(mpGrab());
        QCOMPARE(fake->mCalls.filter("createBitmap"), QStringList("createBitmap 1920x1080"));
        QCOMPARE(fake->mCalls.count("open read"), 1);
        uchar *buffer = image->mpGetData();

        // The old bitmap is deleted before the new one is made. 1280*1024*4 = 5,242,880 bytes fits
        // in the 1920*1080*4 = 8,294,400 already allocated, so the buffer is reused.
        fake->mRect = QRect(0, 0, 1280, 1024);
        fake->mCalls.clear();
        QVERIFY(mpGrab());
        QCOMPARE(fake->mCalls.filter("Bitmap"),
                 QStringList({"deleteBitmap 1920x1080", "createBitmap 1280x1024"}));
        QCOMPARE(image->mpGetData(), buffer); // the smaller picture fits the old buffer
        QVERIFY(mpShows(fake->mRect));

        fake->mCalls.clear();
        delete desktop;
        // Nulling the pointer keeps cleanup from deleting the desktop a second time.
        desktop = nullptr;
        QCOMPARE(fake->mCalls, QStringList({"deleteBitmap 1280x1024", "releaseReadContext read"}));
        QVERIFY(fake->mBitmaps.isEmpty());
        QVERIFY(fake->mContexts.isEmpty());
    }

    void destroyingAnUnusedDesktopReleasesNothing()
    {
        delete desktop;
        desktop = nullptr;
        // A desktop that never grabbed has nothing to release, so its destructor makes no platform
        // call.
        QVERIFY(fake->mCalls.isEmpty());
    }

    void emptyRectangle_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::newRow("no primary display") << QRect();
        // QRect(QPoint(10,0), QPoint(5,20)) has width 5-10+1 = -4, so it is empty; the next row
        // has height 2-10+1 = -7.
        QTest::newRow("left beyond right") << QRect(QPoint(10, 0), QPoint(5, 20));
        QTest::newRow("top beyond bottom") << QRect(QPoint(0, 10), QPoint(20, 2));
    }
    void emptyRectangle()
    {
        QFETCH(QRect, rect);
        fake->mRect = rect;
        ScopedLog log;
        StdoutCapture out;
        QVERIFY(mpGrab());
        // An empty display ends the grab successfully right after the rectangle query, leaving the
        // image without a buffer.
        QCOMPARE(fake->mCalls, QStringList({"timestamp", "rect"}));
        QCOMPARE(out.mpText(), QByteArray());
        QCOMPARE(log.recorder->mpMessages(), QStringList());
        QCOMPARE(image->mpGetData(), nullptr);
    }

    // The text goes through "%s" as Latin-1; the contexts opened are closed again.
    void deviceContextFailures_data()
    {
        QTest::addColumn<bool>("screenFails");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("CreateDC") << true
            << QByteArray("mfCopyScreenToBitmap::CreateDC failed. Error: Zugriff %s %n verweigert \xe9\r\n\n");
        QTest::newRow("CreateCompatibleDC") << false
            << QByteArray("mfCopyScreenToBitmap::CreateCompatibleDC failed. Error: Zugriff %s %n verweigert \xe9\r\n\n");
    }
    void deviceContextFailures()
    {
        QFETCH(bool, screenFails);
        QFETCH(QByteArray, line);
        // A failing screen context gives the CreateDC line; otherwise the memory context fails,
        // giving the CreateCompatibleDC line.
        fake->mFailOpenScreen = screenFails;
        fake->mFailMemory = !screenFails;
        fake->mErrorText = QString::fromUtf8("Zugriff %s %n verweigert \u00e9\r\n");
        ScopedLog log;
        StdoutCapture out;
        QVERIFY(mpGrab());
        // The %s and %n inside the error text come out literally. The é becomes the single byte
        // 0xe9, and the text's own \r\n is followed by one more \n.
        QCOMPARE(out.mpText(), line);
        QVERIFY(fake->mContexts.isEmpty());
        QCOMPARE(fake->mCalls.filter("createBitmap"), QStringList());
        // Device-context failures only print to stdout; nothing reaches the log, and no bitmap is
        // made.
        QCOMPARE(log.recorder->mpMessages(), QStringList());
    }

    // A bitmap that cannot be made or a failed copy: no message, success, contexts closed;
    // a failed copy keeps the bitmap for the next capture.
    void silentCopyFailures_data()
    {
        QTest::addColumn<bool>("bitmapFails");
        QTest::newRow("bitmap") << true;
        QTest::newRow("copy") << false;
    }
    void silentCopyFailures()
    {
        QFETCH(bool, bitmapFails);
        fake->mFailBitmap = bitmapFails;
        fake->mFailCopy = !bitmapFails;
        ScopedLog log;
        StdoutCapture out;
        QVERIFY(mpGrab());
        QCOMPARE(out.mpText(), QByteArray());
        QCOMPARE(log.recorder->mpMessages(), QStringList());
        QVERIFY(fake->mContexts.isEmpty());
        // No bitmapSize call means that the read-out was skipped after the failure.
        QVERIFY(!fake->mCalls.contains("bitmapSize"));

        fake->mFailBitmap = fake->mFailCopy = false;
        QVERIFY(mpGrab());
        // After a bitmap failure, the next grab tries creating the bitmap again (2 calls). After a
        // copy failure, the kept bitmap is reused (1 call).
        QCOMPARE(fake->mCalls.filter("createBitmap").size(), bitmapFails ? 2 : 1);
        QVERIFY(mpShows(fake->mRect));
    }

    // Nothing could be copied: the picture turns black with a white message in the middle,
    // also over what an earlier capture left in the buffer.
    void fallbackPictureReplacesStalePixels()
    {
        fake->mRect = QRect(0, 0, 240, 60);
        // The first grab fills the buffer with real pixels, so the fall-back must overwrite them.
        QVERIFY(mpGrab());
        QVERIFY(mpShows(fake->mRect));
        fake->mFailOpenScreen = true;
        StdoutCapture out;
        QVERIFY(mpGrab());
        const QImage picture = image->mpToImage();
        QCOMPARE(picture.size(), QSize(240, 60));
        int white = 0;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 240; ++x) {
                const QRgb pixel = picture.pixel(x, y);
                // A 10-pixel border must stay pure black; the white text may only fall inside it,
                // and more than 20 pixels brighter than gray 200 show that it was drawn.
                const bool middle = y > 10 && y < 50 && x > 10 && x < 230;
                QVERIFY2(middle || qGray(pixel) == 0, qPrintable(QString("(%1,%2)").arg(x).arg(y)));
                white += qGray(pixel) > 200 ? 1 : 0;
            }
        }
        QVERIFY(white > 20);
    }

    void readOutFailures_data()
    {
        QTest::addColumn<bool>("sizeFails");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<int>("extraRows");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("readCalled");
        QTest::newRow("GetObject") << true << false << 0
            << "GetObject returned 0 in mfGetBitmapData." << false;
        QTest::newRow("GetDIBits") << false << true << 0
            << "GetDIBits returned 0 in mfGetBitmapData." << true;
        // One extra row makes the fake report a bitmap taller than the buffer. The read is then
        // never attempted, yet the same GetDIBits message is logged.
        QTest::newRow("bitmap larger than the buffer") << false << false << 1
            << "GetDIBits returned 0 in mfGetBitmapData." << false;
    }
    void readOutFailures()
    {
        QFETCH(bool, sizeFails);
        QFETCH(bool, readFails);
        QFETCH(int, extraRows);
        QFETCH(QString, first);
        QFETCH(bool, readCalled);
        fake->mFailSize = sizeFails;
        fake->mFailRead = readFails;
        fake->mExtraRows = extraRows;
        ScopedLog log;
        QVERIFY(!mpGrab());
        QCOMPARE(log.recorder->mpMessages(TQLogLevelError),
                 QStringList({first, "[ZNRDesktop::mfGrabScreenUsingGDI] Could not retrieve data of HBITMAP (4x3)."}));
        QCOMPARE(log.recorder->mpMessages().size(), 2);
        // The trailing space in "read " matches "read 3 lines" but not "open read" or
        // "releaseReadContext read".
        QCOMPARE(fake->mCalls.filter("read ").size(), readCalled ? 1 : 0);
    }

    // The image cannot hold the picture: its own line, then a read-out without destination.
    void imageBufferNotAllocated()
    {
        // 65536 * 65536 * 4 bytes = 17,179,869,184, which cannot be allocated. The grab still
        // succeeds, reads every line with no destination, and leaves the image without a buffer.
        fake->mRect = QRect(0, 0, 65536, 65536);
        ScopedLog log;
        QVERIFY(mpGrab());
        QCOMPARE(log.recorder->mpMessages(),
                 QStringList("Could not allocate 17179869184 bytes for image with format 65536:65536:4."));
        QCOMPARE(fake->mCalls.last(), QString("read 65536 lines (no destination)"));
        QCOMPARE(image->mpGetData(), nullptr);
    }

    void nullImage()
    {
        // A null image is refused before any platform call, not even the timestamp.
        QVERIFY(!desktop->mfGrabScreenHelper(false, false, nullptr));
        QVERIFY(fake->mCalls.isEmpty());
    }

    void slotThroughTheMetaObject()
    {
        const QMetaObject *meta = desktop->metaObject();
        // ZNRDesktop adds exactly one method of its own, this public slot.
        QCOMPARE(meta->methodCount() - meta->methodOffset(), 1);
        const QMetaMethod slot = meta->method(meta->methodOffset());
        QCOMPARE(slot.methodSignature(), QByteArray("mfGrabScreenHelper(bool,bool,ZNRScreenGrabberImage*)"));
        QCOMPARE(slot.parameterNames(),
                 QList<QByteArray>({"aCaptureAlphaBlending", "aEmbedMouse", "apImage"}));
        QCOMPARE(slot.methodType(), QMetaMethod::Slot);
        QCOMPARE(slot.access(), QMetaMethod::Public);
        // The pointer type must be registered for the queued call below to pass the image
        // argument.
        QVERIFY(QMetaType::type("ZNRScreenGrabberImage*") != QMetaType::UnknownType);

        bool result = false;
        QVERIFY(QMetaObject::invokeMethod(desktop, "mfGrabScreenHelper", Q_RETURN_ARG(bool, result),
                                          Q_ARG(bool, true), Q_ARG(bool, false),
                                          Q_ARG(ZNRScreenGrabberImage *, image)));
        QVERIFY(result);
        QVERIFY(fake->mCalls.contains("copy (0,0) 4x3 40cc0020 from screen"));

        fake->mCalls.clear();
        QVERIFY(QMetaObject::invokeMethod(desktop, "mfGrabScreenHelper", Qt::QueuedConnection,
                                          Q_ARG(bool, false), Q_ARG(bool, false),
                                          Q_ARG(ZNRScreenGrabberImage *, image)));
        // A queued call runs only once the event loop turns, so nothing has happened yet;
        // QTRY_VERIFY spins the loop until the read-out appears.
        QVERIFY(fake->mCalls.isEmpty());
        QTRY_VERIFY(fake->mCalls.contains("read 3 lines"));
        QVERIFY(mpShows(fake->mRect));
    }

    void systemErrorTextComesFromThePlatform()
    {
        // The text comes back as the fake gives it, trailing \r\n included, and an unknown code
        // gives an empty string.
        QCOMPARE(ZNRDesktop::mfGetSystemErrorText(5), QString("Access is denied.\r\n"));
        QCOMPARE(ZNRDesktop::mfGetSystemErrorText(6), QString());
    }
};

// QTEST_MAIN creates a GUI application object, which drawing the fall-back text needs, unlike the
// GUI-less capture test.
QTEST_MAIN(TestDesktopCapture)
#include "tst_znrdesktopcapture.moc"
