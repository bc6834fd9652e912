#include "DevicePlatform.h"

#include "LinuxDevicePlatform.h"
#include "SystemRoot.h"

DevicePlatform::~DevicePlatform() = default;

template <>
DevicePlatform &PlatformSeam<DevicePlatform>::mpSystem()
{
    static LinuxDevicePlatform platform(gpSystemRoot());
    return platform;
}
