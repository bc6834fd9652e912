/*
 * Accepts TCP sockets and wraps each one in a ZNRNetworkConnection, which stays in a pending list
 * under its own serial until it reports a descriptor, an error or a disconnect. All three reports
 * arrive queued and go through mpTakePending, which removes the entry and cuts its signals, so
 * only the first report is acted on. A descriptor makes the server offer the connection to its
 * handlers, and a connection that no handler takes is deleted here, as is one that fails first.
 * The pending list, the handler list and the serial counter are the state these calls share.
 */
#include "ZNRConnectionServer.h"

#include "ListenQueue.h"
#include "TQLoggerModel.h"
#include "ZNRAcceptWatch.h"
#include "ZNRConnectionHandler.h"
#include "ZNRNetworkConnection.h"

#include <QTcpSocket>

ZNRConnectionServer::ZNRConnectionServer(QObject *apParent) : QTcpServer(apParent)
{
    connect(this, &QTcpServer::newConnection, this, &ZNRConnectionServer::mpOnNewConnection);
    new ZNRAcceptWatch(this); // after the server's own slot: it counts what that took in
}

ZNRConnectionServer::~ZNRConnectionServer()
{
    // Listening stops first, and the list is copied and cleared before any delete, so no deleted
    // connection can still be found in it.
    close();
    const QVector<PendingConnection> pending = mPendingConnections;
    mPendingConnections.clear();
    for (const PendingConnection &entry : pending) {
        // Nothing the connection emits while it is being deleted reaches this server.
        disconnect(entry.connection, nullptr, this, nullptr);
        delete entry.connection;
    }
}

bool ZNRConnectionServer::listen(const QHostAddress &acAddress, quint16 aPort)
{
    // The base call must succeed first: only then does the server have a socket descriptor to
    // enlarge the queue on.
    if (!QTcpServer::listen(acAddress, aPort))
        return false;
    const QString error = gpListenWithSystemQueue(socketDescriptor());
    // An empty text means the longer queue was set.
    if (!error.isEmpty()) {
        gpLog(TQLogLevelError,
              QStringLiteral("[ZNRConnectionServer::listen] Could not make room for %1 connections "
                             "waiting to be taken in on port %2: %3. The server listens with room "
                             "for 50; in a burst of more clients, connects wait to be retried.")
                  .arg(gpSystemListenQueueLength())
                  .arg(serverPort())
                  .arg(error));
    }
    // The server listens even when the queue could not be enlarged.
    return true;
}

void ZNRConnectionServer::mpAddHandler(ZNRConnectionHandler *apHandler)
{
    // Null and already-registered handlers are ignored, so each handler appears at most once in
    // the list.
    if (apHandler && !mHandlers.contains(apHandler))
        mHandlers.append(apHandler);
}

void ZNRConnectionServer::mpRemoveHandler(ZNRConnectionHandler *apHandler)
{
    // A removal during an offering pass is honoured, because mpOfferToHandlers checks membership
    // again before each call.
    mHandlers.removeAll(apHandler);
}

void ZNRConnectionServer::mpOnNewConnection()
{
    // One newConnection signal can stand for several sockets, so all queued sockets are drained
    // here.
    while (hasPendingConnections()) {
        QTcpSocket *socket = nextPendingConnection();
        auto *connection = new ZNRNetworkConnection(socket);
        // The pre-increment makes the first serial 1.
        const quint64 serial = ++mNextSerial;
        mPendingConnections.append({serial, connection});
        // The signals are connected before the connection starts waiting, so no report it emits is
        // missed.
        mpWatch(connection, serial);
        connection->mpStartWaitingForDescriptor();
    }
}

// Queued even within this thread: the slots delete the connection that emitted.
void ZNRConnectionServer::mpWatch(ZNRNetworkConnection *apConnection, quint64 aSerial)
{
    // Each lambda captures the serial, not the pointer, and the slot looks the serial up, so a
    // call still queued for a connection that was already taken finds nothing.
    connect(
        apConnection, &ZNRNetworkConnection::sgDescriptorReceived, this,
        [this, aSerial](const QString &acDescriptor) { mpOnDescriptorReceived(aSerial, acDescriptor); },
        Qt::QueuedConnection);
    connect(
        apConnection, &ZNRNetworkConnection::sgError, this,
        [this, aSerial](const QString &acError) { mpOnConnectionError(aSerial, acError); },
        Qt::QueuedConnection);
    connect(
        apConnection, &ZNRNetworkConnection::sgDisconnected, this,
        [this, aSerial] { mpOnConnectionDisconnected(aSerial); }, Qt::QueuedConnection);
}

// Removes a connection from the pending list and stops listening to it; null when it is no
// longer pending.
ZNRNetworkConnection *ZNRConnectionServer::mpTakePending(quint64 aSerial)
{
    for (int i = 0; i < mPendingConnections.size(); ++i) {
        if (mPendingConnections.at(i).serial != aSerial)
            continue;
        ZNRNetworkConnection *connection = mPendingConnections.at(i).connection;
        // The entry is removed and its signals cut together: calls queued earlier then return at
        // the null check, and no new ones are queued.
        mPendingConnections.remove(i);
        disconnect(connection, nullptr, this, nullptr);
        return connection;
    }
    return nullptr;
}

void ZNRConnectionServer::mpOnDescriptorReceived(quint64 aSerial, QString aDescriptor)
{
    ZNRNetworkConnection *connection = mpTakePending(aSerial);
    // A second report, such as an error queued after the descriptor, ends here.
    if (!connection)
        return;
    // On true, the handler owns the connection and the server must not touch it again.
    if (mpOfferToHandlers(connection, aDescriptor))
        return;
    TQLoggerModel::mpGetInstance(QString())->mpLog(
        TQLogLevelDebug,
        QStringLiteral("Deleting unhandled connection with descriptor <<%1>>")
            .arg(gpDescriptorForLog(aDescriptor)),
        0);
    delete connection;
}

// Asks the handlers registered when the pass begins, in order, skipping any that is removed
// during the pass; true when one took the connection.
bool ZNRConnectionServer::mpOfferToHandlers(ZNRNetworkConnection *apConnection,
                                            const QString &acDescriptor)
{
    // The pass runs over a copy, so handlers added or removed during a call cannot upset the
    // iteration. Handlers added during the pass are not asked. Example: with A, B and C
    // registered, if A removes B and returns false, B is skipped and C is asked.
    const QVector<ZNRConnectionHandler *> handlers = mHandlers;
    for (ZNRConnectionHandler *handler : handlers) {
        if (!mHandlers.contains(handler))
            continue;
        if (handler->mpHandleIncomingConnection(apConnection, acDescriptor))
            return true;
    }
    return false;
}

void ZNRConnectionServer::mpOnConnectionError(quint64 aSerial, QString aErrorMessage)
{
    ZNRNetworkConnection *connection = mpTakePending(aSerial);
    if (!connection)
        return;
    TQLoggerModel::mpGetInstance(QString())->mpLog(
        TQLogLevelDebug,
        QStringLiteral("[ZNRConnectionServer::mpOnConnectionError] Pending incoming connection "
                       "closed before descriptor was received due to error <<%1>>.")
            .arg(aErrorMessage),
        0);
    delete connection;
}

void ZNRConnectionServer::mpOnConnectionDisconnected(quint64 aSerial)
{
    // A disconnect takes the same path as an error, with the text "disconnected".
    mpOnConnectionError(aSerial, QStringLiteral("disconnected"));
}
