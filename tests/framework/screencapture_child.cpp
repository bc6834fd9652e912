// Shows a window in the bottom-right corner of the primary screen, captures the primary
// display with the desktop object once the window is on screen, and saves the picture as PNG
// to the path given as the first argument. The second argument says how the capture grabs:
// "qt" has Qt grab; "x11" (the default) has the X server write into the capture's memory and
// fails (exit code 3) when the X server of Qt's display cannot give the captured picture that
// way. Qt's own options (-display, say) and its environment (QT_SCALE_FACTOR) apply.
#include "LinuxScreenCapturePlatform.h"
#include "X11ScreenGrabber.h"
#include "ZNRDesktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {
const QColor kColour(255, 255, 0);
const QSize kWindowSize(120, 90);
constexpr int kRetryMs = 50;
constexpr int kTries = 200;

class CornerWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), kColour); }
};

// The device pixel just inside the display's bottom-right corner.
bool gpShowsCorner(const QImage &acPicture)
{
    const QPoint corner(acPicture.width() - 6, acPicture.height() - 6);
    return acPicture.rect().contains(corner) && acPicture.pixelColor(corner) == kColour;
}

// Whether the X server behind the capture's own grabber gives the captured picture: the
// same pixels, read straight into the grabber's memory.
bool gpDirectGrabGives(const QImage &acPicture)
{
#ifdef DRAVENLOOP_HAVE_XCB
    const std::shared_ptr<X11ScreenGrabber> grabber =
        X11ScreenGrabber::mpFor(QGuiApplication::primaryScreen());
    const QRect display = LinuxScreenCapturePlatform().mpPrimaryScreenRect();
    std::unique_ptr<X11Surface> surface = grabber ? grabber->mpCreateSurface(display.size()) : nullptr;
    if (!surface || !grabber->mpGrab(surface.get(), display.topLeft()))
        return false;
    const QImage direct(surface->mpData(), display.width(), display.height(), display.width() * 4,
                        QImage::Format_RGB32);
    return direct == acPicture;
#else
    Q_UNUSED(acPicture)
    return true;
#endif
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray way = argc == 3 ? QByteArray(argv[2]) : QByteArray("x11");
    if (argc < 2 || argc > 3 || (way != "qt" && way != "x11")) {
        std::fprintf(stderr, "usage: screencapture_child <png path> [qt|x11] [Qt options]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    LinuxScreenCapturePlatform qtOnly(false);
    const PlatformInstallation<ScreenCapturePlatform> installed(way == "qt" ? &qtOnly : nullptr);
    CornerWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.setGeometry(QRect(screen.bottomRight() - QPoint(kWindowSize.width(), kWindowSize.height())
                                 + QPoint(1, 1),
                             kWindowSize));
    window.show();

    ZNRDesktop desktop;
    ZNRScreenGrabberImage image;
    int tries = 0;
    QTimer retry;
    retry.setInterval(kRetryMs);
    QObject::connect(&retry, &QTimer::timeout, [&] {
        const bool captured = desktop.mfGrabScreenHelper(false, false, &image);
        const QImage picture = image.mpToImage();
        if (captured && !gpShowsCorner(picture) && ++tries < kTries)
            return;
        retry.stop();
        if (way == "x11" && !gpDirectGrabGives(picture)) {
            std::fprintf(stderr, "screencapture_child: the X server of Qt's display did not give "
                                 "the captured picture straight into the grabber's memory\n");
            app.exit(3);
            return;
        }
        app.exit(captured && picture.save(path, "PNG") ? 0 : 1);
    });
    retry.start();
    return app.exec();
}
