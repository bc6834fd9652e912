/*
 * Finds a server path for the name and, except in client-only mode, holds a start lock. It then
 * runs up to two attempts: connect as a client, else listen as the server, else remove a name that
 * nobody serves and try again. Every connected or accepted QLocalSocket is wrapped in a child
 * ZNRLocalCommunicationConnection, whose messages are re-emitted and whose disconnection removes
 * it from the list, emitting the old and new counts. A sent message goes to each peer that is not
 * yet gone. Stopping closes the server and deletes all connections.
 */
#include "ZNRLocalCommunication.h"

#include "LocalServerLocation.h"
#include "LocalServerStartLock.h"
#include "TQLoggerModel.h"
#include "ZNRLocalCommunicationConnection.h"
#include "ZNRMessageStream.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <memory>

ZNRLocalCommunication::ZNRLocalCommunication(QString aName)
    : QObject(nullptr), mName(std::move(aName))
{
}

ZNRLocalCommunication::~ZNRLocalCommunication()
{
    gpLog(TQLogLevelDebug, "[ZNRLocalCommunication::ZNRLocalCommunication] Begin");
    mpStopCommunication();
    gpLog(TQLogLevelDebug, "[ZNRLocalCommunication::ZNRLocalCommunication] End");
}

bool ZNRLocalCommunication::mpStartCommunication(int aMode)
{
    // The server and role are reset first, so a start that fails leaves the role at None.
    delete mServer;
    mServer = nullptr;
    mRole = ZNRLocalCommunicationRoleNone;
    // A mode outside the three defined values is refused.
    if (aMode < ZNRLocalCommunicationModeAutomatic || aMode > ZNRLocalCommunicationModeServerOnly)
        return false;
    QString error;
    // An empty path means no usable location was found, and the error text explains why.
    mServerPath = LocalServerLocation::mpGetServerPath(mName, error);
    if (mServerPath.isEmpty()) {
        gpLog(TQLogLevelError, QString("[ZNRLocalCommunication::mpStartCommunication] No safe place "
                                       "for server <<%1>>: %2 Not started.")
                                   .arg(mName, error));
        return false;
    }
    // Client-only mode runs without the lock. In the other modes the lock lives until this call
    // returns, so it covers all of mpRunAttempts.
    if (aMode == ZNRLocalCommunicationModeClientOnly)
        return mpRunAttempts(aMode);
    LocalServerStartLock lock(mServerPath);
    // Failing to get the lock is only logged; the start goes on.
    if (!lock.mpIsHeld())
        gpLog(TQLogLevelError, QString("[ZNRLocalCommunication::mpStartCommunication] Could not "
                                       "lock <<%1.lock>>; starting without it.")
                                   .arg(mServerPath));
    return mpRunAttempts(aMode);
}

// At most two attempts; in automatic mode each one tries to connect first. Its log lines keep
// the tag "[ZNRLocalCommunication::mpStartCommunication]", the public call they belong to.
bool ZNRLocalCommunication::mpRunAttempts(int aMode)
{
    // Example in automatic mode with a stale socket file: in attempt 1 the connect fails, the
    // listen fails, the probe is refused and the file is removed; in attempt 2 the connect fails
    // again and the listen succeeds.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Each attempt starts clean, deleting the server that a failed listen left behind.
        delete mServer;
        mServer = nullptr;
        mRole = ZNRLocalCommunicationRoleNone;
        if (aMode != ZNRLocalCommunicationModeServerOnly) {
            if (mpTryToConnectToServer()) {
                gpLog(TQLogLevelDebug,
                      "[ZNRLocalCommunication::mpStartCommunication] Connected with server in "
                      "LocalCommunication.");
                mRole = ZNRLocalCommunicationRoleClient;
                return true;
            }
            // Client-only mode makes one connect and no retry.
            if (aMode == ZNRLocalCommunicationModeClientOnly)
                return false;
            gpLog(TQLogLevelDebug,
                  "[ZNRLocalCommunication::mpStartCommunication] Could not connect with server "
                  "in LocalCommunication.");
        }
        if (mpTryToCreateServer()) {
            gpLog(TQLogLevelDebug,
                  "[ZNRLocalCommunication::mpStartCommunication] Server created in "
                  "LocalCommunication.");
            mRole = ZNRLocalCommunicationRoleServer;
            return true;
        }
        // False when the name could not be removed, which ends the attempts.
        if (!mpAfterFailedListen())
            return false;
    }
    return false;
}

// The name is removed only when it belongs to no one: a server that still accepts connections
// keeps it (the next attempt then connects to it, or fails in server-only mode). Tagged
// "[ZNRLocalCommunication::mpStartCommunication]" as mpRunAttempts.
bool ZNRLocalCommunication::mpAfterFailedListen()
{
    gpLog(TQLogLevelDebug,
          "[ZNRLocalCommunication::mpStartCommunication] Could not create server in "
          "LocalCommunication.");
    // A live server keeps its name. In automatic mode the next attempt connects to it; in
    // server-only mode the listen fails again and the call returns false after the second attempt.
    if (mpIsServerListening()) {
        gpLog(TQLogLevelDebug,
              "[ZNRLocalCommunication::mpStartCommunication] Server is listening; server file "
              "not removed.");
        return true;
    }
    gpLog(TQLogLevelDebug,
          "[ZNRLocalCommunication::mpStartCommunication] Attempting to remove server file.");
    // If the name cannot be removed, no second listen is tried.
    if (!QLocalServer::removeServer(mServerPath))
        return false;
    gpLog(TQLogLevelDebug,
          "[ZNRLocalCommunication::mpStartCommunication] Server file removed successfully.");
    return true;
}

// Anything but a refusal (a file with nobody listening) or a missing file counts as a live
// server, so a name is never taken from a server that is merely slow.
bool ZNRLocalCommunication::mpIsServerListening()
{
    QLocalSocket probe;
    probe.connectToServer(mServerPath, QIODevice::ReadWrite);
    // The probe only checks for a server, so it drops the connection at once without sending
    // anything.
    if (probe.waitForConnected(kConnectWaitMs)) {
        probe.abort();
        return true;
    }
    const QLocalSocket::LocalSocketError error = probe.error();
    // Any other error, such as a timeout, counts as a live server.
    return error != QLocalSocket::ConnectionRefusedError &&
           error != QLocalSocket::ServerNotFoundError;
}

bool ZNRLocalCommunication::mpTryToConnectToServer()
{
    // If the wait fails, the unique_ptr frees the socket. On success, release hands it to the new
    // connection object, which takes ownership.
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(mServerPath, QIODevice::ReadWrite);
    if (!socket->waitForConnected(kConnectWaitMs))
        return false;
    mpAddConnection(socket.release());
    return true;
}

bool ZNRLocalCommunication::mpTryToCreateServer()
{
    // The server is a child of this object. If the listen fails, it stays in mServer until the
    // next attempt or start deletes it.
    mServer = new QLocalServer(this);
    connect(mServer, SIGNAL(newConnection()), this, SLOT(mpOnNewLocalSocketConnection()));
    if (mServer->listen(mServerPath)) {
        gpLog(TQLogLevelDebug,
              "[ZNRLocalCommunication::mpTryToCreateServer] Listening as server in "
              "LocalCommunication.");
        return true;
    }
    gpLog(TQLogLevelDebug,
          "[ZNRLocalCommunication::mpTryToCreateServer] Attempt to listen as server in "
          "LocalCommunication failed.");
    return false;
}

void ZNRLocalCommunication::mpSendMessage(const QString &acMessage)
{
    // A long message would be copied twice into a line that no observer takes.
    TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString());
    if (model->mpIsLevelWanted(TQLogLevelDebug))
        model->mpLog(TQLogLevelDebug,
                     QString("Sending message <<%1>> to other side in LocalCommunication.").arg(acMessage), 0);
    // Sending iterates over a copy, so any change to the list during a send leaves the loop
    // undisturbed.
    const QVector<ZNRLocalCommunicationConnection *> connections = mConnections;
    for (ZNRLocalCommunicationConnection *connection : connections)
        if (!connection->mpIsPeerGone())
            connection->mpGetStream()->mpSendMessage(acMessage);
}

void ZNRLocalCommunication::mpStopCommunication()
{
    gpLog(TQLogLevelDebug, "[ZNRLocalCommunication::mpStopCommunication]");
    if (mServer) {
        gpLog(TQLogLevelDebug, "[ZNRLocalCommunication::mpStopCommunication] Deleting server.");
        // Cutting newConnection first means no connection can be added after the stop.
        disconnect(mServer, SIGNAL(newConnection()), this, SLOT(mpOnNewLocalSocketConnection()));
        mServer->close();
        mServer->deleteLater();
        mServer = nullptr;
    }
    // The list is cleared before any delete, so it never holds a deleted pointer. No count change
    // is emitted for these removals.
    const QVector<ZNRLocalCommunicationConnection *> connections = mConnections;
    mConnections.clear();
    qDeleteAll(connections);
}

void ZNRLocalCommunication::mpOnNewLocalSocketConnection()
{
    // The loop drains every socket that is waiting and stops if the server has gone.
    while (mServer && mServer->hasPendingConnections()) {
        gpLog(TQLogLevelDebug, "New connection in LocalCommunication.");
        mpAddConnection(mServer->nextPendingConnection());
    }
}

void ZNRLocalCommunication::mpOnConnectionDisconnected()
{
    // A null or unknown sender is ignored by mpRemoveConnection's lookup.
    mpRemoveConnection(qobject_cast<ZNRLocalCommunicationConnection *>(sender()));
}

// Connections are children of the communication: one whose deferred deletion is still
// pending when the communication goes is deleted with it.
void ZNRLocalCommunication::mpAddConnection(QLocalSocket *apConnection)
{
    auto *connection = new ZNRLocalCommunicationConnection(apConnection, this);
    connect(connection, SIGNAL(sgDisconnected()), this, SLOT(mpOnConnectionDisconnected()));
    connect(connection, SIGNAL(sgMessageReceived(QString)), this,
            SIGNAL(sgMessageReceivedFromOtherInstance(QString)));
    mConnections.append(connection);
    // Example: with 2 connections before the append, the signal carries (2, 3).
    emit sgNumberOfConnectionsChanged(uint(mConnections.size() - 1), uint(mConnections.size()));
}

void ZNRLocalCommunication::mpRemoveConnection(ZNRLocalCommunicationConnection *apConnection)
{
    const int index = mConnections.indexOf(apConnection);
    // A connection can report its disconnection more than once; after the first time it is no
    // longer listed, and later reports do nothing.
    if (index < 0)
        return;
    // This call runs inside the connection's own signal, so the connection is deleted later rather
    // than in the middle of its emit.
    apConnection->deleteLater();
    mConnections.remove(index);
    // Example: going from 3 connections to 2, the signal carries (3, 2).
    emit sgNumberOfConnectionsChanged(uint(mConnections.size() + 1), uint(mConnections.size()));
}
