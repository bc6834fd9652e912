// The capture of the primary display under Qt's display scaling: a private Xvfb server, and a
// child program per scale factor that shows a window in the bottom-right corner and captures.
#include "ScreenCaptureChild.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QSize kScreenSize(1280, 1024);
const QRgb kWindowColour = qRgb(255, 255, 0);
}

class TestScreenCaptureScaled : public QObject
{
    Q_OBJECT

private:
    XvfbServer mServer;
    // The same display without shared memory: the X server sends the pixels in its reply.
    XvfbServer mServerWithoutShm;
    QTemporaryDir mDir;

    QImage mpCaptureUnderScale(const QString &acFactor, const QString &acWay)
    {
        QProcessEnvironment scale;
        scale.insert("QT_SCALE_FACTOR", acFactor);
        const QString path = mDir.filePath(QString("capture-%1-%2.png").arg(acFactor, acWay).replace(' ', '-'));
        return gpCaptureInChild((acWay == "x11 reply" ? mServerWithoutShm : mServer).mpDisplay(), path,
                                {acWay == "qt" ? "qt" : "x11"}, scale);
    }

private slots:
    void initTestCase()
    {
        QString reason;
        if (!mServer.mpStart(kScreenSize, &reason)
            || !mServerWithoutShm.mpStart(kScreenSize, &reason, {"-extension", "MIT-SHM"}))
            QSKIP(qPrintable("no X server could be started: " + reason));
        QVERIFY(mDir.isValid());
    }

    void wholeDisplayInDevicePixels_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<QString>("way");
        for (const char *way : {"x11", "x11 reply", "qt"}) {
            QTest::addRow("unscaled, %s", way) << "1" << way;
            QTest::addRow("1.5, %s", way) << "1.5" << way;
            QTest::addRow("2, %s", way) << "2" << way;
        }
    }

    // The picture is the display in device pixels, whatever Qt's scale, and the window in the
    // display's bottom-right corner is in it; the black root window shows elsewhere. Every way of
    // grabbing: the X server writing into the capture's shared memory, or sending the pixels in
    // its reply, and Qt's grab.
    void wholeDisplayInDevicePixels()
    {
        QFETCH(QString, factor);
        QFETCH(QString, way);
        const QImage picture = mpCaptureUnderScale(factor, way);
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), kScreenSize);
        QCOMPARE(picture.pixel(kScreenSize.width() - 6, kScreenSize.height() - 6), kWindowColour);
        QCOMPARE(picture.pixel(kScreenSize.width() - 60, kScreenSize.height() - 40), kWindowColour);
        QCOMPARE(picture.pixel(50, 50), qRgb(0, 0, 0));
        QCOMPARE(picture.pixel(kScreenSize.width() / 2, kScreenSize.height() / 2), qRgb(0, 0, 0));
    }
};

QTEST_GUILESS_MAIN(TestScreenCaptureScaled)

#include "tst_znrdesktopcapture_scaled.moc"
