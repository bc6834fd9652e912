#pragma once

#include <QString>
#include <QtGlobal>

// The queue in which the system holds connections to a listening socket until they are
// accepted. Qt 5 listens with room for 50: the connects of a burst of clients beyond that wait,
// seconds at a time, for the system to retry them.

// The longest queue the system grants a listening socket (on Linux the larger of SOMAXCONN and
// net.core.somaxconn; the system cuts a longer one down to net.core.somaxconn).
int gpSystemListenQueueLength();

// Gives the listening socket aListeningDescriptor (a QTcpServer's socketDescriptor()) a queue
// of gpSystemListenQueueLength() connections. Empty when done; else what failed, and the socket
// keeps the queue it had.
QString gpListenWithSystemQueue(qintptr aListeningDescriptor);
