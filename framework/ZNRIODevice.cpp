/*
 * Only a device that is also a ZNRSystemSocketAccess has a system socket to ask about waiting
 * bytes; any other device gives 0.
 */
#include "ZNRIODevice.h"

#include "SocketInput.h"
#include "ZNRSystemSocketAccess.h"

ZNRIODevice::ZNRIODevice(QObject *apParent) : QObject(apParent)
{
}

ZNRIODevice::~ZNRIODevice() = default;

qint64 ZNRIODevice::mpBytesWaitingInSystem() const
{
    const auto *socket = dynamic_cast<const ZNRSystemSocketAccess *>(this);
    return socket ? gpBytesWaitingInSystem(socket->mpGetSocketDescriptor()) : 0;
}
