#include "OperatingSystemPlatform.h"

#include "LinuxOperatingSystemPlatform.h"

OperatingSystemPlatform::~OperatingSystemPlatform() = default;

template <>
OperatingSystemPlatform &PlatformSeam<OperatingSystemPlatform>::mpSystem()
{
    static LinuxOperatingSystemPlatform platform;
    return platform;
}
