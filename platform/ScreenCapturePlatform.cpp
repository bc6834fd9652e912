#include "ScreenCapturePlatform.h"

#include "LinuxScreenCapturePlatform.h"

#include <atomic>

namespace {
std::atomic<ScreenCapturePlatform *> sgInstalled{nullptr};
}

ScreenCapturePlatform::~ScreenCapturePlatform() = default;

ScreenCapturePlatform *ScreenCapturePlatform::mpGet()
{
    if (ScreenCapturePlatform *installed = sgInstalled.load())
        return installed;
    static LinuxScreenCapturePlatform linuxPlatform;
    return &linuxPlatform;
}

void ScreenCapturePlatform::mpSet(ScreenCapturePlatform *apPlatform)
{
    sgInstalled.store(apPlatform);
}
