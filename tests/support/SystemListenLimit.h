#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// The most connections the system queues for a listening socket while they wait to be accepted
// (net.core.somaxconn), read as the tests' own oracle; -1 when it cannot be read.
inline int gpSystemListenLimit()
{
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool read = false;
    const int limit = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt(&read) : -1;
    return read ? limit : -1;
}

// Sets net.core.somaxconn of the calling thread's network namespace (root only). Empty when
// done; else what failed.
inline QString gpSetSystemListenLimit(int aLimit)
{
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(aLimit) + '\n') < 0
        || !file.flush())
        return file.errorString();
    return QString();
}

// How many connections the system queues for a listening socket while they wait to be accepted
// (Linux tells it in TCP_INFO of a listening socket, as tcpi_sacked); -1 when it cannot be read.
inline int gpListenQueueLength(qintptr aListeningDescriptor)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(aListeningDescriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return -1;
    return int(info.tcpi_sacked);
}
