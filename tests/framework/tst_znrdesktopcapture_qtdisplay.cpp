// The capture takes the display Qt runs on: Qt is started with "-display" on one private Xvfb
// server while DISPLAY names another one (a white root window there, a black one and the
// child's window on Qt's). The display sizes differ both ways, and DISPLAY may be missing.
#include "ScreenCaptureChild.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QRgb kWindowColour = qRgb(255, 255, 0);
}

class TestScreenCaptureQtDisplay : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;

    // A private server of the given size (white root window when asked), or a skip reason.
    static std::unique_ptr<XvfbServer> mpStartServer(const QSize &acSize, bool aWhite, bool aShm,
                                                     QString *apReason)
    {
        QStringList arguments;
        if (aWhite)
            arguments << "-wr";
        if (!aShm)
            arguments << "-extension" << "MIT-SHM";
        auto server = std::make_unique<XvfbServer>();
        return server->mpStart(acSize, apReason, arguments) ? std::move(server) : nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(mDir.isValid()); }

    void pixelsOfQtsDisplay_data()
    {
        QTest::addColumn<QSize>("qtSize");
        QTest::addColumn<QSize>("otherSize");
        QTest::addColumn<bool>("shm");
        const QSize large(1280, 1024);
        const QSize small(1024, 768);
        for (const bool shm : {true, false}) {
            const char *way = shm ? "shared memory" : "reply";
            QTest::addRow("same size, %s", way) << large << large << shm;
            QTest::addRow("Qt's display smaller, %s", way) << small << large << shm;
            QTest::addRow("Qt's display larger, %s", way) << large << small << shm;
        }
        // An invalid size: no other server, DISPLAY unset.
        QTest::addRow("no DISPLAY, shared memory") << large << QSize() << true;
    }

    // The picture has the size of Qt's display and shows its black root window and the child's
    // window, never the other display's white; the X server of Qt's display writes it straight
    // into the capture's memory (the child checks that).
    void pixelsOfQtsDisplay()
    {
        QFETCH(QSize, qtSize);
        QFETCH(QSize, otherSize);
        QFETCH(bool, shm);
        QString reason;
        const auto qtServer = mpStartServer(qtSize, false, shm, &reason);
        const auto other = otherSize.isValid() ? mpStartServer(otherSize, true, shm, &reason) : nullptr;
        if (!qtServer || (otherSize.isValid() && !other))
            QSKIP(qPrintable("no X server could be started: " + reason));
        const QString path = mDir.filePath(QString("%1.png").arg(QTest::currentDataTag()));
        const QImage picture = gpCaptureInChild(other ? other->mpDisplay() : QString(), path,
                                                {"x11", "-display", qtServer->mpDisplay()});
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), qtSize);
        QCOMPARE(picture.pixel(qtSize.width() - 6, qtSize.height() - 6), kWindowColour);
        QCOMPARE(picture.pixel(50, 50), qRgb(0, 0, 0));
        QCOMPARE(picture.pixel(qtSize.width() / 2, qtSize.height() / 2), qRgb(0, 0, 0));
    }
};

QTEST_GUILESS_MAIN(TestScreenCaptureQtDisplay)

#include "tst_znrdesktopcapture_qtdisplay.moc"
