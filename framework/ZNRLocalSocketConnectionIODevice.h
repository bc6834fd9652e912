#pragma once

#include "ZNRIODevice.h"

class QLocalSocket;

// A byte device over a local socket. Every operation passes straight to the socket; the
// device never opens, closes or deletes the socket, whose owner deletes the device first.
class ZNRLocalSocketConnectionIODevice : public ZNRIODevice
{
    Q_OBJECT

public:
    explicit ZNRLocalSocketConnectionIODevice(QLocalSocket *apSocket);
    ~ZNRLocalSocketConnectionIODevice() override;

    qint64 mpWrite(const char *aData, qint64 aMaxSize) override;
    qint64 mpWrite(const QByteArray &aData) override;
    qint64 mpBytesAvailable() override;
    qint64 mpBytesToWrite() override;
    QByteArray mpRead(qint64 aMaxSize) override;
    qint64 mpRead(char *aData, qint64 aMaxSize) override;
    qint64 mpPeek(char *aData, qint64 aMaxSize) override;
    QByteArray mpReadAll() override;
    bool mpFlush() override;

private:
    QLocalSocket *mSocket;
};
