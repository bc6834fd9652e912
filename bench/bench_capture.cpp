// Captures per second of a 1280×1024 primary display on a private Xvfb server:
// - DesktopCapture: ZNRDesktop::mfGrabScreenHelper into one ZNRScreenGrabberImage, as a caller
//   would repeat it (cached bitmap, buffer reused).
// - Fair peer: what the capture has to deliver, done with Qt alone: QScreen::grabWindow of the
//   primary screen, the picture as an RGB32 QImage, copied top row first into a kept buffer.
// - Bare grabWindow: QScreen::grabWindow alone, a QPixmap that nobody reads (the stretch goal).
// - MIT-SHM + copy: a bare direct grab on a connection of the benchmark's own: the X server
//   writes the root window into one kept shared-memory segment, copied once into a kept buffer
//   (the capture, too, has to deliver the pixels into the image's buffer). The capture asks over
//   Qt's connection, whose event thread reads the reply and wakes the capture: a thread switch a
//   capture (some 10 µs on an idle machine, more under load) that this loop does not pay.
// The sides take turns, round after round (who goes first changes every round); each figure is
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

#ifdef DRAVENLOOP_HAVE_XCB
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/shm.h>
#endif

namespace {
const QSize kScreenSize(1280, 1024);
constexpr int kCapturesPerRound = 30;
constexpr double kFairGoal = 0.9;
constexpr double kBareGoal = 1.0;
constexpr double kShmGoal = 0.95;

long gpPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct Side
{
    const char *mName;
    std::function<bool()> mCapture;
    std::vector<double> mSeconds;
    long mFaults = 0;
};

#ifdef DRAVENLOOP_HAVE_XCB
// The root window of the first screen of DISPLAY into one segment of the screen's size, then into
// the caller's buffer.
class BareShmGrab
{
public:
    BareShmGrab() : mXcb(xcb_connect(nullptr, nullptr))
    {
        const size_t bytes = size_t(kScreenSize.width()) * size_t(kScreenSize.height()) * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        mAddress = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
        if (xcb_connection_has_error(mXcb) || mAddress == reinterpret_cast<void *>(-1))
            return;
        mRoot = xcb_setup_roots_iterator(xcb_get_setup(mXcb)).data->root;
        mSegment = xcb_generate_id(mXcb);
        xcb_generic_error_t *error = xcb_request_check(mXcb, xcb_shm_attach_checked(mXcb, mSegment, quint32(id), 0));
        mAttached = !error;
        std::free(error);
        shmctl(id, IPC_RMID, nullptr);
    }
    ~BareShmGrab()
    {
        if (mAddress != reinterpret_cast<void *>(-1))
            shmdt(mAddress);
        xcb_disconnect(mXcb);
    }
    bool mpGrab(uchar *apBuffer)
    {
        if (!mAttached)
            return false;
        xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(
            mXcb,
            xcb_shm_get_image(mXcb, mRoot, 0, 0, quint16(kScreenSize.width()), quint16(kScreenSize.height()),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, mSegment, 0),
            nullptr);
        const bool grabbed = reply != nullptr;
        std::free(reply);
        if (grabbed)
            std::memcpy(apBuffer, mAddress, size_t(kScreenSize.width()) * size_t(kScreenSize.height()) * 4);
        return grabbed;
    }

private:
    xcb_connection_t *mXcb;
    void *mAddress = nullptr;
    xcb_window_t mRoot = 0;
    quint32 mSegment = 0;
    bool mAttached = false;
};
#endif

double gpMedian(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

bool gpRunRounds(std::vector<Side> &aSides, int aRounds)
{
    const int count = int(aSides.size());
    for (int round = -1; round < aRounds; ++round) {
        for (int t = 0; t < count; ++t) {
            Side &side = aSides[size_t((t + qMax(round, 0)) % count)];
            const long faultsBefore = gpPageFaults();
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kCapturesPerRound; ++i) {
                if (!side.mCapture()) {
                    std::printf("%s failed\n", side.mName);
                    return false;
                }
            }
            if (round < 0)
                continue;
            side.mSeconds.push_back(double(timer.nsecsElapsed()) / 1e9 / kCapturesPerRound);
            side.mFaults += gpPageFaults() - faultsBefore;
        }
    }
    return true;
}

int gpRun(int aRounds)
{
    ZNRDesktop desktop;
    ZNRScreenGrabberImage image;
    QScreen *screen = QGuiApplication::primaryScreen();
    std::vector<uchar> buffer(size_t(kScreenSize.width()) * size_t(kScreenSize.height()) * 4);
    std::vector<Side> sides;
    sides.push_back({"DesktopCapture", [&]() {
                          return desktop.mfGrabScreenHelper(false, false, &image)
                              && image.mpGetWidth() == kScreenSize.width()
                              && image.mpGetHeight() == kScreenSize.height();
                      }, {}, 0});
    sides.push_back({"fair peer", [&]() {
                          const QImage picture =
                              screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
                          if (picture.size() != kScreenSize)
                              return false;
                          const size_t row = size_t(picture.width()) * 4;
                          for (int y = 0; y < picture.height(); ++y)
                              std::memcpy(buffer.data() + size_t(y) * row, picture.constScanLine(y), row);
                          return true;
                      }, {}, 0});
    sides.push_back({"bare grabWindow", [&]() { return !screen->grabWindow(0).isNull(); }, {}, 0});
#ifdef DRAVENLOOP_HAVE_XCB
    BareShmGrab bareShm;
    sides.push_back({"MIT-SHM + copy", [&]() { return bareShm.mpGrab(buffer.data()); }, {}, 0});
#endif
    if (!gpRunRounds(sides, aRounds))
        return 1;

    const double ours = 1.0 / gpMedian(sides[0].mSeconds);
    std::printf("%-16s %12s %14s %8s  %s\n", "", "captures/s", "faults/capture", "ratio", "goal");
    for (const Side &side : sides) {
        const double rate = 1.0 / gpMedian(side.mSeconds);
        const double faults = double(side.mFaults) / (double(aRounds) * kCapturesPerRound);
        if (&side == &sides[0]) {
            std::printf("%-16s %12.1f %14.1f\n", side.mName, rate, faults);
            continue;
        }
        const double ratio = ours / rate;
        const double goal = &side == &sides[1] ? kFairGoal : &side == &sides[2] ? kBareGoal : kShmGoal;
        std::printf("%-16s %12.1f %14.1f %8.2f  >= %.2f %s\n", side.mName, rate, faults, ratio,
                    goal, ratio >= goal ? "met" : "MISSED");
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
    XvfbServer server;
    QString reason;
    if (!server.mpStartForQt(kScreenSize, &reason)) {
        std::printf("bench_capture skipped: no X server could be started: %s\n", qPrintable(reason));
        return 0;
    }
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 7;
    return gpRun(rounds);
}
