#include "ChildProcessSetup.h"

#include "TerminationSignals.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Everything here runs between fork and exec: async-signal-safe calls only, no allocation.

namespace {
constexpr int kFirstAboveStandardError = 3;

// Marks descriptor aFd close-on-exec if it is open and not marked yet.
void gpMarkCloseOnExec(int aFd)
{
    const int flags = ::fcntl(aFd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
        ::fcntl(aFd, F_SETFD, flags | FD_CLOEXEC);
}

// The descriptor an entry of /proc/self/fd names (its name is the number in decimal), or -1 for
// "." and "..", and for a name that is no descriptor number.
int gpDescriptorOfEntry(const char *apName)
{
    if (*apName == '\0')
        return -1;
    int fd = 0;
    for (const char *character = apName; *character != '\0'; ++character) {
        const int digit = *character - '0';
        if (digit < 0 || digit > 9 || fd > (INT_MAX - digit) / 10)
            return -1;
        fd = fd * 10 + digit;
    }
    return fd;
}

// Marks the descriptors in aLength bytes of records from getdents64 (struct linux_dirent64: an
// 8-byte inode, an 8-byte offset, a 2-byte record length, a 1-byte type, the name with its
// terminating zero), except aSkipped.
void gpMarkEntries(const char *apRecords, long aLength, int aSkipped)
{
    constexpr std::size_t kLengthOffset = 16;
    constexpr std::size_t kNameOffset = 19;
    for (long offset = 0; offset < aLength;) {
        const char *record = apRecords + offset;
        unsigned short length = 0;
        std::memcpy(&length, record + kLengthOffset, sizeof length);
        if (length == 0)
            return;
        const int fd = gpDescriptorOfEntry(record + kNameOffset);
        if (fd >= kFirstAboveStandardError && fd != aSkipped)
            gpMarkCloseOnExec(fd);
        offset += length;
    }
}

// Marks the descriptors above standard error that /proc/self/fd lists, so that the number of
// calls follows the descriptors that are open, not the limit. False when the folder could not
// be opened or read to its end (no /proc in a container, say).
bool gpMarkListedDescriptors()
{
    int folder = -1;
    do
        folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (folder < 0 && errno == EINTR);
    if (folder < 0)
        return false;
    // Marking a descriptor does not change the listing: it can be read and marked in turns.
    alignas(8) char records[8192];
    long length = 0;
    do {
        length = ::syscall(SYS_getdents64, folder, records, sizeof records);
        if (length > 0)
            gpMarkEntries(records, length, folder);
    } while (length > 0 || (length < 0 && errno == EINTR));
    ::close(folder);
    return length == 0;
}

// Marks every descriptor above standard error one number at a time, up to the soft limit.
void gpMarkDescriptorsUpToLimit()
{
    struct rlimit limit {};
    const bool limited = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    const rlim_t last = limited ? limit.rlim_cur : rlim_t(1) << 20;
    for (rlim_t fd = kFirstAboveStandardError; fd < last; ++fd)
        gpMarkCloseOnExec(int(fd));
}

// Marks every descriptor above standard error close-on-exec, so that the new program gets none
// of them, whoever opened them without that flag: the parent's own parent, or a library in
// another thread just now (the D-Bus library runs dbus-launch through two such pipes while it
// looks for a session bus). They stay open until the exec, so QProcess still learns of a
// failed start. Async-signal-safe: it runs between fork and exec.
void gpCloseOnExecAboveStandardError()
{
    if (::close_range(kFirstAboveStandardError, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11, and seccomp profiles that refuse the call: the open descriptors as
    // /proc lists them; one number at a time up to the limit only without /proc.
    if (!gpMarkListedDescriptors())
        gpMarkDescriptorsUpToLimit();
}
} // namespace

// On Linux: a session of its own (setsid), the termination signals unblocked and SIGPIPE at its
// default, every descriptor above 2 close-on-exec.
void gpSetUpChildProcess()
{
    ::setsid();
    TerminationSignals::mpRestoreInChild();
    gpCloseOnExecAboveStandardError();
}
