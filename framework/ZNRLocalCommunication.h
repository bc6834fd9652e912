#pragma once

#include "ZNRLocalCommunicationConnection.h"

#include <QObject>
#include <QString>
#include <QVector>

class QLocalServer;
class QLocalSocket;

// How mpStartCommunication starts.
enum ZNRLocalCommunicationMode : int {
    ZNRLocalCommunicationModeAutomatic = 0, // connect to a listening server, else become it
    ZNRLocalCommunicationModeClientOnly = 1,
    ZNRLocalCommunicationModeServerOnly = 2
};

// What a communication ended up as.
enum ZNRLocalCommunicationRole : int {
    ZNRLocalCommunicationRoleClient = 1,
    ZNRLocalCommunicationRoleServer = 2,
    ZNRLocalCommunicationRoleNone = 3
};

// Program instances on one machine find each other by a server name and exchange text
// messages. Started under a name, the communication connects as a client to the server that
// listens under it, or becomes that server; messages from any peer are re-emitted, and a
// message sent goes to every peer. On Linux a name is a socket in this user's private folder
// (see LocalServerLocation).
class ZNRLocalCommunication : public QObject
{
    Q_OBJECT

public:
    // How long a connection attempt waits for the server.
    static constexpr int kConnectWaitMs = 500;

    explicit ZNRLocalCommunication(QString aName);
    ~ZNRLocalCommunication() override;

    bool mpStartCommunication(int aMode);
    int mpGetRole() const { return mRole; }
    void mpSendMessage(const QString &acMessage);
    void mpStopCommunication();
    bool mpTryToCreateServer();
    bool mpTryToConnectToServer();

signals:
    void sgMessageReceivedFromOtherInstance(const QString &acMessage);
    void sgNumberOfConnectionsChanged(uint aOldNumberOfConnections, uint aNewNumberOfConnections);

private slots:
    void mpOnNewLocalSocketConnection();
    void mpOnConnectionDisconnected();
    void mpAddConnection(QLocalSocket *apConnection);
    void mpRemoveConnection(ZNRLocalCommunicationConnection *apConnection);

private:
    bool mpRunAttempts(int aMode);
    bool mpAfterFailedListen();
    bool mpIsServerListening();

    QString mName;
    QLocalServer *mServer = nullptr;
    QVector<ZNRLocalCommunicationConnection *> mConnections;
    int mRole = ZNRLocalCommunicationRoleNone;
    QString mServerPath;
};
