#include "DesktopPlatform.h"

#include "LinuxDesktopPlatform.h"

#include <atomic>

namespace {
std::atomic<DesktopPlatform *> sgInstalled{nullptr};
}

DesktopPlatform *DesktopPlatform::mpGet()
{
    if (DesktopPlatform *installed = sgInstalled.load())
        return installed;
    static LinuxDesktopPlatform linuxPlatform;
    return &linuxPlatform;
}

void DesktopPlatform::mpSet(DesktopPlatform *apPlatform)
{
    sgInstalled.store(apPlatform);
}
