#include "ZNRLocalSocketConnectionIODevice.h"

#include <QLocalSocket>

ZNRLocalSocketConnectionIODevice::ZNRLocalSocketConnectionIODevice(QLocalSocket *apSocket)
    : ZNRIODevice(nullptr), mSocket(apSocket)
{
    connect(mSocket, SIGNAL(readyRead()), this, SIGNAL(sgReadyRead()));
}

ZNRLocalSocketConnectionIODevice::~ZNRLocalSocketConnectionIODevice() = default;

qint64 ZNRLocalSocketConnectionIODevice::mpWrite(const char *aData, qint64 aMaxSize)
{
    return mSocket->write(aData, aMaxSize);
}

qint64 ZNRLocalSocketConnectionIODevice::mpWrite(const QByteArray &aData)
{
    return mSocket->write(aData.constData(), aData.size());
}

qint64 ZNRLocalSocketConnectionIODevice::mpBytesAvailable()
{
    return mSocket->bytesAvailable();
}

qint64 ZNRLocalSocketConnectionIODevice::mpBytesToWrite()
{
    return 0;
}

QByteArray ZNRLocalSocketConnectionIODevice::mpRead(qint64 aMaxSize)
{
    return mSocket->read(aMaxSize);
}

qint64 ZNRLocalSocketConnectionIODevice::mpRead(char *aData, qint64 aMaxSize)
{
    return mSocket->read(aData, aMaxSize);
}

qint64 ZNRLocalSocketConnectionIODevice::mpPeek(char *aData, qint64 aMaxSize)
{
    return mSocket->peek(aData, aMaxSize);
}

QByteArray ZNRLocalSocketConnectionIODevice::mpReadAll()
{
    return mSocket->readAll();
}

bool ZNRLocalSocketConnectionIODevice::mpFlush()
{
    return mSocket->flush();
}
