#include "DevicePlatform.h"

#include "LinuxDevicePlatform.h"
#include "SystemRoot.h"

#include <atomic>

namespace {
std::atomic<DevicePlatform *> sgInstalledDevicePlatform{nullptr};
} // namespace

DevicePlatform::~DevicePlatform() = default;

DevicePlatform *DevicePlatform::mpGet()
{
    if (DevicePlatform *installed = sgInstalledDevicePlatform.load())
        return installed;
    static LinuxDevicePlatform linuxPlatform(gpSystemRoot());
    return &linuxPlatform;
}

void DevicePlatform::mpSet(DevicePlatform *apPlatform)
{
    sgInstalledDevicePlatform.store(apPlatform);
}
