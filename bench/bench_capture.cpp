// Captures per second of a 1280×1024 primary display on a private Xvfb server:
// - DesktopCapture: ZNRDesktop::mfGrabScreenHelper into one ZNRScreenGrabberImage, as a caller
//   would repeat it (cached bitmap, buffer reused).
// - Fair peer: what the capture has to deliver, done with Qt alone: QScreen::grabWindow of the
//   primary screen, the picture as an RGB32 QImage, copied top row first into a kept buffer.
// - Bare grabWindow: QScreen::grabWindow alone, a QPixmap that nobody reads (the stretch goal).
// The three take turns, round after round (who goes first changes every round); each figure is
// the median of its rounds, with the page faults per capture beside it. Freed memory stays in
// the process (no heap trimming, no mmap for pictures): left to itself, glibc hands the 5 MiB
// pictures back to the system and the Qt loops take hundreds of page faults per capture,
// depending on what ran before them.
//   bench_capture [rounds]     7 rounds by default
#include "XvfbServer.h"
#include "ZNRDesktop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {
const QSize kScreenSize(1280, 1024);
constexpr int kCapturesPerRound = 30;
constexpr double kFairGoal = 0.9;
constexpr double kBareGoal = 1.0;

long gpPageFaults()
{
    rusage lUsage{};
    getrusage(RUSAGE_SELF, &lUsage);
    return lUsage.ru_minflt + lUsage.ru_majflt;
}

struct Side
{
    const char *mName;
    std::function<bool()> mCapture;
    std::vector<double> mSeconds;
    long mFaults = 0;
};

double gpMedian(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

bool gpRunRounds(std::vector<Side> &aSides, int aRounds)
{
    const int lCount = int(aSides.size());
    for (int lRound = -1; lRound < aRounds; ++lRound) {
        for (int t = 0; t < lCount; ++t) {
            Side &lSide = aSides[size_t((t + qMax(lRound, 0)) % lCount)];
            const long lFaultsBefore = gpPageFaults();
            QElapsedTimer lTimer;
            lTimer.start();
            for (int i = 0; i < kCapturesPerRound; ++i) {
                if (!lSide.mCapture()) {
                    std::printf("%s failed\n", lSide.mName);
                    return false;
                }
            }
            if (lRound < 0)
                continue;
            lSide.mSeconds.push_back(double(lTimer.nsecsElapsed()) / 1e9 / kCapturesPerRound);
            lSide.mFaults += gpPageFaults() - lFaultsBefore;
        }
    }
    return true;
}

int gpRun(int aRounds)
{
    ZNRDesktop lDesktop;
    ZNRScreenGrabberImage lImage;
    QScreen *lScreen = QGuiApplication::primaryScreen();
    std::vector<uchar> lBuffer(size_t(kScreenSize.width()) * size_t(kScreenSize.height()) * 4);
    std::vector<Side> lSides;
    lSides.push_back({"DesktopCapture", [&]() {
                          return lDesktop.mfGrabScreenHelper(false, false, &lImage)
                              && lImage.mpGetWidth() == kScreenSize.width()
                              && lImage.mpGetHeight() == kScreenSize.height();
                      }, {}, 0});
    lSides.push_back({"fair peer", [&]() {
                          const QImage lPicture =
                              lScreen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
                          if (lPicture.size() != kScreenSize)
                              return false;
                          const size_t lRow = size_t(lPicture.width()) * 4;
                          for (int y = 0; y < lPicture.height(); ++y)
                              std::memcpy(lBuffer.data() + size_t(y) * lRow, lPicture.constScanLine(y), lRow);
                          return true;
                      }, {}, 0});
    lSides.push_back({"bare grabWindow", [&]() { return !lScreen->grabWindow(0).isNull(); }, {}, 0});
    if (!gpRunRounds(lSides, aRounds))
        return 1;

    const double lOurs = 1.0 / gpMedian(lSides[0].mSeconds);
    std::printf("%-16s %12s %14s %8s  %s\n", "", "captures/s", "faults/capture", "ratio", "goal");
    for (const Side &lSide : lSides) {
        const double lRate = 1.0 / gpMedian(lSide.mSeconds);
        const double lFaults = double(lSide.mFaults) / (double(aRounds) * kCapturesPerRound);
        if (&lSide == &lSides[0]) {
            std::printf("%-16s %12.1f %14.1f\n", lSide.mName, lRate, lFaults);
            continue;
        }
        const double lRatio = lOurs / lRate;
        const double lGoal = &lSide == &lSides[1] ? kFairGoal : kBareGoal;
        std::printf("%-16s %12.1f %14.1f %8.2f  >= %.2f %s\n", lSide.mName, lRate, lFaults, lRatio,
                    lGoal, lRatio >= lGoal ? "met" : "MISSED");
    }
    std::printf("ratio: DesktopCapture / that loop (above 1 is more captures per second), medians "
                "of %d rounds of %d captures\n",
                aRounds, kCapturesPerRound);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    XvfbServer lServer;
    QString lReason;
    if (!lServer.mpStartForQt(kScreenSize, &lReason)) {
        std::printf("bench_capture skipped: no X server could be started: %s\n", qPrintable(lReason));
        return 0;
    }
    QGuiApplication lApplication(argc, argv);
    const int lRounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 7;
    return gpRun(lRounds);
}
