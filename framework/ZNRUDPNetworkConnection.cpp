/*
 * Re-emits the datagram-available notification as sgDatagramAvailable, carrying this connection.
 */
#include "ZNRUDPNetworkConnection.h"

ZNRUDPNetworkConnection::ZNRUDPNetworkConnection(QObject *apParent)
    : ZNRAbstractUDPConnection(apParent)
{
}

ZNRUDPNetworkConnection::~ZNRUDPNetworkConnection() = default;

void ZNRUDPNetworkConnection::onDatagramAvailable()
{
    emit sgDatagramAvailable(this);
}
