#include "SocketInput.h"

#include <poll.h>
#include <sys/ioctl.h>

// On Linux: FIONREAD counts the bytes a socket holds, whether local or TCP; a listening socket
// is readable while connections wait.

qint64 gpBytesWaitingInSystem(qintptr aSocketDescriptor)
{
    int count = 0;
    if (aSocketDescriptor < 0 || ::ioctl(int(aSocketDescriptor), FIONREAD, &count) != 0)
        return 0;
    return qMax(count, 0);
}

bool gpConnectionsWaiting(qintptr aListeningDescriptor)
{
    pollfd listening{int(aListeningDescriptor), POLLIN, 0};
    return aListeningDescriptor >= 0 && ::poll(&listening, 1, 0) == 1
        && (listening.revents & POLLIN) != 0;
}
