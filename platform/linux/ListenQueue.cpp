/*
 * Sets the queue of an already listening socket again, to the longest length the system allows; an
 * empty string means success, otherwise the system's error text.
 */
#include "ListenQueue.h"

#include <QFile>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

// On Linux a second listen() on a listening socket sets its queue anew.

int gpSystemListenQueueLength()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool read = false;
    const int configured = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt(&read) : 0;
    // An unreadable or non-numeric file falls back to SOMAXCONN, and the result is never below it:
    // a configured 8192 gives 8192.
    return read ? qMax(configured, SOMAXCONN) : SOMAXCONN;
}

QString gpListenWithSystemQueue(qintptr aListeningDescriptor)
{
    const int length = gpSystemListenQueueLength();
    if (::listen(int(aListeningDescriptor), length) == 0)
        return QString();
    const int error = errno;
    return QString::fromLocal8Bit(std::strerror(error));
}
