#pragma once

#include "SocketInputTestSupport.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// One message-stream frame: the 2-byte big-endian length, then the bytes.
inline QByteArray gpFrame(const QByteArray &acPayload)
{
    QByteArray frame;
    frame.append(char((acPayload.size() >> 8) & 0xff));
    frame.append(char(acPayload.size() & 0xff));
    return frame + acPayload;
}

inline QByteArray gpFrame(const QString &acText)
{
    return gpFrame(acText.toUtf8());
}

// The TCP_NODELAY setting of a socket, -1 when it cannot be read.
inline int gpNoDelay(QTcpSocket *apSocket)
{
    int value = -1;
    socklen_t size = sizeof value;
    if (::getsockopt(int(apSocket->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0)
        return -1;
    return value;
}

// A plain socket connected to 127.0.0.1:aPort; check isOpen / state after the call.
inline QTcpSocket *gpConnectRaw(quint16 aPort, QObject *apParent)
{
    auto *socket = new QTcpSocket(apParent);
    socket->connectToHost(QHostAddress::LocalHost, aPort);
    socket->waitForConnected(5000);
    return socket;
}

// Writes everything and waits until the kernel has it.
inline void gpSend(QTcpSocket *apSocket, const QByteArray &acBytes)
{
    apSocket->write(acBytes);
    while (apSocket->bytesToWrite() > 0 && apSocket->waitForBytesWritten(5000)) {
    }
}

// Makes apServer listen on 127.0.0.1 at a free port with room for aBacklog connections that wait
// to be accepted (QTcpServer::listen leaves room for 50, and a burst of clients beyond that would
// wait for the kernel to retry their connects).
inline bool gpListenWithBacklog(QTcpServer *apServer, int aBacklog)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listening < 0 || ::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(listening, aBacklog) != 0 || !apServer->setSocketDescriptor(listening)) {
        if (listening >= 0)
            ::close(listening);
        return false;
    }
    return true;
}
