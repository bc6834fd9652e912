#pragma once

#include "ZNRLocalSocketConnectionIODevice.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <memory>

// Two local sockets joined through a server in a temporary folder, each with the framework's
// byte device over it: mClient over the socket that connected out, mServer over the accepted one.
// The devices go before their sockets.
struct LocalSocketPair
{
    QTemporaryDir mFolder;
    std::unique_ptr<QLocalSocket> mClientSocket;
    std::unique_ptr<QLocalSocket> mServerSocket;
    std::unique_ptr<ZNRLocalSocketConnectionIODevice> mClient;
    std::unique_ptr<ZNRLocalSocketConnectionIODevice> mServer;

    bool mpOpen()
    {
        QLocalServer listener;
        if (!mFolder.isValid() || !listener.listen(mFolder.filePath(QStringLiteral("pair"))))
            return false;
        mClientSocket = std::make_unique<QLocalSocket>();
        mClientSocket->connectToServer(listener.fullServerName());
        if (!mClientSocket->waitForConnected(5000) || !listener.waitForNewConnection(5000))
            return false;
        mServerSocket.reset(listener.nextPendingConnection());
        if (!mServerSocket)
            return false;
        mServerSocket->setParent(nullptr);
        mClient = std::make_unique<ZNRLocalSocketConnectionIODevice>(mClientSocket.get());
        mServer = std::make_unique<ZNRLocalSocketConnectionIODevice>(mServerSocket.get());
        return true;
    }
};
