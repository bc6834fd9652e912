/*
 * Sets up a connected client and server pair of ZNRNetworkConnection for tests. mpOpen listens on
 * a loopback port, connects mClient to it, and wraps the accepted socket as mServer. It then waits
 * until the client reports the connection and the server has received the descriptor. It returns
 * false if any step fails or takes more than 5 s.
 */
#pragma once

#include "ZNRNetworkConnection.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// Two TCP connections of the framework joined over the loopback interface, descriptor hand-shake
// done: mClient connected out, mServer made over the accepted socket.
struct LoopbackPair
{
    std::unique_ptr<ZNRNetworkConnection> mClient;
    std::unique_ptr<ZNRNetworkConnection> mServer;

    bool mpOpen(const QString &acDescriptor = QStringLiteral("loopback"))
    {
        QTcpServer listener;
        // No port is given, so the system chooses a free one, and the client reads it back through
        // serverPort().
        if (!listener.listen(QHostAddress(QHostAddress::LocalHost)))
            return false;
        mClient = std::make_unique<ZNRNetworkConnection>("127.0.0.1", listener.serverPort(),
                                                         acDescriptor);
        // The spy must exist before the connect call, or a quick sgConnected would be missed.
        QSignalSpy connected(mClient.get(), &ZNRAbstractConnection::sgConnected);
        mClient->mpConnectToHost();
        if (!listener.waitForNewConnection(5000))
            return false;
        mServer = std::make_unique<ZNRNetworkConnection>(listener.nextPendingConnection());
        QSignalSpy descriptor(mServer.get(), &ZNRNetworkConnection::sgDescriptorReceived);
        mServer->mpStartWaitingForDescriptor();
        // The spy may already hold the signal from events processed while waiting for the
        // connection, so it waits only if it has not.
        if (connected.isEmpty() && !connected.wait(5000))
            return false;
        return !descriptor.isEmpty() || descriptor.wait(5000);
    }
};
