// A detector whose destructor waits for a pass that the fake device platform holds, while the
// main thread calls exit() (tst_buttondetector). Lines on standard output:
//   "held"            the pass is held: it goes on once a byte (or the end) comes on standard input;
//   "deleting <tid>"  the thread <tid> deletes the detector now: the destructor's wait is the
//                     one place where it blocks from here on;
//   "at the stop"     the exit is about to stop the detectors (an exit function registered after
//                     the detector started; SIGUSR1 makes the main thread call exit(0));
//   "after the stop: the detector's thread had ended, the detector is deleted" (an exit
//                     function registered before; it waits for the end of the deletion, so
//                     that the rest of the exit does not meet it).
// An exit that went past the detectors' stop while the detector's thread still ran says so on
// standard error and ends the process with code 3; a deletion that does not end, with code 4.
#include "ButtonDetector.h"
#include "FakeDesktopPlatform.h"
#include "FakeDevicePlatform.h"
#include "FakeSessionPlatform.h"
#include "TQLoggerModel.h"

#include <QCoreApplication>
#include <QSemaphore>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {
constexpr int kEndedTooEarlyExitCode = 3;
constexpr int kNotDeletedExitCode = 4;
constexpr int kDeletionWaitMs = 10000;
constexpr int kIntervalMs = 10;

std::atomic<bool> gThreadEnded{false};
std::atomic<bool> gHolding{false};
QSemaphore gHeld;
QSemaphore gDeleted;

void gpSay(const char *apLine)
{
    std::printf("%s\n", apLine);
    std::fflush(stdout);
}

void gpAtTheStop()
{
    gpSay("at the stop");
}

void gpAfterTheStop()
{
    if (!gThreadEnded) {
        std::fprintf(stderr, "The exit went past the detectors' stop while the detector's thread "
                             "still ran a pass.\n");
        std::_Exit(kEndedTooEarlyExitCode);
    }
    if (!gDeleted.tryAcquire(1, kDeletionWaitMs)) {
        std::fprintf(stderr, "The detector was not deleted within %d ms.\n", kDeletionWaitMs);
        std::_Exit(kNotDeletedExitCode);
    }
    gpSay("after the stop: the detector's thread had ended, the detector is deleted");
}

// The first enumeration of the detector's first pass waits for standard input.
void gpHoldFirstPass()
{
    if (gHolding.exchange(true))
        return;
    gpSay("held");
    gHeld.release();
    char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) < 0)
        std::perror("reading the go-ahead");
}

// Starts a detector, and deletes it while its first pass is held.
void gpStartAndDelete()
{
    auto *detector = new ButtonDetector(true);
    QObject::connect(detector, &QThread::finished, [] { gThreadEnded = true; });
    detector->mpSetInterval(kIntervalMs);
    detector->mpStart();
    std::atexit(&gpAtTheStop); // runs before the stop that mpStart registered
    gHeld.acquire();
    std::printf("deleting %d\n", int(::gettid()));
    std::fflush(stdout);
    delete detector;
    gDeleted.release();
}
} // namespace

int main(int argc, char *argv[])
{
    // Only the main thread takes SIGUSR1, with sigwait: blocked before any thread starts.
    sigset_t exitSignal;
    sigemptyset(&exitSignal);
    sigaddset(&exitSignal, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &exitSignal, nullptr);

    QCoreApplication application(argc, argv);
    TQLoggerModel::mpGetDefault(); // made before the detector starts, as in the launcher
    FakeDevicePlatform device;
    device.mOnEnumeration = &gpHoldFirstPass;
    FakeSessionPlatform session;
    FakeDesktopPlatform desktop;
    std::atexit(&gpAfterTheStop); // runs after the stop that mpStart registers

    std::thread deleter(&gpStartAndDelete);
    deleter.detach();
    int signal = 0;
    sigwait(&exitSignal, &signal);
    std::exit(0);
}
