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
        QTcpServer lListener;
        if (!lListener.listen(QHostAddress(QHostAddress::LocalHost)))
            return false;
        mClient = std::make_unique<ZNRNetworkConnection>("127.0.0.1", lListener.serverPort(),
                                                         acDescriptor);
        QSignalSpy lConnected(mClient.get(), &ZNRAbstractConnection::sgConnected);
        mClient->mpConnectToHost();
        if (!lListener.waitForNewConnection(5000))
            return false;
        mServer = std::make_unique<ZNRNetworkConnection>(lListener.nextPendingConnection());
        QSignalSpy lDescriptor(mServer.get(), &ZNRNetworkConnection::sgDescriptorReceived);
        mServer->mpStartWaitingForDescriptor();
        if (lConnected.isEmpty() && !lConnected.wait(5000))
            return false;
        return !lDescriptor.isEmpty() || lDescriptor.wait(5000);
    }
};
