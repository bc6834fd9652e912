#include "ZNRIODevice.h"

ZNRIODevice::ZNRIODevice(QObject *apParent) : QObject(apParent)
{
}

ZNRIODevice::~ZNRIODevice() = default;
