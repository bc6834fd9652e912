#include "ScreenCapturePlatform.h"

#include "LinuxScreenCapturePlatform.h"

ScreenCapturePlatform::~ScreenCapturePlatform() = default;

template <>
ScreenCapturePlatform &PlatformSeam<ScreenCapturePlatform>::mpSystem()
{
    static LinuxScreenCapturePlatform platform;
    return platform;
}
