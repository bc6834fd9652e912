/*
 * Checks ZNRScreenGrabberImage, a reusable pixel buffer whose layout (width, height, format,
 * stride, bytes per pixel, byte size) is set by mpSetProperties. A new zero-filled buffer is
 * allocated only when a picture needs more than the current capacity. Strides are compared with
 * QImage, including RGB888 rows padded to a multiple of 4 bytes. Failures, an unhandled format or
 * a size the 32-bit fields cannot hold, are checked through the log lines ScopedLog captures.
 * mpToImage copies the buffer into a QImage, and mpTakeTimestamp stores what a settable callback
 * returns, or 0 without one.
 */
#include "LogRecorder.h"
#include "ZNRScreenGrabberImage.h"

#include <QtTest>

#include <algorithm>

namespace {
// Records the default model's items while it lives.
struct ScopedLog
{
    // Attaching in the member initializer and detaching in the destructor limits capture to the
    // lifetime of the local object.
    LogRecorder *recorder = LogRecorder::mpAttach();
    ~ScopedLog() { recorder->mpDetach(); }
    QStringList mpMessages() const { return recorder->mpMessages(); }
    QStringList mpErrors() const { return recorder->mpMessages(TQLogLevelError); }
};

// True also when aCount is 0.
bool gpAllZero(const uchar *apData, quint32 aCount)
{
    return std::all_of(apData, apData + aCount, [](uchar b) { return b == 0; });
}

// Set by gpTimestamp so a case can check which user value the image passed back.
quint32 sCallbackArgument = 0;
qint64 gpTimestamp(quint32 aUserValue)
{
    sCallbackArgument = aUserValue;
    // A fixed value that a case can recognize.
    return Q_INT64_C(0x123456789ab);
}
} // namespace

class TestScreenGrabberImage : public QObject
{
    Q_OBJECT

private slots:
    void freshBufferIsExactAndZeroFilled_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("bytesPerPixel");
        // Stride is width times bytes per pixel, rounded up to a multiple of 4: 10*4 = 40 needs no
        // rounding, 5*3 = 15 becomes 16.
        QTest::newRow("RGB32 10x2") << 10 << 2 << int(QImage::Format_RGB32) << 40 << 4;
        QTest::newRow("ARGB32 10x2") << 10 << 2 << int(QImage::Format_ARGB32) << 40 << 4;
        QTest::newRow("RGB888 5x3") << 5 << 3 << int(QImage::Format_RGB888) << 16 << 3;
    }
    void freshBufferIsExactAndZeroFilled()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        QFETCH(int, stride);
        QFETCH(int, bytesPerPixel);
        ZNRScreenGrabberImage image;
        // No buffer exists before the first mpSetProperties.
        QCOMPARE(image.mpGetData(), nullptr);
        QVERIFY(image.mpSetProperties(width, height, QImage::Format(format)));
        QCOMPARE(image.mpGetStride(), stride);
        QCOMPARE(image.mpGetBytesPerPixel(), quint32(bytesPerPixel));
        QCOMPARE(image.mpGetByteSize(), quint32(stride * height));
        // On a fresh buffer, capacity equals byte size exactly.
        QCOMPARE(image.mpGetCapacity(), quint32(stride * height));
        QVERIFY(image.mpGetData());
        QVERIFY(gpAllZero(image.mpGetData(), image.mpGetCapacity()));
        QCOMPARE(image.mpGetWidth(), width);
        QCOMPARE(image.mpGetHeight(), height);
        QCOMPARE(image.mpGetFormat(), QImage::Format(format));
    }

    void rgb888StrideMatchesQImage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("stride");
        // RGB888 rows round 3*width up to a multiple of 4: width 1 gives 3, rounded to 4; width 4
        // gives exactly 12; width 1001 gives 3003, rounded to 3004.
        QTest::newRow("1") << 1 << 4;
        QTest::newRow("2") << 2 << 8;
        QTest::newRow("3") << 3 << 12;
        QTest::newRow("4") << 4 << 12;
        QTest::newRow("5") << 5 << 16;
        QTest::newRow("1001") << 1001 << 3004;
    }
    void rgb888StrideMatchesQImage()
    {
        QFETCH(int, width);
        QFETCH(int, stride);
        ZNRScreenGrabberImage image;
        QVERIFY(image.mpSetProperties(width, 3, QImage::Format_RGB888));
        QCOMPARE(image.mpGetStride(), stride);
        QCOMPARE(image.mpGetByteSize(), quint32(3 * stride));
        const QImage reference(width, 3, QImage::Format_RGB888);
        QCOMPARE(qsizetype(image.mpGetStride()), qsizetype(reference.bytesPerLine()));
        QCOMPARE(qsizetype(image.mpGetByteSize()), reference.sizeInBytes());
    }

    // The buffer only grows: same or smaller pictures keep it and its content, a larger one
    // replaces it by a zero-filled one.
    void bufferIsReusedAndOnlyGrows()
    {
        ZNRScreenGrabberImage image;
        QVERIFY(image.mpSetProperties(100, 100, QImage::Format_RGB32));
        uchar *first = image.mpGetData();
        // Marks the whole buffer so that reallocation or clearing would show.
        std::fill(first, first + image.mpGetCapacity(), uchar(0xab));

        QVERIFY(image.mpSetProperties(100, 100, QImage::Format_RGB32));
        QCOMPARE(image.mpGetData(), first);
        QCOMPARE(first[0], uchar(0xab));

        // 50*50*4 = 10000 bytes fit the 40000 already held, so the buffer and its old bytes past
        // the byte size stay.
        QVERIFY(image.mpSetProperties(50, 50, QImage::Format_RGB32));
        QCOMPARE(image.mpGetData(), first);
        QCOMPARE(image.mpGetCapacity(), quint32(40000));
        QCOMPARE(image.mpGetByteSize(), quint32(10000));
        QCOMPARE(image.mpGetStride(), 200);
        QCOMPARE(first[39999], uchar(0xab));

        // 100 RGB888 pixels are 300 bytes a row, already a multiple of 4, so 30000 bytes fit.
        QVERIFY(image.mpSetProperties(100, 100, QImage::Format_RGB888));
        QCOMPARE(image.mpGetData(), first);
        QCOMPARE(image.mpGetByteSize(), quint32(30000));

        // 200*100*4 = 80000 exceeds the capacity of 40000, so a new zero-filled buffer replaces
        // the old one.
        QVERIFY(image.mpSetProperties(200, 100, QImage::Format_RGB32));
        QCOMPARE(image.mpGetCapacity(), quint32(80000));
        QVERIFY(gpAllZero(image.mpGetData(), 80000));
    }

    void unknownFormatIsLoggedAndKeepsTheLayout()
    {
        ScopedLog log;
        ZNRScreenGrabberImage image;
        QVERIFY(image.mpSetProperties(10, 2, QImage::Format_RGB32));
        uchar *buffer = image.mpGetData();

        // An unhandled format still returns true and is recorded. Its numeric value is logged as
        // an error, the byte size becomes 0, stride and bytes per pixel keep the previous values,
        // and the buffer stays.
        QVERIFY(image.mpSetProperties(10, 2, QImage::Format_RGB16));
        QCOMPARE(log.mpMessages(),
                 QStringList("Unhandled image format 7 in ZNRScreenGrabberImage::mpSetProperties."));
        QCOMPARE(log.mpErrors(), log.mpMessages());
        QCOMPARE(image.mpGetByteSize(), quint32(0));
        QCOMPARE(image.mpGetStride(), 40);
        QCOMPARE(image.mpGetBytesPerPixel(), quint32(4));
        QCOMPARE(image.mpGetFormat(), QImage::Format_RGB16);
        QCOMPARE(image.mpGetData(), buffer);
        QCOMPARE(image.mpGetCapacity(), quint32(80));
    }

    // Pictures the 32-bit fields cannot hold fail like an allocation; the previous properties
    // stay, and asking for them again really allocates a buffer again.
    void impossibleSizeFailsThenRecovers_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("line");
        // The size is checked in more than 32 bits: 65536*16384*4 = 4294967296, one past the
        // quint32 range. Log lines give width:height:bytes per pixel.
        QTest::newRow("4 GiB exactly") << 65536 << 16384 << int(QImage::Format_RGB32)
            << "Could not allocate 4294967296 bytes for image with format 65536:16384:4.";
        QTest::newRow("64-bit product") << 65536 << 65536 << int(QImage::Format_RGB32)
            << "Could not allocate 17179869184 bytes for image with format 65536:65536:4.";
        // 600000000*4 = 2400000000 would fit quint32 but exceeds int, the stride's type.
        QTest::newRow("stride beyond int") << 600000000 << 1 << int(QImage::Format_RGB32)
            << "Could not allocate 2400000000 bytes for image with format 600000000:1:4.";
        QTest::newRow("RGB888 product") << 40000 << 40000 << int(QImage::Format_RGB888)
            << "Could not allocate 4800000000 bytes for image with format 40000:40000:3.";
        // A negative width gives a negative size, -4*2*4 = -32, which is refused too.
        QTest::newRow("negative width") << -4 << 2 << int(QImage::Format_RGB32)
            << "Could not allocate -32 bytes for image with format -4:2:4.";
    }
    void impossibleSizeFailsThenRecovers()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        QFETCH(QString, line);
        ScopedLog log;
        ZNRScreenGrabberImage image;
        QVERIFY(image.mpSetProperties(10, 2, QImage::Format_RGB32));

        // Failure frees the buffer but keeps the previous width, height and format.
        QVERIFY(!image.mpSetProperties(width, height, QImage::Format(format)));
        QCOMPARE(log.mpMessages(), QStringList(line));
        QCOMPARE(log.mpErrors(), log.mpMessages());
        QCOMPARE(image.mpGetData(), nullptr);
        QCOMPARE(image.mpGetCapacity(), quint32(0));
        QCOMPARE(image.mpGetWidth(), 10);
        QCOMPARE(image.mpGetHeight(), 2);
        QCOMPARE(image.mpGetFormat(), QImage::Format_RGB32);

        // With capacity at 0, asking for the old layout allocates a new zero-filled 80-byte
        // buffer.
        QVERIFY(image.mpSetProperties(10, 2, QImage::Format_RGB32));
        QVERIFY(image.mpGetData());
        QCOMPARE(image.mpGetCapacity(), quint32(80));
        QCOMPARE(image.mpGetByteSize(), quint32(80));
        QVERIFY(gpAllZero(image.mpGetData(), 80));

        QVERIFY(!image.mpSetProperties(width, height, QImage::Format(format)));
        QVERIFY(!image.mpSetProperties(width, height, QImage::Format(format)));
        // Each failure logs its own line: one from before plus two here makes three.
        QCOMPARE(log.mpMessages().size(), 3);
        QCOMPARE(image.mpGetData(), nullptr);
    }

    void toImageCopiesTheBuffer()
    {
        ZNRScreenGrabberImage image;
        QVERIFY(image.mpSetProperties(2, 2, QImage::Format_RGB32));
        // Fills all 16 bytes of the 2x2 RGB32 picture with distinct values.
        for (int i = 0; i < 16; ++i)
            image.mpGetData()[i] = uchar(i * 16 + 1);

        QImage copy = image.mpToImage();
        QCOMPARE(copy.size(), QSize(2, 2));
        QCOMPARE(copy.format(), QImage::Format_RGB32);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(copy.constBits()), 16),
                 QByteArray(reinterpret_cast<const char *>(image.mpGetData()), 16));
        // Painting the copy leaves the buffer unchanged, so the QImage holds its own copy.
        copy.fill(Qt::white);
        QCOMPARE(image.mpGetData()[0], uchar(1));
    }

    void toImageKeepsPaddedRgb888Rows()
    {
        ZNRScreenGrabberImage image;
        QVERIFY(image.mpSetProperties(3, 2, QImage::Format_RGB888));
        // 3 RGB888 pixels use 9 bytes but the stride is 12, so row 1 starts at byte 12, and bytes
        // 6 to 8 of that row are pixel 2.
        uchar *row1 = image.mpGetData() + image.mpGetStride();
        row1[6] = 0x11; // red of pixel (2, 1)
        row1[7] = 0x22;
        row1[8] = 0x33;
        // The QImage reads rows at the padded stride, so the pixel lands where expected.
        QCOMPARE(image.mpToImage().pixel(2, 1), qRgb(0x11, 0x22, 0x33));
    }

    void toImageWithoutBufferIsOnlyConstructed()
    {
        ZNRScreenGrabberImage image;
        QVERIFY(image.mpSetProperties(4, 4, QImage::Format_RGB32));
        // The failed call drops the buffer but leaves the 4x4 layout.
        QVERIFY(!image.mpSetProperties(65536, 65536, QImage::Format_RGB32));
        const QImage picture = image.mpToImage();
        QCOMPARE(picture.size(), QSize(4, 4));
        // An image never given properties yields a null QImage.
        QVERIFY(ZNRScreenGrabberImage().mpToImage().isNull());
    }

    void timestampComesFromTheCallback()
    {
        ZNRScreenGrabberImage image;
        image.mpTakeTimestamp();
        // With no callback set, the timestamp is 0.
        QCOMPARE(image.mpGetTimestamp(), qint64(0));

        // The user value is handed back to the callback unchanged.
        image.mpSetTimestampCallback(&gpTimestamp, 0xdeadbeef);
        image.mpTakeTimestamp();
        QCOMPARE(image.mpGetTimestamp(), Q_INT64_C(0x123456789ab));
        QCOMPARE(sCallbackArgument, quint32(0xdeadbeef));

        // Setting a null callback returns the timestamp to 0.
        image.mpSetTimestampCallback(nullptr, 0);
        image.mpTakeTimestamp();
        QCOMPARE(image.mpGetTimestamp(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestScreenGrabberImage)
#include "tst_znrscreengrabberimage.moc"
