#pragma once

#include <cstddef>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Namespaces of a test's own; making one needs root (CAP_SYS_ADMIN). Each call moves the calling
// thread, and the processes it starts from then on, into a new namespace of its kind. Nothing is
// allocated, so a child may call them between fork and exec (QProcess::setupChildProcess).
// False, with errno, when the system refuses.

// A mount namespace whose mounts reach no other: what is mounted in it stays in it.
inline bool gpEnterPrivateMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0
           && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A UTS namespace whose host name is the aLength bytes at apName (any bytes the system takes).
inline bool gpEnterOwnHostName(const char *apName, std::size_t aLength)
{
    return ::unshare(CLONE_NEWUTS) == 0 && ::sethostname(apName, aLength) == 0;
}
