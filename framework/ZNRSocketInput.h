#pragma once

#include <QtGlobal>

class QObject;

// Bytes that have reached a socket and still wait in the system, not yet taken into the Qt
// socket's own buffer (the event loop takes them in when it next serves the socket). Under a
// backlog they are what a silence time-out must not overlook. 0 when there are none or the
// socket cannot be asked.
qint64 gpBytesWaitingInSystem(qintptr aSocketDescriptor);
// The same for a framework byte device over TCP, whose socket is its direct child; 0 for a
// device without one.
qint64 gpBytesWaitingInSystem(const QObject *apDevice);

// Whether connections wait to be accepted on a listening socket.
bool gpConnectionsWaiting(qintptr aListeningDescriptor);
