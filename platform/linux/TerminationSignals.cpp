#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// On Linux the requests are SIGTERM, SIGINT and SIGHUP, blocked in every thread and taken by
// the watch's thread with sigwaitinfo; it writes each signal's number into a pipe that the
// event loop reads. A broken pipe is SIGPIPE.
//
// The watch's state is plain data with no destructor: the thread runs on while the exit
// destroys the statics, which is when it may be needed most.

namespace {
std::atomic<bool> sWatchStarted{false};
// The pipe from the watch to the event loop: read end, write end.
int sHandOver[2] = {-1, -1};
void (*sLastWords)() = nullptr;
std::atomic<const char *> sStep{"the start"};

sigset_t gpTerminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

const char *gpSignalName(int aSignal)
{
    switch (aSignal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void gpWriteAll(int aFd, const char *apData, size_t aSize)
{
    while (aSize > 0) {
        const ssize_t written = ::write(aFd, apData, aSize);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        apData += written;
        aSize -= size_t(written);
    }
}

// The event loop reads the number; with a full pipe (thousands of requests unread) one more
// changes nothing.
void gpHandOver(int aSignal)
{
    gpWriteAll(sHandOver[1], reinterpret_cast<const char *>(&aSignal), sizeof aSignal);
}

// The milliseconds left until aDeadline, or 0.
long gpMillisecondsUntil(const timespec &acDeadline)
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long left = (acDeadline.tv_sec - now.tv_sec) * 1000
        + (acDeadline.tv_nsec - now.tv_nsec) / 1000000;
    return left > 0 ? left : 0;
}

[[noreturn]] void gpEndNow(int aSignal)
{
    if (sLastWords != nullptr)
        sLastWords();
    char line[256];
    const int length = std::snprintf(
        line, sizeof line,
        "Dravenloop Launcher Error: Asked to end by %s, but %s did not end within %d s. "
        "Exiting now.\n",
        gpSignalName(aSignal), sStep.load(), TerminationSignals::kEndBoundMs / 1000);
    if (length > 0)
        gpWriteAll(STDERR_FILENO, line, std::min(size_t(length), sizeof line - 1));
    ::_exit(0);
}

// Hands every request to the event loop; from the first one on, gives the process until the
// bound to end, then ends it.
void *gpWatch(void *)
{
    const sigset_t set = gpTerminationSet();
    int first = -1;
    while (first < 0)
        first = ::sigwaitinfo(&set, nullptr);
    gpHandOver(first);
    timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += TerminationSignals::kEndBoundMs / 1000;
    deadline.tv_nsec += long(TerminationSignals::kEndBoundMs % 1000) * 1000000;
    for (long left = gpMillisecondsUntil(deadline); left > 0; left = gpMillisecondsUntil(deadline)) {
        const timespec wait{left / 1000, (left % 1000) * 1000000};
        const int next = ::sigtimedwait(&set, nullptr, &wait);
        if (next > 0)
            gpHandOver(next);
    }
    gpEndNow(first);
}

// Holds the requests back in the calling thread, and so in the watch's thread from its start
// (it takes them, nobody else), and starts that thread, detached; 0 or the reason it could not.
int gpStartWatchThread()
{
    const sigset_t set = gpTerminationSet();
    const int blocked = ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (blocked != 0)
        return blocked;
    if (::pipe2(sHandOver, O_CLOEXEC) != 0)
        return errno;
    ::fcntl(sHandOver[0], F_SETFL, O_NONBLOCK);
    ::fcntl(sHandOver[1], F_SETFL, O_NONBLOCK);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int failure = ::pthread_create(&thread, &attributes, &gpWatch, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (failure == 0)
        return 0;
    ::close(sHandOver[0]);
    ::close(sHandOver[1]);
    sHandOver[0] = sHandOver[1] = -1;
    return failure;
}
} // namespace

bool TerminationSignals::mpStartWatch(void (*apLastWords)())
{
    if (sWatchStarted.exchange(true))
        return sHandOver[0] >= 0;
    sLastWords = apLastWords;
    const int failure = gpStartWatchThread();
    if (failure == 0)
        return true;
    std::fprintf(stderr,
                 "Dravenloop Launcher Error: SIGTERM, SIGINT and SIGHUP cannot be watched (%s); "
                 "they end the launcher without its clean-up.\n",
                 std::strerror(failure));
    std::fflush(stderr);
    const sigset_t set = gpTerminationSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
}

void TerminationSignals::mpSetStep(const char *acStep)
{
    sStep = acStep;
}

void TerminationSignals::mpIgnoreBrokenPipes()
{
    ::signal(SIGPIPE, SIG_IGN);
}

void TerminationSignals::mpRestoreInChild()
{
    ::signal(SIGPIPE, SIG_DFL);
    const sigset_t set = gpTerminationSet();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject *apParent) : QObject(apParent)
{
    if (!mpStartWatch(nullptr))
        return;
    // The pipe belongs to the watch, which outlives this object.
    mNotifier = new QSocketNotifier(sHandOver[0], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &TerminationSignals::mpOnReadable);
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::mpOnReadable()
{
    int signal = 0;
    while (::read(sHandOver[0], &signal, sizeof signal) == ssize_t(sizeof signal)) {
        mRequested = true;
        emit sgTerminationRequested(signal);
    }
}
