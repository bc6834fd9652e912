/*
 * Relays the local socket's readyRead as the device's sgReadyRead.
 */
#include "ZNRLocalSocketConnectionIODevice.h"

ZNRLocalSocketConnectionIODevice::ZNRLocalSocketConnectionIODevice(QLocalSocket *apSocket)
    : ZNRSocketIODevice(nullptr), mSocket(apSocket)
{
    // A message stream over this device listens for sgReadyRead, not the socket.
    connect(mSocket, SIGNAL(readyRead()), this, SIGNAL(sgReadyRead()));
}

ZNRLocalSocketConnectionIODevice::~ZNRLocalSocketConnectionIODevice() = default;
