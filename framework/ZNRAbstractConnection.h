#pragma once

#include "ZNRIODevice.h"

#include <QString>

// A byte device that is a connection: it can connect, close and name its peer, and it reports
// when it connected, lost its connection or failed.
class ZNRAbstractConnection : public ZNRIODevice
{
    Q_OBJECT

public:
    using ZNRIODevice::ZNRIODevice;

    virtual bool mpIsConnected() = 0;
    virtual void mpConnectToHost() = 0;
    virtual void mpClose() = 0;
    virtual QString mpGetPeerAddress() = 0;

signals:
    void sgConnected();
    void sgDisconnected();
    void sgError(QString aError);
};
