#pragma once

#include "ZNRAbstractUDPConnection.h"

// A datagram connection that names itself when it is told that a datagram is available.
class ZNRUDPNetworkConnection : public ZNRAbstractUDPConnection
{
    Q_OBJECT

public:
    explicit ZNRUDPNetworkConnection(QObject *apParent = nullptr);
    ~ZNRUDPNetworkConnection() override;

private slots:
    // Emits sgDatagramAvailable with this connection; reads nothing.
    void onDatagramAvailable();
};
