#pragma once

#include <QString>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// aClients TCP clients connect to 127.0.0.1:aPort one after the other, each closing its socket
// as soon as it is connected: with the server taking none in meanwhile, the system queues them
// all as connections whose peer has gone. One descriptor at a time is used. Empty when all
// connected; else what failed.
inline QString gpConnectAndClose(quint16 aPort, int aClients)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(aPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < aClients; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = client >= 0
                               && ::connect(client, reinterpret_cast<const sockaddr *>(&address),
                                            sizeof address)
                                      == 0;
        const int error = errno;
        if (client >= 0)
            ::close(client);
        if (!connected)
            return QStringLiteral("client %1: %2").arg(i).arg(
                QString::fromLocal8Bit(std::strerror(error)));
    }
    return QString();
}
