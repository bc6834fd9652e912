#pragma once

#include <QFile>
#include <QString>

// The most connections the system queues for a listening socket while they wait to be accepted
// (net.core.somaxconn), read as the tests' own oracle; -1 when it cannot be read.
inline int gpSystemListenLimit()
{
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool read = false;
    const int limit = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt(&read) : -1;
    return read ? limit : -1;
}
