#include "WindowPlatform.h"

#include "LinuxWindowPlatform.h"

namespace {
WindowPlatform *gInstalledWindowPlatform = nullptr;
}

WindowPlatform::~WindowPlatform() = default;

WindowPlatform *WindowPlatform::mpGet()
{
    static LinuxWindowPlatform sLinuxPlatform;
    return gInstalledWindowPlatform != nullptr ? gInstalledWindowPlatform : &sLinuxPlatform;
}

void WindowPlatform::mpSet(WindowPlatform *apPlatform)
{
    gInstalledWindowPlatform = apPlatform;
}
