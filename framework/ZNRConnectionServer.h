#pragma once

#include <QTcpServer>
#include <QVector>

class ZNRConnectionHandler;
class ZNRNetworkConnection;

// Accepts TCP connections, waits for each peer's descriptor and offers the connection to the
// handlers in registration order; the first that accepts owns it. Connections that fail before
// their descriptor, and those no handler takes, are deleted. Listen with QTcpServer::listen.
// A failed accept is logged, and accepting goes on after a pause (ZNRAcceptWatch).
class ZNRConnectionServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit ZNRConnectionServer(QObject *apParent = nullptr);
    // Stops listening and deletes the connections still waiting for their descriptor.
    ~ZNRConnectionServer() override;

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
