#include "ChildProcessSetup.h"

#include "TerminationSignals.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Marks every descriptor above standard error close-on-exec, so that the new program gets none
// of them, whoever opened them without that flag: the parent's own parent, or a library in
// another thread just now (the D-Bus library runs dbus-launch through two such pipes while it
// looks for a session bus). They stay open until the exec, so QProcess still learns of a
// failed start. Async-signal-safe: it runs between fork and exec.
void gpCloseOnExecAboveStandardError()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: one descriptor at a time, up to the limit.
    struct rlimit limit {};
    const bool limited = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    const rlim_t last = limited ? limit.rlim_cur : rlim_t(1) << 20;
    for (rlim_t fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0)
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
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
