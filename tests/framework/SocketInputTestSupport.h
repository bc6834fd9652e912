#pragma once

#include "SocketInput.h"

#include <QtGlobal>

#include <poll.h>

// Waits, without running the event loop, until bytes have reached a socket in the system;
// answers how many wait there, not yet taken in by its Qt socket (0 after 5 s without any).
// aSocketDescriptor: the Qt socket's socketDescriptor(), or a framework device's
// mpGetSocketDescriptor().
inline int gpAwaitBytesInSystem(qintptr aSocketDescriptor)
{
    pollfd socket{int(aSocketDescriptor), POLLIN, 0};
    if (::poll(&socket, 1, 5000) != 1)
        return 0;
    return int(gpBytesWaitingInSystem(aSocketDescriptor));
}
