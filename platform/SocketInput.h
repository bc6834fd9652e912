#pragma once

#include <QtGlobal>

// What the system holds for a socket and its Qt socket has not taken in yet: the event loop
// takes it in when it next serves the socket. Under a backlog that is what a time-out must not
// overlook. Descriptors are the Qt sockets' own (socketDescriptor()); -1 and any descriptor
// that cannot be asked answer as a socket with nothing waiting.

// Bytes that have reached a connected socket and still wait in the system; 0 when there are
// none or the socket cannot be asked.
qint64 gpBytesWaitingInSystem(qintptr aSocketDescriptor);

// Whether connections wait to be accepted on a listening socket.
bool gpConnectionsWaiting(qintptr aListeningDescriptor);
