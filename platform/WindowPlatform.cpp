#include "WindowPlatform.h"

#include "LinuxWindowPlatform.h"

WindowPlatform::~WindowPlatform() = default;

template <>
WindowPlatform &PlatformSeam<WindowPlatform>::mpSystem()
{
    static LinuxWindowPlatform platform;
    return platform;
}
