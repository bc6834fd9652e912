#pragma once

#include <QByteArray>
#include <QString>

class ZNRConnection;

// Receives every report of a block connection, synchronously, in the connection's thread.
// A listener may delete the connection (or its device) from inside any of these calls; the
// connection then stops at once.
class ZNRConnectionListener
{
public:
    virtual ~ZNRConnectionListener();

    virtual void mpConnectionEstablished(ZNRConnection *apConnection) = 0;
    // The device disconnected, or the peer has been silent for more than 2000 ms.
    virtual void mpConnectionClosed(ZNRConnection *apConnection) = 0;
    // A device error, a refused block (too large, or no memory for it): the text says which.
    virtual void mpConnectionFailed(ZNRConnection *apConnection, QString aError) = 0;
    // A whole non-empty block; aBlockType is 0 on an untyped connection.
    virtual void mpBlockReceived(ZNRConnection *apConnection, const QByteArray &aBlock,
                                 quint8 aBlockType) = 0;
};
