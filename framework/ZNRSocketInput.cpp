/*
 * Asks the operating system directly about sockets. FIONREAD counts bytes not yet read, and a poll
 * with zero timeout checks a listening socket. A device is resolved through the descriptor of its
 * direct QAbstractSocket child.
 */
#include "ZNRSocketInput.h"

#include <QAbstractSocket>

#include <poll.h>
#include <sys/ioctl.h>

qint64 gpBytesWaitingInSystem(qintptr aSocketDescriptor)
{
    int count = 0;
    if (aSocketDescriptor < 0 || ::ioctl(int(aSocketDescriptor), FIONREAD, &count) != 0)
        return 0;
    return qMax(count, 0);
}

qint64 gpBytesWaitingInSystem(const QObject *apDevice)
{
    if (!apDevice)
        return 0;
    const auto *socket = apDevice->findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly);
    return socket ? gpBytesWaitingInSystem(socket->socketDescriptor()) : 0;
}

bool gpConnectionsWaiting(qintptr aListeningDescriptor)
{
    // A negative descriptor short-circuits the test before poll is ever called.
    pollfd listening{int(aListeningDescriptor), POLLIN, 0};
    return aListeningDescriptor >= 0 && ::poll(&listening, 1, 0) == 1
        && (listening.revents & POLLIN) != 0;
}
