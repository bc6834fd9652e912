// Captures per second of a 1280×1024 primary display on a private Xvfb server:
// - DesktopCapture: ZNRDesktop::mfGrabScreenHelper into one ZNRScreenGrabberImage, as a caller
//   would repeat it (cached bitmap, buffer reused).
// - BareGrabWindow: QScreen::grabWindow(0) of the primary screen, nothing else.
#include "XvfbServer.h"
#include "ZNRDesktop.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {
const QSize kScreenSize(1280, 1024);

void gpCountCaptures(benchmark::State &state)
{
    state.counters["captures/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DesktopCapture(benchmark::State &state)
{
    ZNRDesktop desktop;
    ZNRScreenGrabberImage image;
    for (auto _ : state) {
        if (!desktop.mfGrabScreenHelper(false, false, &image))
            state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(image.mpGetData());
    }
    if (image.mpGetWidth() != kScreenSize.width() || image.mpGetHeight() != kScreenSize.height())
        state.SkipWithError("unexpected capture size");
    gpCountCaptures(state);
}
BENCHMARK(BM_DesktopCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGrabWindow(benchmark::State &state)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        QPixmap pixmap = screen->grabWindow(0);
        benchmark::DoNotOptimize(pixmap);
    }
    gpCountCaptures(state);
}
BENCHMARK(BM_BareGrabWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    XvfbServer server;
    QString reason;
    if (!server.mpStartForQt(kScreenSize, &reason)) {
        std::printf("bench_capture skipped: no X server could be started: %s\n", qPrintable(reason));
        return 0;
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
