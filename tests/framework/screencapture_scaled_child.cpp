// Shows a window in the bottom-right corner of the primary screen, captures the primary
// display with the desktop object once the window is on screen, and saves the picture as PNG
// to the path given as the first argument; a second argument "qt" has Qt grab instead of the
// X server writing into the capture's memory. Run under display scaling (QT_SCALE_FACTOR).
#include "LinuxScreenCapturePlatform.h"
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
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: screencapture_scaled_child <png path> [qt]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    LinuxScreenCapturePlatform qtOnly(false);
    const bool onlyQt = argc == 3 && QByteArray(argv[2]) == "qt";
    const PlatformInstallation<ScreenCapturePlatform> installed(onlyQt ? &qtOnly : nullptr);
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
        app.exit(captured && picture.save(path, "PNG") ? 0 : 1);
    });
    retry.start();
    return app.exec();
}
