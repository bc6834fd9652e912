#pragma once

#include <QTcpServer>
#include <QVector>

class ZNRConnectionHandler;
class ZNRNetworkConnection;

// Accepts TCP connections, waits for each peer's descriptor and offers the connection to the
// handlers in registration order; the first that accepts owns it. Connections that fail before
// their descriptor, and those no handler takes, are deleted. Listen with listen() below.
// A failed accept is logged, and accepting goes on after a pause (ZNRAcceptWatch).
class ZNRConnectionServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit ZNRConnectionServer(QObject *apParent = nullptr);
    // Stops listening and deletes the connections still waiting for their descriptor.
    ~ZNRConnectionServer() override;

    // Listens as QTcpServer::listen does, with a queue for connections that wait to be taken in
    // as long as the system allows (Qt's own holds 50: in a burst of more clients, connects
    // wait for the system to retry them). When the longer queue cannot be had, that is logged
    // at Error and the server listens with Qt's. QTcpServer::listen is not virtual: called
    // through a QTcpServer pointer or reference, it leaves the queue at 50.
    bool listen(const QHostAddress &acAddress = QHostAddress::Any, quint16 aPort = 0);

    // The server does not own its handlers. A handler is asked at most once per connection.
    void mpAddHandler(ZNRConnectionHandler *apHandler);
    void mpRemoveHandler(ZNRConnectionHandler *apHandler);

private slots:
    void mpOnNewConnection();
    void mpOnDescriptorReceived(quint64 aSerial, QString aDescriptor);
    void mpOnConnectionError(quint64 aSerial, QString aErrorMessage);
    void mpOnConnectionDisconnected(quint64 aSerial);

private:
    // A pending connection is known by a serial number of its own: a signal it queued before it
    // left the list can never be taken for one of another connection, even a connection that
    // was later created at the same address.
    struct PendingConnection
    {
        quint64 serial;
        ZNRNetworkConnection *connection;
    };

    void mpWatch(ZNRNetworkConnection *apConnection, quint64 aSerial);
    ZNRNetworkConnection *mpTakePending(quint64 aSerial);
    bool mpOfferToHandlers(ZNRNetworkConnection *apConnection, const QString &acDescriptor);

    QVector<PendingConnection> mPendingConnections;
    QVector<ZNRConnectionHandler *> mHandlers;
    quint64 mNextSerial = 0;
};
