// Preloaded into a program under test (LD_PRELOAD, PassHoldPreload.h): holds one thread in the
// middle of a pass until the process's exit has done what it does before it stops that thread,
// then holds the exit until the thread has come back for one more pass. So the thread meets an
// exit that has destroyed whatever it would destroy before stopping the thread, every time.
//
// Set by the environment:
//   DRAVENLOOP_TEST_HOLD_THREAD  the name the thread gives itself (prctl PR_SET_NAME, as Qt
//                                names a QThread after its class);
//   DRAVENLOOP_TEST_HOLD_PATH    a file that thread opens (open, open64) once a pass;
//   DRAVENLOOP_TEST_HOLD_RECORD  a file to which each step appends a line.
// The steps:
//   - the thread starts: the release is registered as an exit function, after those that the
//     thread's owner registered before starting it (they run after it) and before all that the
//     thread makes (they run before it);
//   - "held": the thread's first open of the path waits;
//   - "released": the exit runs the release, which lets that open go on and waits up to
//     kComeBackMs for the thread's next open of the path;
//   - "again": that next open, which goes on at once; the exit goes on.
// A release that finds nothing held does nothing; a thread that does not come back is said on
// standard error, and the exit goes on.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
constexpr int kComeBackMs = 10000;

enum class Stage { Waiting, Held, Released, Again };

// Plain data only: nothing here is destroyed by the exit that the release runs in.
pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gChanged = PTHREAD_COND_INITIALIZER;
Stage gStage = Stage::Waiting;
pid_t gThread = 0;
bool gReleaseRegistered = false;

using OpenFunction = int (*)(const char *, int, ...);
using PrctlFunction = int (*)(int, ...);

template <class Function>
Function gpNext(const char *apName)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, apName));
}

// The environment variable's value, or the empty text.
const char *gpSetting(const char *apName)
{
    const char *value = ::getenv(apName);
    return value ? value : "";
}

void gpRecord(const char *apLine)
{
    static const OpenFunction sOpen = gpNext<OpenFunction>("open");
    const int fd = sOpen(gpSetting("DRAVENLOOP_TEST_HOLD_RECORD"),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "pass hold: cannot write the record: %s\n", std::strerror(errno));
        return;
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s\n", apLine);
    if (::write(fd, line, size_t(length)) != length)
        std::fprintf(stderr, "pass hold: cannot write the record: %s\n", std::strerror(errno));
    ::close(fd);
}

void gpSetStage(Stage aStage, const char *apLine)
{
    gStage = aStage;
    gpRecord(apLine);
    pthread_cond_broadcast(&gChanged);
}

// Run by the exit: lets the held open go on and waits for the thread's next open.
void gpReleaseAtExit()
{
    pthread_mutex_lock(&gMutex);
    if (gStage == Stage::Held) {
        gpSetStage(Stage::Released, "released");
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += kComeBackMs / 1000;
        int result = 0;
        while (gStage != Stage::Again && result != ETIMEDOUT)
            result = pthread_cond_timedwait(&gChanged, &gMutex, &deadline);
        if (gStage != Stage::Again)
            std::fprintf(stderr, "pass hold: the thread did not open %s again within %d ms\n",
                         gpSetting("DRAVENLOOP_TEST_HOLD_PATH"), kComeBackMs);
    }
    pthread_mutex_unlock(&gMutex);
}

void gpOnThreadNamed(const char *apName)
{
    if (!apName || std::strcmp(apName, gpSetting("DRAVENLOOP_TEST_HOLD_THREAD")) != 0)
        return;
    pthread_mutex_lock(&gMutex);
    if (!gReleaseRegistered) {
        gReleaseRegistered = true;
        gThread = ::gettid();
        if (std::atexit(&gpReleaseAtExit) != 0)
            std::fprintf(stderr, "pass hold: cannot register the release at exit\n");
    }
    pthread_mutex_unlock(&gMutex);
}

void gpOnOpen(const char *apPath)
{
    if (!apPath || std::strcmp(apPath, gpSetting("DRAVENLOOP_TEST_HOLD_PATH")) != 0)
        return;
    pthread_mutex_lock(&gMutex);
    if (gThread == ::gettid()) {
        if (gStage == Stage::Waiting) {
            gpSetStage(Stage::Held, "held");
            while (gStage == Stage::Held)
                pthread_cond_wait(&gChanged, &gMutex);
        } else if (gStage == Stage::Released) {
            gpSetStage(Stage::Again, "again");
        }
    }
    pthread_mutex_unlock(&gMutex);
}

// The mode argument is there only when the flags ask for a file to be created.
mode_t gpMode(int aFlags, va_list aArguments)
{
    const bool creates = (aFlags & O_CREAT) != 0 || (aFlags & O_TMPFILE) == O_TMPFILE;
    return creates ? mode_t(va_arg(aArguments, unsigned int)) : 0;
}

// open and open64 alike: the hold, then the library's own function.
int gpOpenAfterHold(OpenFunction aNext, const char *apPath, int aFlags, va_list aArguments)
{
    const mode_t mode = gpMode(aFlags, aArguments);
    gpOnOpen(apPath);
    return aNext(apPath, aFlags, mode);
}
} // namespace

extern "C" {
int prctl(int aOption, ...)
{
    static const PrctlFunction sNext = gpNext<PrctlFunction>("prctl");
    va_list arguments;
    va_start(arguments, aOption);
    const unsigned long second = va_arg(arguments, unsigned long);
    const unsigned long third = va_arg(arguments, unsigned long);
    const unsigned long fourth = va_arg(arguments, unsigned long);
    const unsigned long fifth = va_arg(arguments, unsigned long);
    va_end(arguments);
    const int result = sNext(aOption, second, third, fourth, fifth);
    if (aOption == PR_SET_NAME && result == 0)
        gpOnThreadNamed(reinterpret_cast<const char *>(second));
    return result;
}

int open(const char *apPath, int aFlags, ...)
{
    static const OpenFunction sNext = gpNext<OpenFunction>("open");
    va_list arguments;
    va_start(arguments, aFlags);
    const int fd = gpOpenAfterHold(sNext, apPath, aFlags, arguments);
    va_end(arguments);
    return fd;
}

int open64(const char *apPath, int aFlags, ...)
{
    static const OpenFunction sNext = gpNext<OpenFunction>("open64");
    va_list arguments;
    va_start(arguments, aFlags);
    const int fd = gpOpenAfterHold(sNext, apPath, aFlags, arguments);
    va_end(arguments);
    return fd;
}
}
