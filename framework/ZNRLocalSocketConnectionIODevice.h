#pragma once

#include "ZNRIODevice.h"
#include "ZNRSocketIODevice.h"

#include <QLocalSocket>

// A byte device over a local socket. Every operation passes straight to the socket; the
// device never opens, closes or deletes the socket, whose owner deletes the device first.
class ZNRLocalSocketConnectionIODevice
    : public ZNRSocketIODevice<ZNRLocalSocketConnectionIODevice, ZNRIODevice>
{
    Q_OBJECT

public:
    explicit ZNRLocalSocketConnectionIODevice(QLocalSocket *apSocket);
    ~ZNRLocalSocketConnectionIODevice() override;

private:
    friend class ZNRSocketIODevice<ZNRLocalSocketConnectionIODevice, ZNRIODevice>;

    QLocalSocket *mSocket;
};
