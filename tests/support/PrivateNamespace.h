#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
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

// A network namespace with a loopback interface of its own, brought up (a new one starts down),
// and the namespace's own settings (/proc/sys/net as seen from the calling thread).
inline bool gpEnterPrivateNetworkNamespace()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return false;
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", sizeof loopback.ifr_name - 1);
    bool up = ::ioctl(control, SIOCGIFFLAGS, &loopback) == 0;
    loopback.ifr_flags = short(loopback.ifr_flags | IFF_UP);
    up = up && ::ioctl(control, SIOCSIFFLAGS, &loopback) == 0;
    const int error = errno;
    ::close(control);
    errno = error;
    return up;
}
