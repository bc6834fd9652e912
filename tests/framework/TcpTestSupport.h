#pragma once

#include "SocketInputTestSupport.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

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
